#pragma once
#include <QObject>

#include <functional>

class QCoreApplication;

namespace orva::shell::ui {

// The desktop session's end. A logout first asks every program to save its data (a request the
// user may still cancel), then tells them to end, which Qt delivers as a quit request to the
// application. Only the end itself closes the recorder, and then in order and without the exit
// password, like SIGTERM: nobody can type a password into a session that is going away.
class SessionEnd final : public QObject {
    Q_OBJECT
public:
    // Watches app for as long as it lives. closeInOrder starts the orderly close and returns true, or returns false when the program
    // is already closing (its own quit request then goes on as usual).
    SessionEnd(QCoreApplication& app, std::function<bool()> closeInOrder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> closeInOrder_;
};

} // namespace orva::shell::ui
