#include "shell/ui/OrvaApplication.h"
#include "support/RecordingEventSink.h"

#include <QtTest>

#include <stdexcept>

using orva::shell::ui::OrvaApplication;

namespace {

// An object whose event handler fails the way a careless handler would.
class Thrower : public QObject {
public:
    int handled = 0;
    bool throwStd = true;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++handled;
        if (throwStd)
            throw std::runtime_error("Cannot open the sidecar x.orva");
        throw 42;
    }
};

} // namespace

// The last line of defence of the windowed program: an exception that leaves an event handler
// is logged and shown, and the event loop goes on with the next event.
class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void anExceptionFromAHandlerIsLoggedShownAndTheLoopGoesOn()
    {
        orva::test::RecordingEventSink sink;
        Thrower thrower;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        thrower.throwStd = true;
        QCoreApplication::sendPostedEvents();
        QCOMPARE(thrower.handled, 1);
        QCOMPARE(sink.Messages(), std::vector<std::string>{"Unexpected error: Cannot open the sidecar x.orva"});
        QCOMPARE(sink.Errors().size(), size_t(1));
        QCOMPARE(sink.Errors()[0].second, std::string("Unexpected error: Cannot open the sidecar x.orva"));

        // Anything else thrown is caught too, and a timer event after it still runs.
        thrower.throwStd = false;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        bool timerRan = false;
        QTimer::singleShot(0, [&] { timerRan = true; });
        QTRY_VERIFY(timerRan);
        QCOMPARE(thrower.handled, 2);
        QCOMPARE(sink.Messages().back(), std::string("Unexpected error: unknown exception"));
    }
};

int main(int argc, char** argv)
{
    OrvaApplication app(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
