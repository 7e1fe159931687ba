/*
 * Qt tests of the channel panel (TDisplay) and of the main window's start-all and stop-all
 * actions. Each test builds its TChannel over an empty capture channel list with one fixed PCM
 * format. The meter is compared pixel by pixel against the green and gray images from
 * MeterImages::Make. The status label is checked by its text and palette colour, and switching by
 * the channel's SwitchedOn. init resets the global config before every test.
 */
#include "config/Config.h"
#include "engine/CaptureChannelList.h"
#include "engine/TChannel.h"
#include "shell/ui/TDisplay.h"
#include "shell/ui/TMainForm.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

#include <memory>

using namespace orva;
using shell::ui::MeterImages;
using shell::ui::TDisplay;
using shell::ui::TMainForm;

// A channel panel on a channel that no device feeds: the test sets the channel's last peak
// through Process (a switched-off channel only notes the peak) and switches it through the
// panel. Voice activation is used where a switch-on must not open a file.
class ChannelPanelTest : public QObject {
    Q_OBJECT

    engine::CaptureChannelList list_;
    platform::PcmFormat format_{44100, 2, 16};

    std::unique_ptr<engine::TChannel> makeChannel(const std::string& name, int mode)
    {
        // The channel takes the left side and gets a null last argument.
        auto ch = std::make_unique<engine::TChannel>(name, list_, format_, engine::TChannel::kLeft, nullptr);
        ch->SetMode(mode);
        return ch;
    }

    static int greenColumns(const QImage& meter, const MeterImages& images)
    {
        // Returns one past the last column on row 8 that matches the green image. Columns where
        // the green and gray images agree are ignored, since they cannot tell filled from empty.
        // If columns 0 to 63 match green, the result is 64.
        int n = 0;
        for (int x = 0; x < MeterImages::kWidth; ++x)
            if (meter.pixel(x, 8) == images.green.pixel(x, 8) && images.green.pixel(x, 8) != images.gray.pixel(x, 8))
                n = x + 1;
        return n;
    }

private slots:
    void init() { config::SetDefaults(config::config); }

    void meterWidthFollowsTheLastPeak_data()
    {
        QTest::addColumn<int>("peak");
        QTest::addColumn<int>("lastGreenColumnAtMost");
        QTest::addColumn<int>("lastGreenColumnAtLeast");
        // The meter is segmented, so the last green column lies within a segment of the width.
        QTest::newRow("full scale") << 32768 << 129 << 127;
        QTest::newRow("half scale") << 16384 << 64 << 62;
        QTest::newRow("silence") << 0 << 0 << 0;
    }

    void meterWidthFollowsTheLastPeak()
    {
        QFETCH(int, peak);
        QFETCH(int, lastGreenColumnAtMost);
        QFETCH(int, lastGreenColumnAtLeast);
        const MeterImages images = MeterImages::Make();
        auto ch = makeChannel("A", engine::TChannel::kManual);
        // A zeroed block of four samples. The peak passed alongside it is what the meter should
        // show, since the switched-off channel only notes it.
        short block[4] = {};
        ch->Process(block, 8, peak);
        TDisplay panel(nullptr, *ch, "A", images);
        panel.Redraw();
        // With half scale, 16384 of 32768, the last green column must fall between 62 and 64, the
        // spread coming from the meter's segments.
        const int green = greenColumns(panel.MeterImage(), images);
        QVERIFY2(green <= lastGreenColumnAtMost && green >= lastGreenColumnAtLeast, qPrintable(QString::number(green)));
        // Column 129, the last one, is never filled.
        QCOMPARE(panel.MeterImage().pixel(129, 8), images.gray.pixel(129, 8));
    }

    void thresholdLineOnlyForVoiceActivation()
    {
        const MeterImages images = MeterImages::Make();
        auto vox = makeChannel("V", engine::TChannel::kVoice);
        // At level 50 the red threshold line is expected at column 64 and spans rows 2 to 13 only.
        // Row 14 and column 63 stay free of it.
        vox->SetVOXLevel(50);
        TDisplay voxPanel(nullptr, *vox, "V", images);
        voxPanel.Redraw();
        const QRgb red = qRgb(255, 0, 0);
        QCOMPARE(voxPanel.MeterImage().pixel(64, 2), red);
        QCOMPARE(voxPanel.MeterImage().pixel(64, 13), red);
        QVERIFY(voxPanel.MeterImage().pixel(64, 14) != red);
        QVERIFY(voxPanel.MeterImage().pixel(63, 8) != red);

        auto manual = makeChannel("M", engine::TChannel::kManual);
        manual->SetVOXLevel(50);
        TDisplay manualPanel(nullptr, *manual, "M", images);
        manualPanel.Redraw();
        // A manual channel with the same level draws no red anywhere across row 8.
        for (int x = 0; x < MeterImages::kWidth; ++x)
            QVERIFY(manualPanel.MeterImage().pixel(x, 8) != red);
    }

    void statusLineTextAndColour_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        // Status codes 0, 1 and 2 map to their label text and colour: black for idle, red for
        // recording, green for listening.
        QTest::newRow("idle") << 0 << "Status: Idle" << QColor(0, 0, 0);
        QTest::newRow("recording") << 1 << "Status: Recording" << QColor(255, 0, 0);
        QTest::newRow("listening") << 2 << "Status: Listen..." << QColor(0, 128, 0);
    }

    void statusLineTextAndColour()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        const MeterImages images = MeterImages::Make();
        auto ch = makeChannel("A", engine::TChannel::kVoice);
        TDisplay panel(nullptr, *ch, "A", images);
        panel.SetStatus(status);
        QCOMPARE(panel.StatusLabel()->text(), text);
        QCOMPARE(panel.StatusLabel()->palette().color(QPalette::WindowText), colour);
    }

    void switchStartsAndStopsTheChannel()
    {
        const MeterImages images = MeterImages::Make();
        auto ch = makeChannel("A", engine::TChannel::kVoice);
        TDisplay panel(nullptr, *ch, "A", images);
        QCOMPARE(panel.StatusLabel()->text(), QString("Status: Idle"));
        // The button state is set before the click, and the click reads it to decide between
        // switching on and switching off.
        panel.SetButtonDown(true);
        panel.ButtonClick();
        QVERIFY(ch->SwitchedOn());
        panel.SetButtonDown(false);
        panel.ButtonClick();
        QVERIFY(!ch->SwitchedOn());
    }

    void startAllLeavesRunningChannelsAloneAndStopAllStopsEveryOne()
    {
        // Two channels in the global config, so the form has room for both panels.
        config::config.Number = 2;
        auto a = makeChannel("A", engine::TChannel::kVoice);
        auto b = makeChannel("B", engine::TChannel::kVoice);
        TMainForm w;
        w.AddPanel(0, *a, "A");
        w.AddPanel(1, *b, "B");
        // A is switched on before Start All, so a single VOX line for A shows that Start All left
        // it alone.
        w.PressStartButton(0);
        w.StartAllAction()->trigger();
        QVERIFY(a->SwitchedOn());
        QVERIFY(b->SwitchedOn());
        QVERIFY(w.Panel(0)->ButtonDown());
        QVERIFY(w.Panel(1)->ButtonDown());
        // Log lines and statuses posted by the channels arrive as queued events, so they are
        // processed before the pane and labels are read.
        QCoreApplication::processEvents();
        const QString log = w.LogPane()->toPlainText();
        QCOMPARE(log.count("VOX Activated for: A"), 1);
        QCOMPARE(log.count("VOX Activated for: B"), 1);
        // The statuses posted by the channels reach the panels.
        QCOMPARE(w.Panel(0)->StatusLabel()->text(), QString("Status: Listen..."));

        // Stop All switches off both channels and raises both buttons; the idle status again
        // arrives only after the events run.
        w.StopAllAction()->trigger();
        QVERIFY(!a->SwitchedOn());
        QVERIFY(!b->SwitchedOn());
        QVERIFY(!w.Panel(0)->ButtonDown());
        QCoreApplication::processEvents();
        QCOMPARE(w.Panel(1)->StatusLabel()->text(), QString("Status: Idle"));
    }
};

QTEST_MAIN(ChannelPanelTest)
#include "ChannelPanelTest.moc"
