#include "config/Config.h"
#include "config/SettingsFile.h"
#include "platform/SystemClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "shell/ui/QtEventSink.h"
#include "shell/ui/SessionEnd.h"
#include "shell/ui/ChannelPanel.h"
#include "shell/RecorderApplication.h"
#include "shell/ui/MainWindow.h"
#include "support/TempDir.h"
#include "system/RecordingSystem.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTextBlock>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cstdlib>
#include <filesystem>

using orva::shell::ui::MainWindow;
namespace cfg = orva::config;

// The main window's frame: caption, log pane look, the panel grid's size rules and the View
// menu's two switches, the close's errors.
class MainFormTest : public QObject {
    Q_OBJECT
private:
    // Runs check on a window whose recorder started on one virtual device with the settings
    // that change makes to the defaults, as config.xml gives them.
    template <class Change, class Check>
    static void withStartedWindow(Change change, Check check)
    {
        orva::test::TempDir dir;
        ::setenv("ORVA_BASE_DIR", dir.path().c_str(), 1);
        cfg::SettingsRecord stored;
        stored.BaseFolder = dir.path() + "/Quennick/ORVA/2.0/";
        cfg::SetDefaults(stored);
        change(stored);
        std::filesystem::create_directories(stored.BaseFolder);
        cfg::WriteSettingsFile(stored);
        const orva::platform::SystemClock clock;
        orva::platform::VirtualSoundServices sound{clock};
        sound.AddCaptureDevice("Input A");
        orva::shell::RecorderApplication program(clock, &sound);
        MainWindow w(program);
        program.Start();
        w.CreateWindows();
        ::unsetenv("ORVA_BASE_DIR");
        check(w);
    }

private slots:
    void captionAndLogPane()
    {
        const orva::platform::SystemClock clock;
        orva::platform::VirtualSoundServices sound{clock};
        orva::shell::RecorderApplication program(clock, &sound);
        MainWindow w(program);
        QCOMPARE(w.windowTitle(), QString("Quennick ORVA"));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QPlainTextEdit* pane = w.LogPane();
        QVERIFY(pane->isReadOnly());
        QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(pane->height(), 100);
        QCOMPARE(pane->palette().color(QPalette::Base), QColor(28, 61, 125));
        QCOMPARE(pane->palette().color(QPalette::Text), QColor(Qt::white));
        QCOMPARE(pane->font().pointSize(), 8);
    }

    void arrangePanels_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("status");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("rows");
        QTest::newRow("five in two columns") << 5 << 2 << true << 480 << 3;
        QTest::newRow("five in two columns, no log pane") << 5 << 2 << false << 480 << 3;
        QTest::newRow("no channels") << 0 << 1 << true << 12 << 0;
        QTest::newRow("one channel, four columns") << 1 << 4 << true << 246 << 1;
        QTest::newRow("full rows") << 8 << 4 << true << 948 << 2;
        QTest::newRow("columns out of range clamp") << 3 << 9 << true << 714 << 1;
        QTest::newRow("64 channels, more than the screen holds") << 64 << 4 << true << 948 << 16;
    }

    void arrangePanels()
    {
        QFETCH(int, number);
        QFETCH(int, columns);
        QFETCH(bool, status);
        QFETCH(int, width);
        QFETCH(int, rows);
        const auto stored = [&](cfg::SettingsRecord& c) {
            c.Number = number;
            c.Columns = columns;
            c.Status = status;
        };
        withStartedWindow(stored, [&](MainWindow& w) {
            w.ArrangePanels();
            // The grid's width, unless the toolbar needs more: a narrow grid (one column is 246
            // pixels) would hide toolbar buttons behind the overflow arrow. A grid larger than
            // the screen scrolls in a window that fits it, with room for the scroll bar.
            const QSize room = w.screen()->availableGeometry().size();
            const int height = w.ToolAreaHeight() + rows * 59 + 28 + (status ? 100 : 0);
            const int scrollBar = height > room.height() ? w.style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
            QCOMPARE(w.width(), std::min(std::max(width, w.ContentWidth(0)) + scrollBar, room.width()));
            QVERIFY(w.ContentWidth(0) > 246);
            QCOMPARE(w.height(), std::min(height, room.height()));
            if (number == 64) {
                QVERIFY(w.PanelArea()->widget()->height() > w.PanelArea()->height()); // it scrolls
                QVERIFY(w.Panel(63)->isVisibleTo(&w));
            }
        });
    }

    void theToolbarShowsEveryButtonWithoutTheOverflowArrow()
    {
        const orva::platform::SystemClock clock;
        orva::platform::VirtualSoundServices sound{clock};
        orva::shell::RecorderApplication program(clock, &sound);
        MainWindow w(program); // a program not started: the default settings, one channel in one column
        w.ShowLoadedSettings();
        w.ArrangePanels();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* toolBar = w.findChild<QToolBar*>();
        QVERIFY(toolBar);
        QVERIFY(toolBar->width() >= toolBar->sizeHint().width());
        for (QAction* a : toolBar->actions())
            if (!a->isSeparator())
                QVERIFY2(toolBar->widgetForAction(a) && toolBar->widgetForAction(a)->isVisible(),
                         qPrintable(a->text()));
        // Wider by hand is allowed (long log lines), taller is not.
        QCOMPARE(w.minimumWidth(), w.width());
        QCOMPARE(w.minimumHeight(), w.maximumHeight());
        w.resize(w.width() + 200, w.height());
        QCOMPARE(w.LogPane()->width(), w.width());
    }

    void theLogPaneKeepsTheNewest5000Lines()
    {
        const orva::platform::SystemClock clock;
        orva::platform::VirtualSoundServices sound{clock};
        orva::shell::RecorderApplication program(clock, &sound);
        MainWindow w(program);
        for (int i = 0; i < 5003; ++i)
            w.ShowLogLine({"line " + std::to_string(i), 0});
        QCOMPARE(w.LogPane()->document()->blockCount(), 5000);
        QCOMPARE(w.LogPane()->document()->firstBlock().text(), QString("line 3"));
        QCOMPARE(w.LogPane()->document()->lastBlock().text(), QString("line 5002"));
    }

    // Settings that cannot be saved at the close: logged before "ORVA Closed." and shown in
    // a box that is open when the close is done (the program ends when it is dismissed).
    void aSettingsSaveFailureAtTheCloseIsLoggedAndShownBeforeTheEnd()
    {
        orva::test::TempDir dir;
        ::setenv("ORVA_BASE_DIR", dir.path().c_str(), 1);
        const std::string base = dir.path() + "/Quennick/ORVA/2.0/";
        const orva::platform::SystemClock clock;
        orva::platform::VirtualSoundServices sound{clock};
        sound.AddCaptureDevice("Input A");
        sound.AddCaptureDevice("Input B");
        {
            orva::shell::RecorderApplication program(clock, &sound);
            MainWindow w(program);
            program.Start();
            w.CreateWindows();
            // Made once the settings were read: a folder there at the start would be set aside.
            std::filesystem::remove(base + "config.xml");
            std::filesystem::create_directories(base + "config.xml"); // a folder where the file must go
            QCoreApplication::sendPostedEvents();
            w.close();
            const QStringList lines = w.LogPane()->toPlainText().split('\n');
            // The devices were named with the index a channel's Card takes.
            QVERIFY(lines.filter(QRegularExpression("; Sound card 0: Input A$")).size() == 1);
            QVERIFY(lines.filter(QRegularExpression("; Sound card 1: Input B$")).size() == 1);
            const int failure = lines.indexOf(QRegularExpression(".*; Could not save settings: .*config\\.xml.*"));
            QVERIFY2(failure >= 0, qPrintable(lines.join('\n')));
            QVERIFY(lines.last().endsWith("; ORVA Closed."));
            QCOMPARE(w.Bridge()->OpenCloseErrorBoxes(), 1);
            QMessageBox* box = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(top); b && b->windowTitle() == "Could not save settings")
                    box = b;
            QVERIFY(box);
            QVERIFY(box->isVisible());
            box->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(w.Bridge()->OpenCloseErrorBoxes(), 0);
        }
        ::unsetenv("ORVA_BASE_DIR");
    }

    // The session's end reaches the program as a quit request: it closes the recordings in order
    // and never asks for the exit password (nobody could type it into a session that is going).
    void theSessionsEndClosesInOrderWithoutTheExitPassword()
    {
        withStartedWindow(
            [](cfg::SettingsRecord& stored) {
                stored.PasswordKey = "secret";
                stored.PasswordExit = true;
            },
            [](MainWindow& w) {
                const orva::shell::ui::SessionEnd sessionEnd(*QCoreApplication::instance(),
                                                             [&w] { return w.CloseForSessionEnd(); });
                bool asked = false;
                QTimer dismisser;
                QObject::connect(&dismisser, &QTimer::timeout, [&asked] {
                    if (QWidget* modal = QApplication::activeModalWidget()) {
                        asked = true;
                        modal->close();
                    }
                });
                dismisser.start(50);
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
                QVERIFY(w.Closing());
                QVERIFY(!asked);
                QVERIFY(w.LogPane()->toPlainText().endsWith("; ORVA Closed."));
            });
    }

    void statusLogToggleShrinksAndRestoresByThePaneHeight()
    {
        // The recorder keeps the option: it runs on a virtual device, in a folder of its own.
        orva::test::TempDir dir;
        ::setenv("ORVA_BASE_DIR", dir.path().c_str(), 1);
        const orva::platform::SystemClock clock;
        orva::platform::VirtualSoundServices sound{clock};
        sound.AddCaptureDevice("Input A");
        orva::shell::RecorderApplication program(clock, &sound);
        MainWindow w(program);
        program.Start();
        w.CreateWindows();
        ::unsetenv("ORVA_BASE_DIR");
        w.ShowLoadedSettings();
        w.ArrangePanels();
        const int before = w.height();
        QVERIFY(w.StatusLogAction()->isChecked());
        w.StatusLogAction()->trigger();
        QCOMPARE(w.height(), before - 100);
        QVERIFY(!w.Recorder()->Settings().Status);
        QVERIFY(w.LogPane()->isHidden());
        w.StatusLogAction()->trigger();
        QCOMPARE(w.height(), before);
        QVERIFY(w.Recorder()->Settings().Status);
        QVERIFY(!w.LogPane()->isHidden());
    }

    void toolbarToggleStoresTheSettingAndShortensTheToolArea()
    {
        orva::test::TempDir dir;
        ::setenv("ORVA_BASE_DIR", dir.path().c_str(), 1);
        const orva::platform::SystemClock clock;
        orva::platform::VirtualSoundServices sound{clock};
        sound.AddCaptureDevice("Input A");
        orva::shell::RecorderApplication program(clock, &sound);
        MainWindow w(program);
        program.Start();
        w.CreateWindows();
        ::unsetenv("ORVA_BASE_DIR");
        w.ShowLoadedSettings();
        w.ArrangePanels();
        const int toolArea = w.ToolAreaHeight();
        const int height = w.height();
        w.ToolbarAction()->trigger();
        QVERIFY(!w.Recorder()->Settings().Toolbar);
        QVERIFY(w.ToolAreaHeight() < toolArea);
        QCOMPARE(w.height(), height - (toolArea - w.ToolAreaHeight()));
        w.ToolbarAction()->trigger();
        QVERIFY(w.Recorder()->Settings().Toolbar);
        QCOMPARE(w.ToolAreaHeight(), toolArea);
    }

    void settingsDecideTheInitialSwitches()
    {
        const auto stored = [](cfg::SettingsRecord& c) {
            c.Status = false;
            c.Toolbar = false;
        };
        withStartedWindow(stored, [](MainWindow& w) {
            w.ShowLoadedSettings();
            QVERIFY(!w.StatusLogAction()->isChecked());
            QVERIFY(!w.ToolbarAction()->isChecked());
        });
    }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
