/*
 * Each Update clears the work picture and analysis_, decides how many frames of the handed buffer
 * make one timer tick, and runs the current mode's analysis into analysis_. It then draws bars,
 * lines or levels into work_; bars_, peaks_ and holds_ carry fall and hold state from tick to
 * tick. With the trail on, it blends previous_ with work_ into output_ and copies output_ back
 * into previous_, shifted by a mode-dependent offset, so older frames fade and drift. frameValues_
 * is scratch for per-frame values, sized once for the largest tick. Mode and colour changes reset
 * all this state.
 */
#include "browser/spectrum/SpectrumView.h"

#include "browser/spectrum/SpectrumFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>

namespace orva::browser {

namespace {

// Band edges over the 128 bins: low bands are narrow, where speech and music have their detail.
constexpr std::array<int, 26> kBandEdges = {0,  2,  4,  7,  12, 18, 21, 23, 25, 27, 31,  33,  35,
                                            37, 39, 41, 45, 50, 55, 60, 66, 76, 90, 100, 110, 127};
// 25 bands from 26 edges; each band is 5 pixels wide, so 125 columns fit in W.
constexpr int kBands = 25;
// Fine bars take bins 1 to 126.
constexpr int kFineBars = 126;
// Scratch size; frames are capped one below it.
constexpr std::size_t kMaxFrames = 100'001;

} // namespace

SpectrumView::SpectrumView() : fft_(std::make_unique<SpectrumFft>()), frameValues_(kMaxFrames, 0)
{
    Clear();
    SetVisualMode(vmFFT2);
}

SpectrumView::~SpectrumView() = default;

void SpectrumView::Clear()
{
    work_.Fill(back_);
    output_.Fill(back_);
    previous_.Fill(back_);
}

void SpectrumView::reset()
{
    Clear();
    bars_.fill(0);
    analysis_.fill(0);
    std::fill_n(peaks_.begin(), kBands, 0);
    std::fill_n(holds_.begin(), kBands, 0);
}

void SpectrumView::SetVisualMode(Mode m)
{
    mode_ = m;
    previous_.Fill(back_);
    reset();
}

void SpectrumView::NextMode()
{
    // Example: vmVU2 goes to vmNone, vmNone to vmFFT.
    SetVisualMode(mode_ == vmVU2 ? vmNone : static_cast<Mode>(mode_ + 1));
}

void SpectrumView::SetBackColor(std::uint32_t c)
{
    back_ = c;
    reset();
}

void SpectrumView::SetForeColor(std::uint32_t c)
{
    fore_ = c;
    reset();
}

void SpectrumView::Update(const void* samples, std::uint32_t bytes, int bitsPerSample, int channels, int sampleRate,
                          int intervalMs)
{
    work_.Fill(back_);
    analysis_.fill(0);
    const int sampleBytes = bitsPerSample / 8;
    // Example: 25 ms gives 40 ticks; 2000 ms gives 0, raised to 1.
    const int ticksPerSecond = intervalMs > 0 ? std::max(1000 / intervalMs, 1) : 1;
    // Example: 16-bit stereo at 44100 Hz, 40 ticks: 2 * 44100 * 2 / 40 = 4410 bytes per tick.
    const std::uint32_t perTick =
        static_cast<std::uint32_t>(double(sampleBytes) * sampleRate * channels / ticksPerSecond);
    const std::uint32_t m = std::min(bytes, perTick);
    // Continuing: 4410 / 2 / 2 = 1102 frames.
    int frames = (sampleBytes > 0 && channels > 0) ? static_cast<int>(m / sampleBytes / channels) : 0;
    // The analyses read 16-bit samples: never more of them than were handed over.
    if (channels > 0)
        frames = std::min(frames, static_cast<int>(m / 2 / channels));
    frames = std::min<int>(frames, kMaxFrames - 1);
    const auto* s = static_cast<const std::int16_t*>(samples);
    // Without samples nothing is analysed, yet draw still runs on the cleared analysis, so bars
    // and peaks keep falling.
    if (s && m > 0 && channels > 0) {
        switch (mode_) {
        case vmFFT:
        case vmFFT2:
        case vmFFT3:
        case vmFFT4:
        case vmFFT6:
        case vmFFT7: analyseSpectrum(s, frames, channels); break;
        case vmWave:
        case vmWave2: analyseWave(s, frames, channels); break;
        case vmVU:
        case vmVU2: analyseLevels(s, frames, channels); break;
        default: break;
        }
    }
    int dx = 0, dy = 0;
    draw(dx, dy);
    if (trail_) {
        blend();
        // previous_ takes the blended frame shifted by (dx, dy), which the next tick's blend
        // starts from.
        previous_.DrawAt(output_, dx, dy);
    }
}

void SpectrumView::analyseSpectrum(const std::int16_t* s, int frames, int channels)
{
    std::int32_t* v = frameValues_.data();
    // Each channel value is scaled to 8 bits. A positive value above v raises it and a
    // non-positive one below v lowers it, so channels (10, -20) give -20 and (-20, 10) give 10.
    for (int i = 0; i < frames; ++i) {
        v[i] = 0;
        for (int c = 0; c < channels; ++c) {
            const int x = s[i * channels + c] / 256;
            if (x > 0 && x > v[i])
                v[i] = x;
            if (x <= 0 && x < v[i])
                v[i] = x;
        }
    }
    // d frames are averaged per point. Example: 1102 frames gives d = 4, so 256 points cover 1024
    // frames; under 256 frames d is 1, and points past the frames stay 0.
    const int d = std::max(frames / 256, 1);
    std::array<std::complex<float>, 256> in{}, out{};
    float x[256];
    for (int k = 0; k < 256; ++k) {
        std::int32_t sum = 0;
        for (int j = 0; j < d; ++j) {
            const int idx = k * d + j;
            if (idx < frames)
                sum += v[idx];
        }
        x[k] = float(sum / d) / 25.0f;
    }
    // prev keeps the unmodified earlier value, so each point becomes x[k] - 0.9 * x[k-1] of the
    // original values, which lifts high frequencies.
    float prev = x[0];
    for (int k = 1; k < 256; ++k) {
        const float old = x[k];
        x[k] = x[k] - 0.9f * prev;
        prev = old;
    }
    for (int k = 0; k < 256; ++k)
        in[k] = {x[k], 0.0f};
    fft_->Forward(in, out);
    // Only the first 128 bins are kept, since a real input's upper bins mirror them. Each
    // magnitude is rounded and capped at 32767 to fit int16.
    for (int j = 0; j < 128; ++j) {
        const double mag = std::sqrt(double(out[j].real()) * out[j].real() + double(out[j].imag()) * out[j].imag());
        analysis_[j] = static_cast<std::int16_t>(std::min(std::nearbyint(mag), 32767.0));
    }
}

void SpectrumView::analyseWave(const std::int16_t* s, int frames, int channels)
{
    std::int32_t* w = frameValues_.data();
    // Per frame: the channel mean scaled to 8 bits and offset by 128, so silence is 128 and values
    // span 0 to 255.
    for (int i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += s[i * channels + c] / 256;
        w[i] = sum / channels + 128;
    }
    // Example: 1102 frames gives step 8, so 127 points cover 1016 frames.
    const int step = std::max(frames / 127, 1);
    for (int j = 0; j < 127; ++j) {
        std::int32_t sum = 0;
        for (int k = 0; k < step; ++k) {
            const int idx = j * step + k;
            sum += idx < frames ? w[idx] : 128; // past the tick's frames: silence
        }
        analysis_[j] = static_cast<std::int16_t>(sum / step);
    }
}

void SpectrumView::analyseLevels(const std::int16_t* s, int frames, int channels)
{
    // At most 128 channels, the size of bars_. Samples are still stepped by the full channel
    // count.
    levelChannels_ = std::clamp(channels, 1, 128);
    for (int c = 0; c < levelChannels_; ++c) {
        int peak = 0;
        for (int i = 0; i < frames; ++i)
            peak = std::max(peak, std::abs(s[i * channels + c] / 256));
        analysis_[c] = static_cast<std::int16_t>(peak);
    }
}

void SpectrumView::applyBar(int i, int v)
{
    // Rises at once and falls kBarFall per tick, never below 0: 10, 7, 4, 1, 0.
    if (v > bars_[i])
        bars_[i] = v;
    else
        bars_[i] = bars_[i] < kBarFall ? 0 : bars_[i] - kBarFall;
}

int SpectrumView::applyPeak(int i, int u, int holdLimit, int fall, bool evenMarker)
{
    // An equal value also resets the hold, so a steady bar keeps its peak. With holdLimit 10 the
    // peak starts to fall on the 11th tick after it was last reached, then falls every tick.
    if (u >= peaks_[i]) {
        peaks_[i] = u;
        holds_[i] = 0;
    }
    if (holds_[i] > holdLimit)
        peaks_[i] = std::max(peaks_[i] - fall, 0);
    ++holds_[i];
    const int p = peaks_[i];
    // Example: 7 becomes 8; even values stay.
    return evenMarker ? (p + 1) / 2 * 2 : p;
}

int SpectrumView::bandValue(int b) const
{
    // The loudest bin in [edge b, edge b+1), capped at H. Band 0 covers bins 0 and 1.
    int v = 0;
    for (int j = kBandEdges[b]; j < kBandEdges[b + 1]; ++j)
        v = std::max<int>(v, analysis_[j]);
    return std::min(v, H);
}

void SpectrumView::drawBands(Picture::Brush brush, Picture::Pen pen, bool all, bool evenHeights)
{
    for (int b = 0; b < kBands; ++b) {
        applyBar(b, bandValue(b));
        const int h = evenHeights ? bars_[b] / 2 * 2 : bars_[b];
        // Bars of height 2 or less are skipped unless all is set. Bar b covers columns 5b+1 to
        // 5b+4.
        if (all || h > 2)
            work_.Rectangle(5 * b + 1, H - h, 5 * b + 5, H, fore_, brush, pen);
    }
    if (!peaksOn_)
        return;
    for (int b = 0; b < kBands; ++b) {
        // Even-height mode holds twice as long and falls 2 per tick, so markers stay even.
        const int marker = evenHeights ? applyPeak(b, bars_[b], 2 * kPeakHold, 2, true)
                                       : applyPeak(b, bars_[b], kPeakHold, kPeakFall, false);
        if (marker > 0)
            work_.Line(5 * b + 1, H - marker, 5 * b + 5, H - marker, fore_);
    }
}

void SpectrumView::drawFine(int mode)
{
    for (int i = 0; i < kFineBars; ++i)
        applyBar(i, std::min<int>(analysis_[i + 1], H));
    if (mode == vmFFT3) {
        for (int i = 0; i < kFineBars; ++i)
            if (bars_[i] > 0)
                work_.Rectangle(i, H - bars_[i], i + 1, H, fore_);
    } else if (mode == vmFFT4) {
        // vmFFT4 joins the bar tops; the else branch draws vmFFT6 as one vertical line per bin.
        for (int i = 0; i + 1 < kFineBars; ++i)
            work_.Line(i, H - bars_[i], i + 1, H - bars_[i + 1], fore_);
    } else {
        for (int i = 0; i < kFineBars; ++i)
            work_.Line(i, H, i, H - bars_[i], fore_);
        return; // no peaks
    }
    if (!peaksOn_)
        return;
    for (int i = 0; i < kFineBars; ++i) {
        const int marker = mode == vmFFT3 ? applyPeak(i, bars_[i], 2 * kPeakHold, kPeakFall, false)
                                          : applyPeak(i, bars_[i], kPeakHold, kPeakFall, false);
        if (marker > 0)
            work_.Line(i, H - marker, i + 2, H - marker, fore_);
    }
}

void SpectrumView::drawWave(bool bars)
{
    // Maps 0..255 to about -18..57: silence, 128, lands on row 20. SetPixel clips what falls
    // outside.
    auto y = [&](int j) { return analysis_[j] * H / 128 - 18; };
    if (!bars) {
        for (int j = 0; j + 1 < 127; ++j)
            work_.Line(j, y(j), j + 1, y(j + 1), fore_);
        return;
    }
    // Row 20, the silence row, so the bars grow from it.
    const int mid = H / 2 + 1;
    work_.Line(0, mid, W, mid, fore_);
    for (int j = 0; j < 127; ++j)
        work_.Line(j, mid, j, y(j), fore_);
}

void SpectrumView::drawLevels(Picture::Brush brush, Picture::Pen pen)
{
    // Example: 2 channels give rows 19 pixels high.
    const int r = H / levelChannels_;
    for (int c = 0; c < levelChannels_; ++c) {
        // A level of 128 gives 127 pixels, the full width.
        const int value = analysis_[c] * W / 128;
        applyBar(c, value);
        work_.Rectangle(0, c * r + 1, bars_[c], (c + 1) * r, fore_, brush, pen);
        if (peaksOn_) {
            const int p = applyPeak(c, value, kPeakHold, kPeakFall, false);
            if (p > 0)
                work_.Rectangle(p - 2, c * r + 1, p, (c + 1) * r, fore_);
        }
    }
}

void SpectrumView::draw(int& dx, int& dy)
{
    // By default the trail drifts down one row per tick; the cases below change that.
    dx = 0;
    dy = 1;
    switch (mode_) {
    case vmNone: dy = 0; break;
    case vmFFT:
        // Without a background and bar images, plain bars of even heights.
        drawBands(Picture::Brush::Solid, Picture::Pen::Solid, false, true);
        dy = 0;
        break;
    case vmFFT2: drawBands(Picture::Brush::Solid, Picture::Pen::Solid, false, false); break;
    case vmFFT3:
    case vmFFT4: drawFine(mode_); break;
    case vmFFT6:
        drawFine(mode_);
        dy = -3;
        break;
    case vmFFT7: drawBands(Picture::Brush::Horizontal, Picture::Pen::Dotted, true, false); break;
    case vmWave: drawWave(false); break;
    case vmWave2: drawWave(true); break;
    case vmVU:
        drawLevels(Picture::Brush::Solid, Picture::Pen::Solid);
        dx = -2;
        dy = 0;
        break;
    case vmVU2:
        drawLevels(Picture::Brush::DiagonalCross, Picture::Pen::Dotted);
        dy = 0;
        break;
    default: break;
    }
}

void SpectrumView::blend()
{
    // Blends every byte, padding included: 26/32 of the old frame plus 6/32 of the new. Example:
    // old 0, new 255 gives 47.
    const std::size_t n = static_cast<std::size_t>(output_.Stride()) * H;
    const std::uint8_t* prev = previous_.Data();
    const std::uint8_t* work = work_.Data();
    std::uint8_t* out = output_.Data();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(((32 - 6) * prev[i] + 6 * work[i]) / 32);
}

} // namespace orva::browser
