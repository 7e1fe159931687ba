/*
 * Qt tests of the main window's frame. init resets the global config with the status log and
 * toolbar on, and each test builds a TMainForm on that config. The height checks expect the tool
 * area, plus 59 pixels per panel row, plus 28, plus the log pane's 100 pixels when it shows.
 */
#include "config/Config.h"
#include "shell/ui/TMainForm.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QtTest>

using orva::shell::ui::TMainForm;
namespace cfg = orva::config;

// The main window's frame: caption, log pane look, the panel grid's size rules and the View
// menu's two switches.
class MainFormTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        cfg::SetDefaults(cfg::config);
        // The log pane and toolbar start on, so the toggle tests have something to switch off.
        cfg::config.Status = true;
        cfg::config.Toolbar = true;
    }

    void captionAndLogPane()
    {
        TMainForm w;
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
        // Width is 12 plus 234 per column in use, with no more columns in use than there are
        // channels. Five channels in two columns give 12 + 2×234 = 480 and three rows. Three
        // channels at nine columns give 12 + 3×234 = 714 in one row. No channels gives 12.
        QTest::newRow("five in two columns") << 5 << 2 << true << 480 << 3;
        QTest::newRow("five in two columns, no log pane") << 5 << 2 << false << 480 << 3;
        QTest::newRow("no channels") << 0 << 1 << true << 12 << 0;
        QTest::newRow("one channel, four columns") << 1 << 4 << true << 246 << 1;
        QTest::newRow("full rows") << 8 << 4 << true << 948 << 2;
        QTest::newRow("columns out of range clamp") << 3 << 9 << true << 714 << 1;
    }

    void arrangePanels()
    {
        QFETCH(int, number);
        QFETCH(int, columns);
        QFETCH(bool, status);
        QFETCH(int, width);
        QFETCH(int, rows);
        cfg::config.Number = number;
        cfg::config.Columns = columns;
        cfg::config.Status = status;
        TMainForm w;
        w.ArrangePanels();
        QCOMPARE(w.width(), width);
        // For five channels in two columns with the log shown, this is the tool area + 3×59 + 28 +
        // 100.
        QCOMPARE(w.height(), w.ToolAreaHeight() + rows * 59 + 28 + (status ? 100 : 0));
    }

    void statusLogToggleShrinksAndRestoresByThePaneHeight()
    {
        cfg::config.Number = 2;
        TMainForm w;
        // Settings are applied to the View actions before the layout, so the switches start from
        // the config.
        w.OnSettingsLoaded();
        w.ArrangePanels();
        const int before = w.height();
        QVERIFY(w.StatusLogAction()->isChecked());
        // Switching the log off must shrink the window by exactly the pane's 100 pixels and write
        // false into the config; switching it on restores both.
        w.StatusLogAction()->trigger();
        QCOMPARE(w.height(), before - 100);
        QVERIFY(!cfg::config.Status);
        QVERIFY(w.LogPane()->isHidden());
        w.StatusLogAction()->trigger();
        QCOMPARE(w.height(), before);
        QVERIFY(cfg::config.Status);
        QVERIFY(!w.LogPane()->isHidden());
    }

    void toolbarToggleStoresTheSettingAndShortensTheToolArea()
    {
        TMainForm w;
        w.OnSettingsLoaded();
        w.ArrangePanels();
        const int toolArea = w.ToolAreaHeight();
        const int height = w.height();
        w.ToolbarAction()->trigger();
        QVERIFY(!cfg::config.Toolbar);
        QVERIFY(w.ToolAreaHeight() < toolArea);
        // The window loses exactly the height the tool area lost, and switching back restores the
        // tool area's height.
        QCOMPARE(w.height(), height - (toolArea - w.ToolAreaHeight()));
        w.ToolbarAction()->trigger();
        QVERIFY(cfg::config.Toolbar);
        QCOMPARE(w.ToolAreaHeight(), toolArea);
    }

    void settingsDecideTheInitialSwitches()
    {
        // Both switches off in the config must leave both actions unchecked after
        // OnSettingsLoaded.
        cfg::config.Status = false;
        cfg::config.Toolbar = false;
        TMainForm w;
        w.OnSettingsLoaded();
        QVERIFY(!w.StatusLogAction()->isChecked());
        QVERIFY(!w.ToolbarAction()->isChecked());
    }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
