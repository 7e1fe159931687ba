#include "config/Config.h"
#include "config/SettingsFile.h"
#include "engine/Channel.h"
#include "platform/ManualClock.h"
#include "platform/SystemClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "shell/ui/ChannelPanel.h"
#include "shell/RecorderApplication.h"
#include "shell/ui/MainWindow.h"
#include "support/TempDir.h"
#include "support/ui/AnswerQuestion.h"
#include "system/RecordingSystem.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace orva;
using shell::ui::ChannelPanel;
using shell::ui::MainWindow;
using shell::ui::MeterImages;

// Channel panels of a running recording system over the virtual sound layer (one device
// that delivers nothing unless a test feeds it). The meter tests set a channel's last peak
// through Process (a switched-off channel only notes the peak); the switch is driven through
// the panel. Voice activation is used where a switch-on must not open a file.
class ChannelPanelTest : public QObject {
    Q_OBJECT

    // The clocks a program may run on; they outlive every program below.
    const platform::SystemClock systemClock_;
    platform::ManualClock manualClock_;
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<platform::VirtualSoundServices> sound_;
    // The program the window shows; it outlives the window and goes before its sound layer.
    std::unique_ptr<shell::RecorderApplication> program_;

    // A main window whose recorder runs the given channels (all on device 0, left side), on
    // the system clock or the given one.
    std::unique_ptr<MainWindow> startWindow(const std::vector<int>& modes, int voxLevel = 10,
                                            const platform::Clock* clock = nullptr)
    {
        const platform::Clock& time = clock ? *clock : systemClock_;
        program_.reset();
        dir_ = std::make_unique<test::TempDir>();
        ::setenv("ORVA_BASE_DIR", dir_->path().c_str(), 1);
        auto settings = std::make_unique<config::SettingsRecord>();
        settings->BaseFolder = dir_->path() + "/Quennick/ORVA/2.0/";
        std::filesystem::create_directories(settings->BaseFolder);
        config::SetDefaults(*settings);
        settings->Number = static_cast<int>(modes.size());
        settings->Autostart = false;
        for (std::size_t i = 0; i < modes.size(); ++i) {
            settings->Channels[i].Name = std::string(1, static_cast<char>('A' + i));
            settings->Channels[i].Mode = modes[i];
            settings->Channels[i].VOXLevel = voxLevel;
            settings->Channels[i].Card = 0;
            settings->Channels[i].Ch = 0;
        }
        config::WriteSettingsFile(*settings);
        sound_ = std::make_unique<platform::VirtualSoundServices>(time);
        sound_->AddCaptureDevice("Input A");
        program_ = std::make_unique<shell::RecorderApplication>(time, sound_.get());
        auto w = std::make_unique<MainWindow>(*program_);
        program_->Start();
        w->CreateWindows();
        return w;
    }

    static int greenColumns(const QImage& meter, const MeterImages& images)
    {
        int n = 0;
        for (int x = 0; x < MeterImages::kWidth; ++x)
            if (meter.pixel(x, 8) == images.green.pixel(x, 8) && images.green.pixel(x, 8) != images.gray.pixel(x, 8))
                n = x + 1;
        return n;
    }

private slots:
    void cleanup() { ::unsetenv("ORVA_BASE_DIR"); }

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
        auto w = startWindow({1});
        short block[4] = {};
        w->Recorder()->Channel(0)->Process(block, 8, peak);
        ChannelPanel& panel = *w->Panel(0);
        panel.Redraw();
        const int green = greenColumns(panel.MeterImage(), images);
        QVERIFY2(green <= lastGreenColumnAtMost && green >= lastGreenColumnAtLeast, qPrintable(QString::number(green)));
        // Column 129, the last one, is never filled.
        QCOMPARE(panel.MeterImage().pixel(129, 8), images.gray.pixel(129, 8));
    }

    void thresholdLineOnlyForVoiceActivation()
    {
        auto w = startWindow({0, 1}, 50);
        ChannelPanel& voxPanel = *w->Panel(0);
        voxPanel.Redraw();
        const QRgb red = qRgb(255, 0, 0);
        QCOMPARE(voxPanel.MeterImage().pixel(64, 2), red);
        QCOMPARE(voxPanel.MeterImage().pixel(64, 13), red);
        QVERIFY(voxPanel.MeterImage().pixel(64, 14) != red);
        QVERIFY(voxPanel.MeterImage().pixel(63, 8) != red);

        ChannelPanel& manualPanel = *w->Panel(1);
        manualPanel.Redraw();
        for (int x = 0; x < MeterImages::kWidth; ++x)
            QVERIFY(manualPanel.MeterImage().pixel(x, 8) != red);
    }

    void statusLineTextAndColour_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("idle") << 0 << "Status: Idle" << QColor(0, 0, 0);
        QTest::newRow("recording") << 1 << "Status: Recording" << QColor(255, 0, 0);
        QTest::newRow("listening") << 2 << "Status: Listen..." << QColor(0, 128, 0);
        QTest::newRow("waiting") << 3 << "Status: Waiting for device" << QColor(192, 96, 0);
        QTest::newRow("no audio") << 4 << "Status: No audio" << QColor(192, 96, 0);
    }

    void statusLineTextAndColour()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        auto w = startWindow({0});
        ChannelPanel& panel = *w->Panel(0);
        panel.SetStatus(static_cast<common::ChannelStatus>(status));
        QCOMPARE(panel.StatusLabel()->text(), text);
        QCOMPARE(panel.StatusLabel()->palette().color(QPalette::WindowText), colour);
    }

    // The panel shows how long its file has been recording, from each "Recording" (a start
    // or a split), in the clock's own time; nothing while no file records.
    void fileTimeCountsEachFileFromItsStart()
    {
        platform::ManualClock& clock = manualClock_;
        auto w = startWindow({0}, 10, &clock);
        ChannelPanel& panel = *w->Panel(0);
        QLabel* time = panel.FileTimeLabel();
        QVERIFY(time->isHidden());
        panel.SetStatus(common::ChannelStatus::Recording);
        QVERIFY(!time->isHidden());
        QCOMPARE(time->text(), QString("0:00"));
        clock.AdvanceMs(65'400);
        panel.Redraw();
        QCOMPARE(time->text(), QString("1:05"));
        clock.AdvanceMs(3'600'000);
        panel.Redraw();
        QCOMPARE(time->text(), QString("1:01:05"));
        panel.SetStatus(common::ChannelStatus::Recording); // a split: the new file counts from 0
        QCOMPARE(time->text(), QString("0:00"));
        panel.SetStatus(common::ChannelStatus::Listening);
        QVERIFY(time->isHidden());
    }

    // A device that delivers nothing for a while leaves the file open: its time goes on through
    // "No audio" and after it, and only a new file counts from 0 again.
    void fileTimeGoesOnThroughNoAudio()
    {
        platform::ManualClock& clock = manualClock_;
        auto w = startWindow({0}, 10, &clock);
        ChannelPanel& panel = *w->Panel(0);
        QLabel* time = panel.FileTimeLabel();
        panel.SetStatus(common::ChannelStatus::Recording);
        clock.AdvanceMs(10'000);
        panel.SetStatus(common::ChannelStatus::NoAudio);
        clock.AdvanceMs(20'000);
        panel.Redraw();
        QCOMPARE(time->text(), QString("0:30"));
        panel.SetStatus(common::ChannelStatus::Recording);
        panel.Redraw();
        QCOMPARE(time->text(), QString("0:30"));
        panel.SetStatus(common::ChannelStatus::Recording); // a split
        QCOMPARE(time->text(), QString("0:00"));
    }

    // Whatever moves the switch (a click, or an accessibility tool's Toggle, which only
    // toggles) switches the channel, and the switch then shows the channel's real state.
    void switchStartsAndStopsTheChannel_data()
    {
        QTest::addColumn<bool>("byToggle");
        QTest::newRow("click") << false;
        QTest::newRow("toggle") << true;
    }

    void switchStartsAndStopsTheChannel()
    {
        QFETCH(bool, byToggle);
        auto w = startWindow({0});
        ChannelPanel& panel = *w->Panel(0);
        auto* button = panel.findChild<QToolButton*>();
        QVERIFY(button);
        QCOMPARE(panel.StatusLabel()->text(), QString("Status: Idle"));
        byToggle ? button->toggle() : button->click();
        QVERIFY(w->Recorder()->ChannelStateOf(0).switchedOn);
        QVERIFY(panel.ButtonDown());
        byToggle ? button->toggle() : button->click();
        QVERIFY(!w->Recorder()->ChannelStateOf(0).switchedOn);
        QVERIFY(!panel.ButtonDown());
    }

    void aSwitchMovedBehindThePanelsBackIsPutRightAtTheNextRedraw()
    {
        auto w = startWindow({0});
        ChannelPanel& panel = *w->Panel(0);
        w->Recorder()->StartChannel(0);
        QVERIFY(!panel.ButtonDown());
        panel.Redraw();
        QVERIFY(panel.ButtonDown());
    }

    void startAllLeavesRunningChannelsAloneAndStopAllStopsEveryOne()
    {
        auto w = startWindow({0, 0});
        w->Recorder()->StartChannel(0);
        w->StartAllAction()->trigger();
        QVERIFY(w->Recorder()->ChannelStateOf(0).switchedOn);
        QVERIFY(w->Recorder()->ChannelStateOf(1).switchedOn);
        QVERIFY(w->Panel(0)->ButtonDown());
        QVERIFY(w->Panel(1)->ButtonDown());
        QCoreApplication::processEvents();
        const QString log = w->LogPane()->toPlainText();
        QCOMPARE(log.count("VOX Activated for: A"), 1);
        QCOMPARE(log.count("VOX Activated for: B"), 1);
        // The statuses posted by the channels reach the panels.
        QCOMPARE(w->Panel(0)->StatusLabel()->text(), QString("Status: Listen..."));

        // Stop All asks first, naming how many record; Cancel leaves them recording.
        {
            test::AnswerQuestion cancel("Cancel");
            w->StopAllAction()->trigger();
            QTRY_VERIFY(!cancel.Asked().isEmpty());
            QVERIFY2(cancel.Asked().startsWith("Stop all 2 recording channels?\nA\nB"), qPrintable(cancel.Asked()));
            QVERIFY(w->Recorder()->ChannelStateOf(0).switchedOn);
            QVERIFY(w->Recorder()->ChannelStateOf(1).switchedOn);
        }
        test::AnswerQuestion stop("&Stop All");
        w->StopAllAction()->trigger();
        QTRY_VERIFY(!stop.Asked().isEmpty());
        QVERIFY(!w->Recorder()->ChannelStateOf(0).switchedOn);
        QVERIFY(!w->Recorder()->ChannelStateOf(1).switchedOn);
        QVERIFY(!w->Panel(0)->ButtonDown());
        QCoreApplication::processEvents();
        QCOMPARE(w->Panel(1)->StatusLabel()->text(), QString("Status: Idle"));
    }
};

QTEST_MAIN(ChannelPanelTest)
#include "ChannelPanelTest.moc"
