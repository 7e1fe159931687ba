#pragma once
#include "browser/spectrum/Picture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orva::browser {

class SpectrumFft;

// The player's small animated picture: every timer tick it takes the audio about to be heard,
// analyses it (a 256-point spectrum, a decimated waveform or the peak level per channel),
// draws one of eleven modes into a 127 x 38 picture and blends that with the previous frames,
// so that the picture leaves a fading, drifting trail. Qt-free: the window only shows
// Output().
class SpectrumView {
public:
    enum Mode { vmNone, vmFFT, vmFFT2, vmFFT3, vmFFT4, vmFFT6, vmFFT7, vmWave, vmWave2, vmVU, vmVU2, kModeCount };
    static constexpr int W = 127;
    static constexpr int H = 38;

    SpectrumView();
    ~SpectrumView();
    SpectrumView(const SpectrumView&) = delete;
    SpectrumView& operator=(const SpectrumView&) = delete;

    // Analyses at most one timer interval of the 16-bit PCM at samples (bytes long) and draws
    // one frame. Reads only the bytes handed over.
    void Update(const void* samples, std::uint32_t bytes, int bitsPerSample, int channels, int sampleRate,
                int intervalMs);
    // The pictures back to the background colour.
    void Clear();

    Mode VisualMode() const { return mode_; }
    void SetVisualMode(Mode m);
    // A click on the display: the next mode, after the last one vmNone.
    void NextMode();

    std::uint32_t BackColor() const { return back_; }
    std::uint32_t ForeColor() const { return fore_; }
    void SetBackColor(std::uint32_t c);
    void SetForeColor(std::uint32_t c);

    // What is shown: the blended picture (the work picture when the trail is off).
    const Picture& Output() const { return trail_ ? output_ : work_; }
    const std::array<std::int16_t, 256>& Analysis() const { return analysis_; }
    int Bar(int i) const { return bars_[i]; }
    int Peak(int i) const { return peaks_[i]; }

private:
    void reset();
    void analyseSpectrum(const std::int16_t* s, int frames, int channels);
    void analyseWave(const std::int16_t* s, int frames, int channels);
    void analyseLevels(const std::int16_t* s, int frames, int channels);
    void draw(int& dx, int& dy);
    void drawBands(Picture::Brush brush, Picture::Pen pen, bool all, bool evenHeights);
    void drawFine(int mode);
    void drawWave(bool bars);
    void drawLevels(Picture::Brush brush, Picture::Pen pen);
    int bandValue(int b) const;
    void applyBar(int i, int v);
    // Peak rules: hold frames before falling, fall per frame, markers rounded up to even.
    int applyPeak(int i, int u, int holdLimit, int fall, bool evenMarker);
    void blend();

    std::unique_ptr<SpectrumFft> fft_;
    Mode mode_ = vmFFT2;
    std::uint32_t back_ = 16230240;
    std::uint32_t fore_ = 8388608;
    bool peaksOn_ = true;
    bool trail_ = true;
    std::array<std::int16_t, 256> analysis_{};
    int levelChannels_ = 1;
    std::array<int, 128> bars_{}, peaks_{}, holds_{};
    static constexpr int kPeakHold = 10, kPeakFall = 1, kBarFall = 3;
    Picture work_{W, H}, previous_{W, H}, output_{W, H};
    std::vector<std::int32_t> frameValues_;
};

} // namespace orva::browser
