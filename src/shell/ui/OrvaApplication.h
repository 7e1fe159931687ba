#pragma once
#include <QApplication>

namespace orva::shell::ui {

// The application object of the windowed program. Qt must never see an exception leave an
// event handler (it aborts the program, and with it every channel's recording), so notify()
// is the last line of defence: whatever a handler throws is logged and shown in an error box
// that does not block, and the event loop goes on. The handlers themselves report their own
// failures; this only catches what they missed.
class OrvaApplication final : public QApplication {
    Q_OBJECT
public:
    OrvaApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The log line of an exception that reached the event loop.
    static std::string EscapedText(const char* what);
};

} // namespace orva::shell::ui
