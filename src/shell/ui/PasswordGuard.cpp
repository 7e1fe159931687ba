#include "shell/ui/PasswordGuard.h"

#include "config/Config.h"
#include "shell/ui/Tpassform.h"

namespace orva::shell::ui {

bool PasswordGuard::Ask(QWidget* parent)
{
    Tpassform prompt(parent);
    const QByteArray typed = prompt.AskText().toUtf8();
    return PasswordMatches(std::string(typed.constData(), static_cast<size_t>(typed.size())),
                           config::config.PasswordKey);
}

bool PasswordGuard::Allows(QWidget* parent, Guard guard)
{
    if (!Required(guard))
        return true;
    return Ask(parent);
}

} // namespace orva::shell::ui
