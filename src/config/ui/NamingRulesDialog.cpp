/*
 * Builds the non-modal Naming Rules window: a rules group holding the expression field, a fixed
 * table of the variables a rule may use, an example label, and a Test/OK/Cancel row. Each time the
 * window is shown, the field is reloaded from the Mask of the settings record it holds by
 * reference, so text left by a Cancel does not survive. Test expands the typed rule for a sample
 * channel with the injected clock. OK checks the rule first. It emits maskChanged and hides only
 * when CheckNamingRule finds no problem; otherwise an information box explains and the window
 * stays open.
 */
#include "config/ui/NamingRulesDialog.h"

#include "config/Config.h"
#include "common/ui/FieldCaption.h"
#include "config/NamingRule.h"
#include "shell/ui/HelpTopic.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace orva::config::ui {

namespace {

// The ten rows appear in the variables group in this order, with the token on the left and its
// description on the right. An eleventh row needs the array size raised, or the initializer will
// not compile.
constexpr std::array<std::pair<const char*, const char*>, 10> kVariables = {{
    {"%yy%", " - current year"},
    {"%mm%", " - current month"},
    {"%dd%", " - current day"},
    {"%ys%", " - last two digits of current year"},
    {"%mn%", " - current month number"},
    {"%dw%", " - current day of week"},
    {"%hh%", " - current hour"},
    {"%nn%", " - current minutes"},
    {"%ss%", " - current seconds"},
    {"%name%", " - channel's name"},
}};

// Shared by the example line and the variable tokens. PlainText keeps a token such as %name% from
// being read as rich text, and the colour is set through the palette's WindowText role, which
// QLabel paints its text with.
QLabel* GreenBold(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(0, 128, 0));
    label->setPalette(p);
    return label;
}

} // namespace

// The flags give a title bar with only a close button. Because the window is non-modal, the main
// window stays usable while it is open.
NamingRulesDialog::NamingRulesDialog(const SettingsRecord& settings, const platform::Clock& clock, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , settings_(settings)
    , clock_(clock)
{
    setWindowTitle("Naming Rules");
    shell::ui::AddHelpKey(this, "mp3options.html");
    setModal(false);

    // The example starts with the fixed sample name and changes only when Test is pressed.
    example_ = GreenBold(kInitialExample, this);
    example_->setObjectName("example");
    test_ = new QPushButton("Test", this);
    ok_ = new QPushButton("&Ok", this);
    // Enter presses OK, so it runs the same check as a click.
    ok_->setDefault(true);
    connect(test_, &QPushButton::clicked, this, &NamingRulesDialog::showExample);
    connect(ok_, &QPushButton::clicked, this, &NamingRulesDialog::acceptRule);
    cancel_ = new QPushButton("Cancel", this);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(test_);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(makeRulesGroup());
    layout->addWidget(makeVariablesGroup());
    layout->addWidget(example_);
    layout->addLayout(buttons);
}

QWidget* NamingRulesDialog::makeRulesGroup()
{
    auto* group = new QGroupBox("  Rules  ", this);
    expression_ = new QLineEdit(group);
    expression_->setObjectName("expression");
    auto* row = new QHBoxLayout(group);
    row->addWidget(widgets::Caption("&Expression:", expression_));
    row->addWidget(expression_, 1);
    return group;
}

QWidget* NamingRulesDialog::makeVariablesGroup()
{
    auto* group = new QGroupBox("  You may use this variables:  ", this);
    auto* grid = new QGridLayout(group);
    int row = 0;
    // The row index grows once per pair, so a token and its description share a grid row. Column 1
    // stretches so the descriptions take the spare width.
    for (const auto& [variable, description] : kVariables) {
        grid->addWidget(GreenBold(variable, group), row, 0);
        grid->addWidget(new QLabel(description, group), row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    return group;
}

void NamingRulesDialog::showEvent(QShowEvent* event)
{
    // The field is reloaded before the base class shows the window, so the first frame already
    // shows the rule in force.
    showRuleInForce();
    QDialog::showEvent(event);
}

// Every showing starts from the rule in force; the example keeps its last text.
void NamingRulesDialog::showRuleInForce()
{
    expression_->setText(QString::fromStdString(settings_.Mask));
}

// No validation here: the example shows what the rule would give, forbidden characters as "_".
void NamingRulesDialog::showExample()
{
    // The text is expanded as typed, even when acceptRule would refuse it.
    const std::string name = ExpandNamingRule(kSampleChannel, expression_->text().toStdString(), clock_);
    example_->setText("For example: " + QString::fromStdString(name) + ".mp3");
}

void NamingRulesDialog::acceptRule()
{
    const std::string rule = expression_->text().toStdString();
    // Each refused case returns before the emit, so the window stays open with the typed text
    // ready for correction.
    switch (CheckNamingRule(rule)) {
    case NamingRuleProblem::ForbiddenCharacter: refuse(kForbiddenCharMessage); return;
    case NamingRuleProblem::MissingName: refuse(kMissingNameMessage); return;
    case NamingRuleProblem::None: break;
    }
    // The settings window hands the rule to the recorder, which keeps it.
    emit maskChanged(expression_->text());
    // The window is hidden rather than accepted; the next show reloads the field from the
    // settings.
    hide();
}

// An information box over the window, which stays open with the rule unchanged. The box is
// opened rather than run, so the window's event loop is never nested.
void NamingRulesDialog::refuse(const char* message)
{
    // The box is parented to this window so it sits over it, and WA_DeleteOnClose frees it once it
    // is dismissed.
    auto* box = new QMessageBox(QMessageBox::Information, "ORVA", message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// The window manager's close request is refused: only OK with a valid rule closes.
} // namespace orva::config::ui
