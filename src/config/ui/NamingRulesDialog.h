#pragma once
#include "platform/Clock.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orva::config {
struct SettingsRecord;
}

namespace orva::config::ui {

// The Naming Rules window: edits the rule that names every recording file, shows what the
// rule makes of a sample channel right now, and refuses a rule that could not give a valid
// file name or that would not tell the channels' files apart by name. Cancel, Escape and the
// close button leave the rule in force as it was.
class NamingRulesDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kInitialExample = "For example: track-08-aug-2006_22-15.mp3";
    static constexpr const char* kSampleChannel = "Channel1";

    // settings: the recorder's, read for the rule in force each time the window is shown.
    // clock: the example name's present moment; it outlives the dialog.
    NamingRulesDialog(const SettingsRecord& settings, const platform::Clock& clock, QWidget* parent = nullptr);

    QLineEdit* Expression() const { return expression_; }
    QLabel* Example() const { return example_; }
    QPushButton* TestButton() const { return test_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

signals:
    // A new rule was accepted and stored in Mask; the control panel shows it.
    void maskChanged(const QString& mask);

public slots:
    void showExample();
    void acceptRule();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showRuleInForce();
    void refuse(const char* message);
    QWidget* makeRulesGroup();
    QWidget* makeVariablesGroup();

    const SettingsRecord& settings_;
    const platform::Clock& clock_;
    QLineEdit* expression_ = nullptr;
    QLabel* example_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace orva::config::ui
