/*
 * Asks for the password before a guarded action. Allows skips the prompt when the settings do not
 * require one for the group; otherwise Ask shows the modal prompt and compares the answer with the
 * stored key.
 */
#include "shell/ui/PasswordGuard.h"

#include "common/EventLog.h"
#include "config/Config.h"
#include "shell/ui/PasswordPrompt.h"

namespace orva::shell::ui {

namespace {

// The names the Password Settings window gives the groups.
const char* guardName(Guard guard)
{
    switch (guard) {
    case Guard::Settings: return "Settings";
    case Guard::Browser: return "Recordings and Logs Browser";
    case Guard::Exit: return "Exit or Stop";
    case Guard::PasswordWindow: return "Password Settings";
    }
    return "";
}

} // namespace

bool PasswordGuard::Ask(QWidget* parent, const config::SettingsRecord& settings, Guard guard)
{
    PasswordPrompt prompt(parent);
    // The answer reaches PasswordMatches as UTF-8 bytes with an explicit length.
    const QByteArray typed = prompt.AskText().toUtf8();
    const std::string answer(typed.constData(), static_cast<size_t>(typed.size()));
    if (PasswordMatches(answer, settings.PasswordKey))
        return true;
    // An empty answer, from either button, is taken as a change of mind and leaves no log line.
    if (!answer.empty())
        common::WriteLog(std::string("Wrong password typed for \"") + guardName(guard) + "\".");
    return false;
}

bool PasswordGuard::Allows(QWidget* parent, const config::SettingsRecord& settings, Guard guard)
{
    if (!Required(settings, guard))
        return true;
    return Ask(parent, settings, guard);
}

} // namespace orva::shell::ui
