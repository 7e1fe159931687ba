#pragma once
#include "config/Config.h"

#include <QDialog>

#include <vector>

namespace orva::compress {
struct CodecFormat;
}

namespace orva::config::ui {

class ChoiceList;

// "Choose format...": every format a 16-bit mono PCM recording at the current sample rate can
// be converted to, by format tag ("Format:") and by its attributes line ("Attributes:"), as
// the codec layer describes them. OK keeps a format only when a conversion to it can be
// opened; otherwise it warns and the chooser stays open.
class CodecChooserDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kNotRealTime = "This format not support real-time compression!";

    explicit CodecChooserDialog(QWidget* parent = nullptr);
    ~CodecChooserDialog() override;

    // Lists the formats for PCM at sampleRate and chooses the one equal to current (or the
    // first of its tag, or the first of all).
    void Prepare(int sampleRate, const FormatBlock& current);
    // The chosen format block; the block Prepare was given until something else is chosen.
    const FormatBlock& Chosen() const { return chosen_; }

    ChoiceList* Tags() const { return tags_; }
    ChoiceList* Attributes() const { return attributes_; }

    // Whether a recording at sampleRate can be converted to block: the check OK makes.
    static bool Convertible(int sampleRate, const FormatBlock& block);

public slots:
    void accept() override;

private:
    void showTag(int tagRow);
    void choose(int attributeRow);

    ChoiceList* tags_ = nullptr;
    ChoiceList* attributes_ = nullptr;
    std::vector<compress::CodecFormat> formats_;
    std::vector<std::uint16_t> tagOfRow_;
    std::vector<int> formatOfAttribute_;
    FormatBlock chosen_{};
    int sampleRate_ = 44100;
};

} // namespace orva::config::ui
