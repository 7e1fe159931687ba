/*
 * Tests the settings windows in two ways. Mp3OptionsDialog, CodecChooserDialog,
 * ChannelEntryProblem and RecordingSystem::FolderProblem are checked on their own over a
 * SettingsRecord reset to defaults before each test. The last three tests start a whole
 * RecorderApplication with its MainWindow on VirtualSoundServices, with ORVA_BASE_DIR pointing at
 * a TempDir. They drive the ControlPanel and ChannelDialog and read the results back from the
 * recorder's settings, the channel panels and the log pane. Each of them keeps the program and
 * window in an inner block, so both are destroyed before the variable is unset.
 */
#include "compress/Mp3Settings.h"
#include "config/ChannelEntryCheck.h"
#include "config/Config.h"
#include "config/OutputFormat.h"
#include "config/ui/ChoiceList.h"
#include "config/ui/NumberField.h"
#include "config/ui/RowList.h"
#include "config/ui/ChannelDialog.h"
#include "config/ui/CodecChooserDialog.h"
#include "config/ui/Mp3OptionsDialog.h"
#include "config/ui/ControlPanel.h"
#include "compress/FormatTagDetails.h"
#include "platform/SystemClock.h"
#include "platform/sound/VirtualSoundServices.h"
#include "shell/ui/ChannelPanel.h"
#include "shell/RecorderApplication.h"
#include "shell/ui/MainWindow.h"
#include "support/TempDir.h"
#include "support/ui/AnswerQuestion.h"
#include "system/RecordingSystem.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>
#include <QSlider>
#include <QStackedWidget>
#include <QtTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace cfg = orva::config;
using orva::config::ui::CodecChooserDialog;
using orva::config::ui::ControlPanel;
using orva::config::ui::Mp3OptionsDialog;
using orva::system::RecordingSystem;

// The settings windows' own logic: the MP3 lists and their corrections, the checks a channel
// entry passes, the folder check, and the control panel acting on a running recorder over
// the virtual sound layer.
class SettingsWindowsTest : public QObject {
    Q_OBJECT
private:
    // Collects a combo box's entry texts in order, so whole lists can be compared at once.
    static QStringList Items(const QComboBox* list)
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        return items;
    }

    // A channel entry with only name and folder set, everything else as ChannelEntry leaves it.
    static cfg::ChannelEntry Entry(const std::string& name, const std::string& folder = "/rec")
    {
        cfg::ChannelEntry e;
        e.Name = name;
        e.Folder = folder;
        return e;
    }

    // Held by pointer so init can put a fresh record in place for every test.
    std::unique_ptr<cfg::SettingsRecord> settings_;

private slots:
    void init()
    {
        settings_ = std::make_unique<cfg::SettingsRecord>();
        cfg::SetDefaults(*settings_);
    }

    void mp3DefaultsOpenOnCbr128WithCrc()
    {
        Mp3OptionsDialog w;
        w.Prepare(*settings_);
        // Mode 0 opens the first page, whose CBR list shows the default 128.
        QCOMPARE(w.ModeList()->Choice(), 0);
        QCOMPARE(w.Pages()->currentIndex(), 0);
        QCOMPARE(w.List(Mp3OptionsDialog::Cbr)->currentText(), QString("128"));
        QVERIFY(w.Crc()->isChecked());
        // Only the stored mode's lists are set; another mode's page starts at the first entry.
        QCOMPARE(w.List(Mp3OptionsDialog::VbrMin)->currentText(), QString("320"));
    }

    void mp3ListsFollowTheSampleRate()
    {
        settings_->SamplingRate = 0; // 8000 Hz
        Mp3OptionsDialog w;
        w.Prepare(*settings_);
        // At 8000 Hz every bitrate list holds these twelve entries, highest first, so index 0 is
        // 128 and index 11 is 8.
        const QStringList expected = {"128", "112", "96", "80", "64", "56", "48", "40", "32", "24", "16", "8"};
        // kLists is the number of bitrate lists, and each one is compared in full.
        for (int list = 0; list < Mp3OptionsDialog::kLists; ++list)
            QCOMPARE(Items(w.List(static_cast<Mp3OptionsDialog::BitrateList>(list))), expected);
    }

    // A VBRMax kept from a higher rate lies beyond the 12 entries at 8000 Hz: the list takes
    // its last entry instead of none, and OK never gives -1.
    void storedIndexBeyondTheListTakesTheNearestEnd()
    {
        // Index 13 would be the fourteenth entry, past the twelve at 8000 Hz. Mode 1 makes Bitrate
        // and VBRMax the stored indexes in use.
        settings_->SamplingRate = 0;
        settings_->Mode = 1;
        settings_->Bitrate = 13;
        settings_->VBRMax = 13;
        Mp3OptionsDialog w;
        w.Prepare(*settings_);
        // The last index, 11, is chosen rather than leaving the list with no selection.
        QCOMPARE(w.List(Mp3OptionsDialog::VbrMax)->Choice(), 11);
        const orva::config::ui::Mp3Choice r = w.Result(*settings_);
        // Result reads the corrected choices, so both indexes come back as 11.
        QCOMPARE(r.Bitrate, 11);
        QCOMPARE(r.VBRMax, 11);
    }

    // A minimum chosen above the maximum is taken the way round it was meant; an ABR target
    // outside the pair is pulled between them.
    void minimumAboveMaximumIsSwapped_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("bitrate");
        QTest::addColumn<int>("vbrMax");
        QTest::addColumn<int>("avg");
        // The lists run from high to low bitrate, so a minimum at index 9 and a maximum at index 2
        // are already in order. Bitrate holds the minimum's index and VBRMax the maximum's, and in
        // VBR mode the average stays at 5.
        QTest::newRow("VBR in order") << 1 << 9 << 2 << 0 << 9 << 2 << 5;
        QTest::newRow("VBR swapped") << 1 << 2 << 9 << 0 << 9 << 2 << 5;
        // In ABR mode, indexes 3 and 8 are swapped to 8 and 3. A target at index 0 lies above
        // both, so it is pulled to 3, the higher end; index 12 lies below, so it is pulled to 8.
        QTest::newRow("ABR swapped, target above") << 2 << 3 << 8 << 0 << 8 << 3 << 3;
        QTest::newRow("ABR target below") << 2 << 8 << 3 << 12 << 8 << 3 << 8;
        QTest::newRow("ABR target between") << 2 << 8 << 3 << 5 << 8 << 3 << 5;
    }
    void minimumAboveMaximumIsSwapped()
    {
        QFETCH(int, mode);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, target);
        Mp3OptionsDialog w;
        w.Prepare(*settings_);
        // The mode index switches the page whose lists Result reads.
        w.ModeList()->setCurrentIndex(mode);
        const bool vbr = mode == 1;
        w.List(vbr ? Mp3OptionsDialog::VbrMin : Mp3OptionsDialog::AbrMin)->setCurrentIndex(minimum);
        w.List(vbr ? Mp3OptionsDialog::VbrMax : Mp3OptionsDialog::AbrMax)->setCurrentIndex(maximum);
        // The target is set in every row, and the VBR rows expect it to have no effect.
        w.List(Mp3OptionsDialog::AbrTarget)->setCurrentIndex(target);
        const orva::config::ui::Mp3Choice r = w.Result(*settings_);
        QCOMPARE(r.Mode, mode);
        QTEST(r.Bitrate, "bitrate");
        QTEST(r.VBRMax, "vbrMax");
        QTEST(r.AvgBitrate, "avg");
    }

    void channelEntryChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("refusal"); // the start of the message; empty: accepted
        QTest::newRow("blanks only") << "   "
                                     << "/rec" << 2 << "Please enter channel name";
        QTest::newRow("case of ASCII letters") << "DESK"
                                               << "/rec" << 2 << "Channel with the same name";
        // Index 0 is the entry being edited, so its own name does not clash with itself.
        QTest::newRow("the edited channel itself") << "desk"
                                                   << "/rec" << 0 << "";
        QTest::newRow("leading blanks kept") << "  Hall"
                                             << "/rec" << 2 << "";
        // Only ASCII letters are compared without case. É and é count as different, so there is no
        // clash with the stored étage.
        QTest::newRow("non-ASCII case differs") << QString::fromUtf8("ÉTAGE") << "/rec" << 2 << "";
        QTest::newRow("dot") << "."
                             << "/rec" << 2 << "The channel name \".\" gives no usable file name";
        QTest::newRow("dot dot") << ".."
                                 << "/rec" << 2 << "The channel name \"..\" gives no usable file name";
        QTest::newRow("control character") << "a\tb"
                                           << "/rec" << 2 << "The channel name may not contain";
        // With the mask %name%, a:b is refused against the stored a/b in /rec, so both give the
        // same file name there. The trailing slash in /rec/ still matches /rec.
        QTest::newRow("same file name, same folder") << "a:b"
                                                     << "/rec/" << 2 << "The channel a/b writes files";
        QTest::newRow("same file name, other folder") << "a:b"
                                                      << "/other" << 2 << "";
    }
    void channelEntryChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(int, index);
        QFETCH(QString, refusal);
        // The mask is only the name, so a file-name clash depends on the channel names alone.
        settings_->Mask = std::string("%name%");
        settings_->Number = 2;
        settings_->Channels[0] = Entry("desk");
        settings_->Channels[1] = Entry("a/b");
        settings_->Channels[2] = Entry("ÈTAGE-lower-would-clash-only-by-non-ascii-case");
        // The stored third name is replaced with the lower-case étage, which the non-ASCII row is
        // compared against.
        settings_->Channels[2].Name = "étage";
        settings_->Number = 3;
        // The row index 2 is passed as 3, one past the three stored entries, so every stored name
        // can clash. Index 0 edits the first channel.
        const QString problem = QString::fromStdString(cfg::ChannelEntryProblem(
            *settings_, Entry(name.toStdString(), folder.toStdString()), index == 2 ? 3 : index));
        // An empty refusal means the entry must pass; otherwise only the start of the message is
        // compared.
        if (refusal.isEmpty())
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        else
            QVERIFY2(problem.startsWith(refusal), qPrintable(problem));
    }

    void aFolderThatCannotBeMadeIsRefusedWhenChosen()
    {
        orva::test::TempDir dir;
        const std::string file = dir.path() + "/plain-file";
        // A plain file, so no folder below it can be made, and the file itself is no folder.
        std::ofstream(file) << "x";
        QVERIFY(!RecordingSystem::FolderProblem(file + "/recordings").empty());
        QVERIFY(!RecordingSystem::FolderProblem(file).empty());
        // An empty folder name is refused too.
        QVERIFY(RecordingSystem::FolderProblem("").size() > 0);
        const std::string fresh = dir.path() + "/new/deeper";
        // A folder two levels deep that does not exist yet is made and accepted.
        QCOMPARE(RecordingSystem::FolderProblem(fresh), std::string());
        QVERIFY(std::filesystem::is_directory(fresh));
        QVERIFY(std::filesystem::is_empty(fresh)); // the probe file is gone again
    }

    void codecChooserOffersImaAdpcmAndKeepsTheChoice()
    {
        CodecChooserDialog w;
        // Prepared for 8000 Hz with that rate's default format, the chooser starts on PCM.
        w.Prepare(8000, cfg::DefaultFormat(8000));
        QCOMPARE(w.Tags()->currentText(), QString("PCM"));
        const int ima = Items(w.Tags()).indexOf("IMA ADPCM");
        // On failure the message lists every tag offered.
        QVERIFY2(ima >= 0, qPrintable(Items(w.Tags()).join(", ")));
        w.Tags()->setCurrentIndex(ima);
        // Choosing the tag fills the attribute list for it.
        QVERIFY(w.Attributes()->count() > 0);
        // The chosen block carries the IMA ADPCM tag and must be convertible at 8000 Hz.
        QCOMPARE(cfg::ReadWaveFormat(w.Chosen().data()).formatTag, orva::compress::kTagImaAdpcm);
        QVERIFY(CodecChooserDialog::Convertible(8000, w.Chosen()));
        // Shown again with that format, the chooser comes back to it.
        const cfg::FormatBlock chosen = w.Chosen();
        CodecChooserDialog again;
        again.Prepare(8000, chosen);
        QCOMPARE(again.Tags()->currentText(), QString("IMA ADPCM"));
        // The new chooser selects the same tag and gives back the identical block.
        QCOMPARE(again.Chosen(), chosen);
    }

    // The control panel over a started recorder with three channels on two virtual inputs.
    void controlPanelActsOnTheRunningRecorder()
    {
        orva::test::TempDir dir;
        ::setenv("ORVA_BASE_DIR", dir.path().c_str(), 1);
        const orva::platform::SystemClock clock;
        // The recorder runs on the real clock with two named virtual capture devices.
        orva::platform::VirtualSoundServices sound{clock};
        sound.AddCaptureDevice("Input A");
        sound.AddCaptureDevice("Input B");
        {
            // The program and window live in this block so they are destroyed before ORVA_BASE_DIR
            // is unset.
            orva::shell::RecorderApplication program(clock, &sound);
            orva::shell::ui::MainWindow w(program);
            program.Start();
            w.CreateWindows();
            // Runs the events posted by Start and CreateWindows before the recorder is used.
            QCoreApplication::sendPostedEvents();
            RecordingSystem& r = *w.Recorder();
            // If the recorder already has channels, all three are added after them; only an empty
            // recorder gets One through ChangeChannel(0).
            for (const char* name : {"One", "Two", "Three"}) {
                cfg::ChannelEntry e = Entry(name, dir.path());
                if (r.ChannelCount() > 0 || std::string(name) != "One")
                    r.AddChannel(e);
                else
                    r.ChangeChannel(0, e);
            }
            // Four channels means one existed before; removing it leaves exactly One, Two and
            // Three.
            if (r.ChannelCount() == 4)
                r.RemoveChannel(0);
            QCOMPARE(r.ChannelCount(), 3);
            ControlPanel* s = w.SettingsForm();
            QVERIFY(s);
            // RefreshChannels reloads the panel's list from the recorder, which then shows the
            // three channels.
            s->RefreshChannels();
            QCOMPARE(s->ChannelList()->count(), 3);

            // The sample rate waits for OK (it reopens every device); then PCM at the new rate,
            // and MP3 bitrates that the new rate's list has too are kept: ABR 112..160, 128.
            QVERIFY(r.SetOutputFormat({cfg::OutputCodec::Mp3, r.Settings().Format}));
            QVERIFY(r.SetMp3Settings(orva::compress::Mp3Settings{2, 4, 7, 5, 5, true}));
            s->SampleRates()->setCurrentIndex(3); // 22050
            // Picking the rate does not apply it, so the stored rate index is still 5.
            QCOMPARE(static_cast<int>(r.Settings().SamplingRate), 5);

            // Fields that wait for OK, clamped as they are read.
            s->Days()->selectAll();
            // 2000 days is beyond the field's bound and is read back as 1095 on OK.
            QTest::keyClicks(s->Days(), "2000");
            s->Overlap()->selectAll();
            // A negative overlap is kept as typed, -7.
            QTest::keyClicks(s->Overlap(), "-7");
            QCOMPARE(s->MinFree()->accessibleName(), QString("Keep free on each recording disk (MB)"));
            // An unset minimum-free field shows the word Default.
            QCOMPARE(s->MinFree()->text(), QString("Default"));
            s->MinFree()->selectAll();
            QTest::keyClicks(s->MinFree(), "750");
            // applyAndClose reads every field. The rate becomes index 3 with a 22050 Hz format,
            // the mode stays ABR with its average shown as 128, days is clamped to 1095, and
            // overlap and minimum free keep -7 and 750.
            s->applyAndClose();
            QCOMPARE(static_cast<int>(r.Settings().SamplingRate), 3);
            QCOMPARE(cfg::ReadWaveFormat(r.Settings().Format.data()).samplesPerSec, 22050u);
            QCOMPARE(static_cast<int>(r.Settings().Mode), 2);
            QCOMPARE(s->FormatLabel(), QString("MP3 Mode: ABR; Average Bitrate: 128 Kb/s; CRC Enabled;"));
            QCOMPARE(static_cast<int>(r.Settings().Days), 1095);
            QCOMPARE(static_cast<int>(r.Settings().Overlap), -7);
            QCOMPARE(static_cast<int>(r.Settings().MinFreeMB), 750);
            s->MinFree()->selectAll();
            // Typing 0 stores 0 as well.
            QTest::keyClicks(s->MinFree(), "0");
            s->applyAndClose();
            QCOMPARE(static_cast<int>(r.Settings().MinFreeMB), 0);

            // Columns act at once on the panel grid.
            QCOMPARE(s->ColumnsList()->itemText(2), QString("Three Columns"));
            // The columns choice acts without OK. Index 2 stores three columns, and the second
            // panel then sits right of the first.
            s->ColumnsList()->setCurrentIndex(2);
            QCOMPARE(static_cast<int>(r.Settings().Columns), 3);
            QVERIFY(w.Panel(1)->x() > w.Panel(0)->x());

            // Removing the first of three leaves the others at 0 and 1, panels and all.
            s->ChannelList()->setCurrentRow(0);
            {
                orva::test::AnswerQuestion keep("Cancel"); // asked first; Cancel keeps the channel
                s->removeChannel();
                QVERIFY2(keep.Asked().startsWith("Remove the channel \"One\"?"), qPrintable(keep.Asked()));
                QCOMPARE(r.ChannelCount(), 3);
            }
            // This time the question is answered with &Remove, so One is removed.
            orva::test::AnswerQuestion remove("&Remove");
            s->removeChannel();
            QCOMPARE(r.ChannelCount(), 2);
            // The log line arrives through the event loop, so QTRY_VERIFY waits for it.
            QTRY_VERIFY(w.LogPane()->toPlainText().contains("Channel removed: One"));
            QCOMPARE(w.PanelCount(), 2);
            // Panels and recorder states move down together: Two is now at 0 and Three at 1.
            QCOMPARE(w.Panel(0)->title(), QString("Two"));
            QCOMPARE(w.Panel(1)->title(), QString("Three"));
            QCOMPARE(r.ChannelStateOf(1).name, std::string("Three"));
            QCOMPARE(s->ChannelList()->count(), 2);
            w.close();
        }
        ::unsetenv("ORVA_BASE_DIR");
    }

    // OK on a switched-on manual channel: the file of the old name ends, one of the new name
    // starts, the panel follows; a clash keeps the dialog open with the channel unchanged.
    void channelDialogEditsTheRunningChannel()
    {
        orva::test::TempDir dir;
        ::setenv("ORVA_BASE_DIR", dir.path().c_str(), 1);
        const orva::platform::SystemClock clock;
        orva::platform::VirtualSoundServices sound{clock};
        sound.AddCaptureDevice("Input A");
        {
            orva::shell::RecorderApplication program(clock, &sound);
            orva::shell::ui::MainWindow w(program);
            program.Start();
            w.CreateWindows();
            QCoreApplication::sendPostedEvents();
            RecordingSystem& r = *w.Recorder();
            QVERIFY(r.ChannelCount() >= 1);
            // Mode 1 makes Desk a manual channel, which StartChannel then switches on.
            cfg::ChannelEntry desk = Entry("Desk", dir.path());
            desk.Mode = 1;
            QVERIFY(r.ChangeChannel(0, desk));
            QVERIFY(r.AddChannel(Entry("Hall", dir.path())));
            QVERIFY(r.StartChannel(0));

            orva::config::ui::ChannelDialog* form = w.SettingsForm()->ChannelForm();
            // Loads channel 0 into the form for editing.
            form->SetEditMode(0);
            form->show();
            QCOMPARE(form->Name()->text(), QString("Desk"));
            form->Name()->setText("Renamed");
            // acceptChannel applies the rename to the running channel. The posted events are sent
            // before the panel and log are checked.
            form->acceptChannel();
            QCoreApplication::sendPostedEvents();
            QVERIFY(!form->isVisible());
            QCOMPARE(r.ChannelStateOf(0).name, std::string("Renamed"));
            QVERIFY(r.ChannelStateOf(0).switchedOn);
            QCOMPARE(w.Panel(0)->title(), QString("Renamed"));
            const QString log = w.LogPane()->toPlainText();
            // The rename ends the file of the old name and starts one of the new name while the
            // channel stays switched on.
            QVERIFY2(log.contains("Record complete: Desk") && log.contains("Record started: Renamed"), qPrintable(log));

            form->SetEditMode(1);
            form->show();
            // This differs only in ASCII case from channel 0's Renamed, so editing channel 1 to it
            // must clash.
            form->Name()->setText("renamed");
            QString refusal;
            // The refusal box is open while acceptChannel runs, so a zero-delay timer reads its
            // title and text and accepts it.
            QTimer::singleShot(0, [&refusal] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                        refusal = box->windowTitle() + "|" + box->text();
                        box->accept();
                    }
            });
            form->acceptChannel();
            QVERIFY(form->isVisible());
            QCOMPARE(refusal, QString("Input error!|Channel with the same name already exists. Please select a "
                                      "different channel name."));
            // Hall keeps its name after the refused edit.
            QCOMPARE(r.ChannelStateOf(1).name, std::string("Hall"));
            form->reject();

            // A panel's "Options" opens that channel's properties (run from the event loop:
            // the edit rebuilds the panels, the clicked one too).
            bool shown = false;
            // After 100 ms the timer checks that the form shows channel 1 in edit mode, then
            // closes the form.
            QTimer::singleShot(100, [&] {
                shown = form->isVisible() && !form->AddMode() && form->Name()->text() == "Hall";
                form->reject();
            });
            // Emitting the panel's OptionsRequested with index 1 asks for Hall's properties.
            emit w.Panel(1)->OptionsRequested(1);
            // Spins the event loop until the timer has run and set shown.
            QTRY_VERIFY(shown);
            // Switches the manual channel off before the window closes.
            r.StopChannel(0);
            w.close();
        }
        ::unsetenv("ORVA_BASE_DIR");
    }

    // The pre-roll field: a new channel's second, the edited channel's value, bounded to five
    // seconds, and what OK gives reaches the settings and the running channel's entry.
    void channelDialogCarriesThePreRoll()
    {
        orva::test::TempDir dir;
        ::setenv("ORVA_BASE_DIR", dir.path().c_str(), 1);
        const orva::platform::SystemClock clock;
        orva::platform::VirtualSoundServices sound{clock};
        sound.AddCaptureDevice("Input A");
        {
            orva::shell::RecorderApplication program(clock, &sound);
            orva::shell::ui::MainWindow w(program);
            program.Start();
            w.CreateWindows();
            QCoreApplication::sendPostedEvents();
            RecordingSystem& r = *w.Recorder();
            cfg::ChannelEntry desk = Entry("Desk", dir.path());
            desk.Mode = 0;
            // Mode 0, where the pre-roll field stays enabled, unlike after Manual is checked
            // below.
            desk.PreRoll = 2500;
            QVERIFY(r.ChangeChannel(0, desk));

            orva::config::ui::ChannelDialog* form = w.SettingsForm()->ChannelForm();
            QCOMPARE(form->PreRoll()->accessibleName(), QString("Pre-roll (ms):"));
            QCOMPARE(form->PreRoll()->value(), 1000); // what a first Add offers
            form->SetEditMode(0);
            form->show();
            // Editing channel 0 loads its stored 2500.
            QCOMPARE(form->PreRoll()->value(), 2500);
            QVERIFY(form->PreRoll()->isEnabled());
            form->PreRoll()->selectAll();
            QTest::keyClicks(form->PreRoll(), "9000");
            // The typed 9000 is held at 5000 when the entry is read.
            QCOMPARE(form->Entry().PreRoll, 5000);
            form->PreRoll()->selectAll();
            QTest::keyClicks(form->PreRoll(), "300");
            // OK stores the 300 in channel 0's settings entry.
            form->acceptChannel();
            QVERIFY(!form->isVisible());
            QCOMPARE(r.Settings().Channels[0].PreRoll, 300);
            form->SetEditMode(0);
            form->show();
            QCOMPARE(form->PreRoll()->value(), 300);
            form->Manual()->setChecked(true);
            // Checking Manual disables the pre-roll field.
            QVERIFY(!form->PreRoll()->isEnabled());
            form->reject();
            w.close();
        }
        ::unsetenv("ORVA_BASE_DIR");
    }
};

QTEST_MAIN(SettingsWindowsTest)
#include "SettingsWindowsTest.moc"
