/*
 * Drives NamingRulesDialog through QtTest over a SettingsRecord reset to defaults before each test
 * and a ManualClock set to a fixed time, so the examples Test builds never vary. The dialog edits
 * the file naming rule. Test shows an example name without refusing anything. OK checks the rule
 * and, when it passes, emits maskChanged rather than writing the settings. Cancel, Escape and
 * closing change nothing. OpenBox finds the refusal box among the dialog's children.
 */
#include "config/Config.h"
#include "config/NamingRule.h"
#include "config/ui/NamingRulesDialog.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ManualClock.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using orva::config::ui::NamingRulesDialog;
namespace cfg = orva::config;
namespace plat = orva::platform;

// The Naming Rules window: what it shows, the example of the Test button and the two
// refusals of OK.
class NamingRulesTest : public QObject {
    Q_OBJECT
private:
    cfg::SettingsRecord settings_;
    // EncodeDateTime turns the fixed parts into the clock's value, so every run builds the same
    // example names.
    plat::ManualClock clock_{plat::EncodeDateTime(plat::DateParts{2013, 8, 5, 9, 7, 3, 0})};

    // Returns the last visible QMessageBox among the dialog's children, or null when none is open.
    static QMessageBox* OpenBox(NamingRulesDialog& w)
    {
        QMessageBox* box = nullptr;
        for (QMessageBox* b : w.findChildren<QMessageBox*>())
            if (b->isVisible())
                box = b;
        return box;
    }

    // Clearing first makes the typed keys replace the loaded rule instead of adding to it.
    // keyClicks sends real key events, as a user's typing would.
    static void Type(NamingRulesDialog& w, const QString& text)
    {
        w.Expression()->clear();
        QTest::keyClicks(w.Expression(), text);
    }

private slots:
    // Resetting here keeps a rule set by one test from reaching the next.
    void init() { cfg::SetDefaults(settings_); }

    void layoutAndTexts()
    {
        NamingRulesDialog w(settings_, clock_);
        QCOMPARE(w.windowTitle(), QString("Naming Rules"));
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint); // closing is cancelling
        QVERIFY(!w.isModal());
        QCOMPARE(w.TestButton()->text(), QString("Test"));
        QCOMPARE(w.OkButton()->text(), QString("&Ok"));
        QCOMPARE(w.CancelButton()->text(), QString("Cancel"));
        // Before any Test click the label shows this fixed sample name, not one built from the
        // clock.
        QCOMPARE(w.Example()->text(), QString("For example: track-08-aug-2006_22-15.mp3"));
        QStringList groups;
        for (QGroupBox* g : w.findChildren<QGroupBox*>())
            groups << g->title();
        // The group titles include their surrounding blanks, and the comparison does too.
        QVERIFY(groups.contains("  Rules  "));
        QVERIFY(groups.contains("  You may use this variables:  "));
        QStringList labels;
        for (QLabel* l : w.findChildren<QLabel*>()) {
            labels << l->text();
            // The Expression label's buddy is the line edit, so its &E shortcut moves focus there.
            if (l->text() == "&Expression:")
                QCOMPARE(l->buddy(), static_cast<QWidget*>(w.Expression()));
        }
        QVERIFY(labels.contains("&Expression:"));
        QVERIFY(labels.contains("%ys%"));
        QVERIFY(labels.contains(" - last two digits of current year"));
        QVERIFY(labels.contains(" - channel's name"));
        QVERIFY(w.Example()->font().bold());
        // The example is drawn bold in dark green, RGB 0,128,0.
        QCOMPARE(w.Example()->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    }

    void showingLoadsTheRuleInForceAndKeepsTheExample()
    {
        // A rule other than the default, so the loaded text can be told apart from it.
        settings_.Mask = std::string("%name%-%hh%");
        NamingRulesDialog w(settings_, clock_);
        w.show();
        QCOMPARE(w.Expression()->text(), QString("%name%-%hh%"));
        Type(w, "%yy%%mn%%dd%_%name%");
        QTest::mouseClick(w.TestButton(), Qt::LeftButton);
        // The example is built from the clock's date and the default first channel's name,
        // Channel1, with .mp3 added.
        QCOMPARE(w.Example()->text(), QString("For example: 20130805_Channel1.mp3"));

        w.hide(); // shown again later: the typed, unsaved text is gone, the example stays
        w.show();
        // Showing again reloads the rule from the settings and drops the typed text, but leaves
        // the example label as it was.
        QCOMPARE(w.Expression()->text(), QString("%name%-%hh%"));
        QCOMPARE(w.Example()->text(), QString("For example: 20130805_Channel1.mp3"));
    }

    void testShowsForbiddenCharactersAsUnderscoresWithoutRefusing()
    {
        NamingRulesDialog w(settings_, clock_);
        w.show();
        // The colon is not allowed in a file name. Test shows it as an underscore and opens no
        // box, unlike OK.
        Type(w, "%hh%:%nn%-%name%");
        QTest::mouseClick(w.TestButton(), Qt::LeftButton);
        QCOMPARE(w.Example()->text(), QString("For example: 09_07-Channel1.mp3"));
        QVERIFY(OpenBox(w) == nullptr);
    }

    void okRefusesBadRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("message");
        QTest::newRow("colon") << "%hh%:%nn%-%name%" << QString(cfg::kForbiddenCharMessage);
        // "a|b" has both a forbidden character and no %name%, and it gets the character message,
        // so that check comes first.
        QTest::newRow("both faults: characters first") << "a|b" << QString(cfg::kForbiddenCharMessage);
        QTest::newRow("no name") << "%yy%-%hh%" << QString(cfg::kMissingNameMessage);
        // %name% is matched with its letter case, so %Name% counts as missing.
        QTest::newRow("wrong case") << "%yy%-%Name%" << QString(cfg::kMissingNameMessage);
    }

    void okRefusesBadRules()
    {
        QFETCH(QString, rule);
        QFETCH(QString, message);
        NamingRulesDialog w(settings_, clock_);
        // The spy counts maskChanged emissions, and a refused OK must emit none.
        QSignalSpy changed(&w, &NamingRulesDialog::maskChanged);
        w.show();
        Type(w, rule);
        QTest::mouseClick(w.OkButton(), Qt::LeftButton);
        QMessageBox* box = OpenBox(w);
        // After the click the refusal box is open and visible, as an information box with only OK.
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), message);
        QCOMPARE(box->icon(), QMessageBox::Information);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        box->accept();
        // Once the box is accepted the dialog stays open for a correction, and the settings still
        // hold the default rule.
        QVERIFY(w.isVisible());
        QCOMPARE(QString::fromStdString(settings_.Mask), QString(cfg::kDefaultMask));
        QCOMPARE(changed.count(), 0);
    }

    void okAcceptsAValidRuleAndCloses_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::newRow("date and name") << "%yy%%mn%%dd%_%name%";
        QTest::newRow("name alone") << "%name%";
    }

    void okAcceptsAValidRuleAndCloses()
    {
        QFETCH(QString, rule);
        NamingRulesDialog w(settings_, clock_);
        QSignalSpy changed(&w, &NamingRulesDialog::maskChanged);
        w.show();
        Type(w, rule);
        QTest::mouseClick(w.OkButton(), Qt::LeftButton);
        QVERIFY(OpenBox(w) == nullptr);
        // A valid rule closes the window and emits maskChanged once, with the typed rule as its
        // first argument.
        QVERIFY(!w.isVisible());
        // The window keeps nothing itself: the settings window hands the rule to the recorder.
        QCOMPARE(QString::fromStdString(settings_.Mask), QString(cfg::kDefaultMask));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), rule);
    }

    // Cancel, Escape and the close button close the window and change no rule, whatever was
    // typed (a rule OK would refuse included); the next showing starts from the rule in force.
    void cancelEscapeAndCloseLeaveTheRule_data()
    {
        // how selects the way of leaving: 0 is the Cancel button, 1 is Escape in the line edit, 2
        // is close().
        QTest::addColumn<int>("how");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close button") << 2;
    }

    void cancelEscapeAndCloseLeaveTheRule()
    {
        QFETCH(int, how);
        NamingRulesDialog w(settings_, clock_);
        QSignalSpy changed(&w, &NamingRulesDialog::maskChanged);
        w.show();
        // A rule without %name%, which OK would refuse. Leaving this way must show no refusal.
        w.Expression()->setText("no-name-here");
        if (how == 0)
            w.CancelButton()->click();
        else if (how == 1)
            QTest::keyClick(w.Expression(), Qt::Key_Escape);
        else
            w.close();
        QVERIFY(!w.isVisible());
        QVERIFY(OpenBox(w) == nullptr);
        QCOMPARE(changed.count(), 0);
        w.show();
        // Nothing was saved, so the reopened dialog shows the default rule again.
        QCOMPARE(w.Expression()->text(), QString(cfg::kDefaultMask));
    }
};

QTEST_MAIN(NamingRulesTest)
#include "NamingRulesTest.moc"
