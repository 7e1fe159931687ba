#pragma once
#include <QDialog>

namespace orva::shell::ui {

// "About Quennick ORVA System": what the program is, its version, its maker and the maker's
// web site and mail address. It stands alone, so that the "About" command never opens a way
// into the guarded settings pages.
class AboutWindow final : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kWebSite = "https://www.quennick.com/";
    static constexpr const char* kMail = "mailto:support@quennick.com";

    explicit AboutWindow(QWidget* parent = nullptr);
};

} // namespace orva::shell::ui
