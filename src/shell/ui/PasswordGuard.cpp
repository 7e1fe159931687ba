#include "shell/ui/PasswordGuard.h"

#include "config/Config.h"
#include "shell/ui/Tpassform.h"

namespace orva::shell::ui {

bool PasswordGuard::Ask(QWidget* parent, const config::TConfig& settings)
{
    Tpassform prompt(parent);
    const QByteArray typed = prompt.AskText().toUtf8();
    return PasswordMatches(std::string(typed.constData(), static_cast<size_t>(typed.size())), settings.PasswordKey);
}

bool PasswordGuard::Allows(QWidget* parent, const config::TConfig& settings, Guard guard)
{
    if (!Required(settings, guard))
        return true;
    return Ask(parent, settings);
}

} // namespace orva::shell::ui
