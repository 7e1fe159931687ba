/*
 * A group box that edits the web console part of the recorder's settings: four fields and a
 * checkbox, filled from the recorder on construction and by Fill, then pushed back as one
 * WebSettings value by Apply. Apply checks the port field first and starts from the settings in
 * force, so fields not shown keep their values. It calls SetWebSettings only when something
 * differs, and on success Fill reloads the fields to show what the recorder kept.
 */
#include "config/ui/WebSettingsPage.h"

#include "common/ui/FieldCaption.h"
#include "config/Config.h"
#include "config/ui/NumberField.h"
#include "system/RecordingSystem.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orva::config::ui {

using widgets::Caption;

namespace {

// A line edit with its accessible name set, which gives it the name that NumberField takes in its
// constructor.
QLineEdit* TextField(const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(name);
    return field;
}

} // namespace

WebSettingsPage::WebSettingsPage(system::RecordingSystem& recorder, QWidget* parent)
    : QGroupBox("  Web Console  ", parent)
    , recorder_(recorder)
{
    address_ = TextField("Web console address", this);
    port_ = new NumberField("Web console port", 0, 65535, this);
    // At its minimum of 0, the port field shows Off, and Refusal takes that word as valid.
    port_->setSpecialValueText("Off");
    port_->setToolTip("0 switches the web console off.");
    certificate_ = TextField("TLS certificate file", this);
    key_ = TextField("TLS key file", this);
    insecure_ = new QCheckBox("Allow other machines without TLS (insecure)", this);
    apply_ = new QPushButton("Apply Web Settings", this);
    connect(apply_, &QPushButton::clicked, this, &WebSettingsPage::Apply);

    auto* form = new QFormLayout;
    form->addRow(Caption("Addr&ess:", address_), address_);
    form->addRow(Caption("Por&t:", port_), port_);
    form->addRow(Caption("Cert&ificate:", certificate_), certificate_);
    form->addRow(Caption("Ke&y:", key_), key_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(insecure_);
    bottom->addStretch();
    bottom->addWidget(apply_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(bottom);
    // The fields show the recorder's settings from the start, without any call from outside.
    Fill();
}

void WebSettingsPage::Fill()
{
    const WebSettings& web = recorder_.Settings().Web;
    address_->setText(QString::fromStdString(web.Address));
    port_->setValue(web.Port);
    certificate_->setText(QString::fromStdString(web.Certificate));
    key_->setText(QString::fromStdString(web.Key));
    insecure_->setChecked(web.Insecure);
}

bool WebSettingsPage::Apply()
{
    // Any error box is parented to the top-level window, not to the group box.
    if (!port_->Accepts(window()))
        return false;
    // What the page does not show (the host names, the session hours) stays as it is.
    WebSettings web = recorder_.Settings().Web;
    // Surrounding blanks are trimmed from each text, so a path pasted with a trailing space
    // compares equal to the stored one.
    web.Address = address_->text().trimmed().toStdString();
    web.Port = port_->Read();
    web.Certificate = certificate_->text().trimmed().toStdString();
    web.Key = key_->text().trimmed().toStdString();
    web.Insecure = insecure_->isChecked();
    // When nothing changed, Apply returns true without calling the recorder, so the console is
    // left alone.
    if (web == recorder_.Settings().Web)
        return true;
    // On a refusal Fill is skipped, so the typed text stays in the fields for correction.
    if (!recorder_.SetWebSettings(web))
        return false;
    Fill();
    return true;
}

} // namespace orva::config::ui
