#pragma once
#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

namespace orva::system {
class RecordingSystem;
}

namespace orva::config::ui {

class ArchiveSettingsPage;
class ChoiceList;
class NumberField;
class PanelSnapshot;
class RowList;
class WebSettingsPage;
class ChannelDialog;
class CodecChooserDialog;
class Mp3OptionsDialog;
class OpusOptionsDialog;
class FlacOptionsDialog;
class NamingRulesDialog;

// The control panel ("Settings"): the program-wide settings and the channel list. Most
// controls act at once, on the settings and on the running recorder through its commands;
// the auto-delete days, the free space, the splitter overlap, the sample rate, the archive and
// "Start recording immediately on startup" wait for OK. Cancel (or Escape, or the close
// button) puts back whatever acted at once (PanelSnapshot), so the recorder and config.xml are
// as they were when the panel opened; only a channel removal, which says so, stays. Every
// opening shows the settings in force.
class ControlPanel final : public QDialog {
    Q_OBJECT
public:
    enum Page { General, Channels, Recording, About, Archive };
    // What the password guard answers when the panel is asked for from the menu.
    enum class Access { Denied, Unguarded, Granted };
    using Guard = std::function<Access()>;

    // mainWindow: the window that "Always stay on top" acts on; arrangePanels re-arranges
    // its channel panels after a change of columns.
    ControlPanel(system::RecordingSystem& recorder, QWidget* mainWindow, std::function<void()> arrangePanels);
    ~ControlPanel() override;

    // Where the password check plugs in. Without one the panel opens modally; after a
    // granted password it opens without being modal.
    void SetGuard(Guard guard) { guard_ = std::move(guard); }

    // "Control Panel...": behind the guard, on the General page.
    void ShowControlPanel();
    // "About": the About page, not modal, without the guard.
    void ShowAbout();
    // A panel's "Options": the channel's line chosen and its properties opened.
    void EditChannel(int index);

    void ShowPage(Page page);
    Page CurrentPage() const;
    QString TitleLine() const;
    // The channel list from the settings (it follows every change made anywhere).
    void RefreshChannels();
    QString FormatLabel() const;

    QTreeWidget* Tree() const { return tree_; }
    RowList* ChannelList() const { return channels_; }
    ChannelDialog* ChannelForm() const { return channelForm_; }
    Mp3OptionsDialog* Mp3Options() const { return mp3_; }
    CodecChooserDialog* CodecChooser() const { return chooser_; }
    OpusOptionsDialog* OpusOptions() const { return opus_; }
    FlacOptionsDialog* FlacOptions() const { return flac_; }
    ChoiceList* SampleRates() const { return rates_; }
    ChoiceList* Codecs() const { return codecs_; }
    ChoiceList* ColumnsList() const { return columns_; }
    NumberField* Days() const { return days_; }
    NumberField* MinFree() const { return minFree_; }
    NumberField* Overlap() const { return overlap_; }
    QCheckBox* StayOnTop() const { return stayOnTop_; }
    QCheckBox* StartRecording() const { return startRecording_; }
    ArchiveSettingsPage* ArchivePage() const { return archive_; }

public slots:
    void applyAndClose();
    void addChannel();
    void removeChannel();
    void editChannel();
    void chooseCodec();
    void browseForOutputFolder();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeGeneralPage();
    QWidget* makeChannelsPage();
    QWidget* makeRecordingPage();
    QWidget* makeAboutPage();
    void fillFromSettings();
    void showChosenPage();
    void updateButtons();
    void updateformatstring();
    void setAutostart(bool on);
    void setStayOnTop(bool on);
    void showHelp();
    void showWithModality(bool modal);
    void beginSession();
    void undoSession();
    // The rate chosen on the Recording page, applied when it differs from the one in force;
    // false when the recorder refused it.
    bool applySampleRate();
    QString helpTopic() const;

    system::RecordingSystem& recorder_;
    QWidget* mainWindow_;
    std::function<void()> arrangePanels_;
    Guard guard_;
    bool pageChanged_ = false;

    QTreeWidget* tree_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* outputPath_ = nullptr;
    QCheckBox* runAtLogin_ = nullptr;
    QCheckBox* startRecording_ = nullptr;
    QCheckBox* agc_ = nullptr;
    QCheckBox* stayOnTop_ = nullptr;
    NumberField* days_ = nullptr;
    NumberField* minFree_ = nullptr;
    ChoiceList* columns_ = nullptr;
    RowList* channels_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* properties_ = nullptr;
    ChoiceList* rates_ = nullptr;
    ChoiceList* split_ = nullptr;
    NumberField* overlap_ = nullptr;
    QCheckBox* timeAlign_ = nullptr;
    QLabel* mask_ = nullptr;
    ChoiceList* codecs_ = nullptr;
    QLabel* format_ = nullptr;

    ChannelDialog* channelForm_ = nullptr;
    Mp3OptionsDialog* mp3_ = nullptr;
    CodecChooserDialog* chooser_ = nullptr;
    OpusOptionsDialog* opus_ = nullptr;
    FlacOptionsDialog* flac_ = nullptr;
    NamingRulesDialog* naming_ = nullptr;
    ArchiveSettingsPage* archive_ = nullptr;
    WebSettingsPage* web_ = nullptr;
    // From the opening to OK or Cancel: what Cancel puts back.
    std::unique_ptr<PanelSnapshot> snapshot_;
    bool runAtLoginWas_ = false;
};

} // namespace orva::config::ui
