#include "config/ui/Mp3OptionsDialog.h"

#include "common/ui/OkCancelRow.h"
#include "common/ui/FieldCaption.h"
#include "config/ui/ChoiceList.h"
#include "shell/ui/HelpTopic.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orva::config::ui {

using widgets::Caption;

Mp3OptionsDialog::Mp3OptionsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("MP3 Compression");
    shell::ui::AddHelpKey(this, "mp3options.html");
    setModal(true);
    auto* heading = new QLabel("Select compression options\nfor MP3 codec", this);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);

    crc_ = new QCheckBox("Error Protection using CRC", this);
    auto* buttons = widgets::MakeOkCancelRow(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(makeOptions());
    layout->addWidget(crc_);
    layout->addLayout(buttons);
}

QWidget* Mp3OptionsDialog::makeOptions()
{
    auto* group = new QGroupBox("  Options  ", this);
    mode_ = new ChoiceList("MP3 Compression Mode:", group);
    mode_->SetItems({"Constant Bitrate (CBR)", "Variable Bitrate (VBR)", "Avarage Bitrate (ABR)"});
    pages_ = new QStackedWidget(group);
    pages_->addWidget(makePage({{Cbr, "&Bitrate (Kb/s):"}}, false));
    pages_->addWidget(makePage({{VbrMin, "M&inimum Bitrate (Kb/s):"}, {VbrMax, "Ma&ximum Bitrate (Kb/s):"}}, true));
    pages_->addWidget(makePage({{AbrMin, "M&inimum Bitrate (Kb/s):"},
                                {AbrTarget, "&Targeted Bitrate (Kb/s):"},
                                {AbrMax, "Ma&ximum Bitrate (Kb/s):"}},
                               false));
    connect(mode_, &ChoiceList::Chosen, pages_, &QStackedWidget::setCurrentIndex);
    auto* layout = new QFormLayout(group);
    layout->addRow(Caption("MP3 Compression &Mode:", mode_), mode_);
    layout->addRow(pages_);
    return group;
}

QWidget* Mp3OptionsDialog::makePage(std::initializer_list<std::pair<BitrateList, const char*>> lists, bool quality)
{
    auto* page = new QWidget(this);
    auto* layout = new QFormLayout(page);
    for (const auto& [which, caption] : lists) {
        // The list's name is its caption without the mnemonic's mark.
        lists_[which] = new ChoiceList(QString(caption).remove('&'), page);
        layout->addRow(Caption(caption, lists_[which]), lists_[which]);
    }
    if (quality) {
        quality_ = new QSlider(Qt::Horizontal, page);
        quality_->setRange(0, 8);
        quality_->setTickPosition(QSlider::TicksBelow);
        quality_->setAccessibleName("Quality:");
        layout->addRow(Caption("&Quality:", quality_), quality_);
    }
    return page;
}

void Mp3OptionsDialog::Prepare(const SettingsRecord& c)
{
    QStringList rates;
    const int sampleRate = SampleRateFromIndex(c.SamplingRate);
    const int size = BitrateListSizeAtRate(sampleRate);
    for (int i = 0; i < size; ++i)
        rates << QString::number(BitrateFromIndexAtRate(i, sampleRate));
    for (ChoiceList* list : lists_) {
        list->SetItems(rates);
        list->SetChoice(0);
    }
    const int mode = ClampIndex(c.Mode, 3);
    mode_->SetChoice(mode);
    pages_->setCurrentIndex(mode);
    switch (mode) {
    case 0: selectStored(Cbr, c.Bitrate); break;
    case 1:
        selectStored(VbrMin, c.Bitrate);
        selectStored(VbrMax, c.VBRMax);
        quality_->setValue(std::clamp<int>(c.VBRQuality, 0, 8));
        break;
    default:
        selectStored(AbrMin, c.Bitrate);
        selectStored(AbrMax, c.VBRMax);
        selectStored(AbrTarget, c.AvgBitrate);
        break;
    }
    crc_->setChecked(c.CRC);
}

// A stored index can lie beyond the list of a lower sample rate (only Mode and Bitrate are
// reset when the rate changes); it takes the nearest end rather than leaving no choice,
// which would come back as -1.
void Mp3OptionsDialog::selectStored(BitrateList which, int index)
{
    lists_[which]->SetChoice(ClampIndex(index, lists_[which]->count()));
}

namespace {
int Chosen(const ChoiceList* list)
{
    return std::max(list->Choice(), 0);
}
} // namespace

Mp3Choice Mp3OptionsDialog::Result(const SettingsRecord& c) const
{
    Mp3Choice r{c.Mode, c.Bitrate, c.VBRMax, c.AvgBitrate, c.VBRQuality, c.CRC};
    r.Mode = std::max(mode_->Choice(), 0);
    r.CRC = crc_->isChecked();
    // The lists run from the highest bitrate down, so a minimum must have an index at or
    // above the maximum's; a pair given the other way round is taken as meant, swapped,
    // and an ABR target is kept between them, so the encoder never gets bounds that exclude
    // every bitrate.
    auto ordered = [](int minimum, int maximum) {
        return std::pair{std::max(minimum, maximum), std::min(minimum, maximum)};
    };
    switch (r.Mode) {
    case 0: r.Bitrate = Chosen(lists_[Cbr]); break;
    case 1:
        std::tie(r.Bitrate, r.VBRMax) = ordered(Chosen(lists_[VbrMin]), Chosen(lists_[VbrMax]));
        r.VBRQuality = quality_->value();
        break;
    default:
        std::tie(r.Bitrate, r.VBRMax) = ordered(Chosen(lists_[AbrMin]), Chosen(lists_[AbrMax]));
        r.AvgBitrate = std::clamp(Chosen(lists_[AbrTarget]), r.VBRMax, r.Bitrate);
        break;
    }
    return r;
}

} // namespace orva::config::ui
