/*
 * Chooses a wave format block in two linked lists. Prepare asks the codec layer for every format
 * convertible from PCM at the sample rate and lists each format tag once in tagOfRow_. showTag
 * fills the attributes list for one tag, with formatOfAttribute_ mapping its rows back to
 * formats_. choose copies the picked block into chosen_, and accept refuses a block the codec
 * layer cannot convert to.
 */
#include "config/ui/CodecChooserDialog.h"

#include "common/ui/OkCancelRow.h"
#include "compress/CodecLayer.h"
#include "common/ui/FieldCaption.h"
#include "config/ui/ChoiceList.h"
#include "shell/ui/HelpTopic.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orva::config::ui {

namespace {

// Describes 16-bit mono PCM at two bytes a sample, so at 44100 Hz avgBytesPerSec is 88200.
WaveFormatEx PcmSource(int sampleRate)
{
    WaveFormatEx s;
    s.formatTag = 1;
    s.channels = 1;
    s.bitsPerSample = 16;
    s.blockAlign = 2;
    s.samplesPerSec = static_cast<std::uint32_t>(sampleRate);
    s.avgBytesPerSec = static_cast<std::uint32_t>(sampleRate) * 2;
    s.cbSize = 0;
    return s;
}

// Two blocks name the same format when their heads and the codec data the head counts agree;
// bytes past that are leftovers of earlier choices.
bool SameFormat(const FormatBlock& a, const FormatBlock& b)
{
    const WaveFormatEx fa = ReadWaveFormat(a.data());
    // Counts only a's extra bytes, capped at the block size; with cbSize 2, the head plus 2 bytes
    // are compared.
    const size_t used = std::min(kFormatSize, kWaveFormatSize + fa.cbSize);
    return std::equal(a.begin(), a.begin() + used, b.begin());
}

} // namespace

CodecChooserDialog::CodecChooserDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Choose format...");
    shell::ui::AddHelpKey(this, "mp3options.html");
    setModal(true);
    tags_ = new ChoiceList("Format:", this);
    attributes_ = new ChoiceList("Attributes:", this);
    attributes_->setMinimumWidth(320);
    connect(tags_, &ChoiceList::Chosen, this, &CodecChooserDialog::showTag);
    connect(attributes_, &ChoiceList::Chosen, this, &CodecChooserDialog::choose);

    auto* form = new QFormLayout;
    form->addRow(widgets::Caption("&Format:", tags_), tags_);
    form->addRow(widgets::Caption("&Attributes:", attributes_), attributes_);
    auto* buttons = widgets::MakeOkCancelRow(this, "OK", "Cancel");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

CodecChooserDialog::~CodecChooserDialog() = default;

void CodecChooserDialog::Prepare(int sampleRate, const FormatBlock& current)
{
    sampleRate_ = sampleRate;
    chosen_ = current;
    formats_ = compress::CodecLayer::ConvertibleFormats(PcmSource(sampleRate));
    tagOfRow_.clear();
    QStringList names;
    for (const compress::CodecFormat& f : formats_) {
        const std::uint16_t tag = ReadWaveFormat(f.Block.data()).formatTag;
        // Keeps a tag's first appearance, so tags stay in the codec layer's order and each is
        // named by its first format.
        if (std::find(tagOfRow_.begin(), tagOfRow_.end(), tag) == tagOfRow_.end()) {
            tagOfRow_.push_back(tag);
            names << QString::fromStdString(f.TagName);
        }
    }
    tags_->SetItems(names);
    const std::uint16_t currentTag = ReadWaveFormat(current.data()).formatTag;
    auto tagRow = std::find(tagOfRow_.begin(), tagOfRow_.end(), currentTag);
    // A current tag that is not in the list falls back to the first tag.
    const int row = tagRow == tagOfRow_.end() ? 0 : static_cast<int>(tagRow - tagOfRow_.begin());
    tags_->SetChoice(tagOfRow_.empty() ? -1 : row);
    // With no convertible format nothing is chosen, and chosen_ stays the given block.
    if (tagOfRow_.empty())
        return;
    // showTag picks the tag's first attributes row and copies its block into chosen_; the loop
    // below puts the given block back when one of the rows matches it.
    showTag(row);
    for (size_t i = 0; i < formatOfAttribute_.size(); ++i)
        if (SameFormat(formats_[formatOfAttribute_[i]].Block, current)) {
            attributes_->SetChoice(static_cast<int>(i));
            chosen_ = current;
        }
}

void CodecChooserDialog::showTag(int tagRow)
{
    formatOfAttribute_.clear();
    QStringList lines;
    if (tagRow >= 0 && tagRow < static_cast<int>(tagOfRow_.size()))
        for (size_t i = 0; i < formats_.size(); ++i)
            if (ReadWaveFormat(formats_[i].Block.data()).formatTag == tagOfRow_[tagRow]) {
                formatOfAttribute_.push_back(static_cast<int>(i));
                lines << QString::fromStdString(formats_[i].Description);
            }
    attributes_->SetItems(lines);
    // SetChoice runs no handler, so choose is called directly.
    attributes_->SetChoice(lines.isEmpty() ? -1 : 0);
    choose(lines.isEmpty() ? -1 : 0);
}

void CodecChooserDialog::choose(int attributeRow)
{
    if (attributeRow >= 0 && attributeRow < static_cast<int>(formatOfAttribute_.size()))
        chosen_ = formats_[formatOfAttribute_[attributeRow]].Block;
}

bool CodecChooserDialog::Convertible(int sampleRate, const FormatBlock& block)
{
    return compress::CodecLayer::CanConvert(PcmSource(sampleRate), block);
}

void CodecChooserDialog::accept()
{
    // The check runs on OK, so a block kept from Prepare is checked too.
    if (!Convertible(sampleRate_, chosen_)) {
        QMessageBox::warning(this, "ORVA", kNotRealTime, QMessageBox::Ok);
        return;
    }
    QDialog::accept();
}

} // namespace orva::config::ui
