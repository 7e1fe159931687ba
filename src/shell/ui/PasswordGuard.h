#pragma once
#include "system/PasswordCheck.h"

class QWidget;

namespace orva::shell {
using system::Guard;
using system::GuardRequired;
using system::PasswordMatches;
} // namespace orva::shell

namespace orva::shell::ui {

// The one place where a guarded action asks for the password. Callers write
//     if (!PasswordGuard::Allows(this, recorder.Settings(), Guard::Settings)) return;
// in front of the action; Required tells whether it would ask (the control panel and the
// recordings browser open differently after a correct password).
class PasswordGuard {
public:
    static bool Required(const config::SettingsRecord& settings, Guard guard) { return GuardRequired(settings, guard); }
    // Shows the "Password" prompt modally; true when the answer is the stored password. A
    // wrong answer is logged with the group it was typed for (a guess leaves a trace); an
    // empty one is taken as a change of mind.
    static bool Ask(QWidget* parent, const config::SettingsRecord& settings, Guard guard);
    // True when the action may go ahead: not guarded, or the right password was given. A
    // wrong answer shows nothing: the action simply does not happen.
    static bool Allows(QWidget* parent, const config::SettingsRecord& settings, Guard guard);
};

} // namespace orva::shell::ui
