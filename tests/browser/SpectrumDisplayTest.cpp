#include "BrowserTestFiles.h"
#include "browser/spectrum/SpectrumView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using orva::browser::SpectrumView;

namespace {

// One 50 ms tick of 44.1 kHz stereo.
std::vector<std::int16_t> sine(double hz, double amplitude, int frames = 2205, int channels = 2, int rate = 44100)
{
    std::vector<std::int16_t> s(std::size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[std::size_t(i) * channels + c] =
                static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)));
    return s;
}

void feed(SpectrumView& d, const std::vector<std::int16_t>& s, int channels = 2, int rate = 44100)
{
    d.Update(s.data(), std::uint32_t(s.size() * 2), 16, channels, rate, 50);
}

bool allBackground(const SpectrumView& d)
{
    for (int y = 0; y < SpectrumView::H; ++y)
        for (int x = 0; x < SpectrumView::W; ++x)
            if (d.Output().PixelAt(x, y) != d.BackColor())
                return false;
    return true;
}

} // namespace

TEST(SpectrumDisplay, AFullScale1kHzSineFillsItsBandAndLeavesFarBandsLow)
{
    SpectrumView d;
    feed(d, sine(1000, 1.0));
    // Bin j is about j x 21.5 Hz: 1 kHz is bin 46, in band 16 (bins 45..49).
    int peakBin = 0;
    for (int j = 1; j < 128; ++j)
        if (d.Analysis()[j] > d.Analysis()[peakBin])
            peakBin = j;
    EXPECT_NEAR(peakBin, 46, 1);
    EXPECT_EQ(d.Bar(16), SpectrumView::H);
    for (int b : {0, 1, 2, 23, 24})
        EXPECT_LT(d.Bar(b), SpectrumView::H / 2) << "band " << b;
    // The band's column is drawn in the foreground colour (at a fifth of its strength the
    // first frame, through the trail), the far bands are not.
    EXPECT_NE(d.Output().PixelAt(5 * 16 + 2, SpectrumView::H - 2), d.BackColor());
}

TEST(SpectrumDisplay, SilenceDrawsTheEmptyPictureAndBarsAndPeaksFallByTheRules)
{
    SpectrumView d;
    const auto quiet = sine(1000, 0.0);
    feed(d, quiet);
    EXPECT_TRUE(allBackground(d));
    feed(d, sine(1000, 1.0));
    ASSERT_EQ(d.Bar(16), 38);
    ASSERT_EQ(d.Peak(16), 38);
    for (int frame = 1; frame <= 10; ++frame) {
        feed(d, quiet);
        EXPECT_EQ(d.Bar(16), std::max(38 - 3 * frame, 0));
        EXPECT_EQ(d.Peak(16), 38) << frame; // held for ten frames
    }
    feed(d, quiet);
    EXPECT_EQ(d.Peak(16), 37); // then falls one pixel per frame
    feed(d, quiet);
    EXPECT_EQ(d.Peak(16), 36);
}

TEST(SpectrumDisplay, ClicksStepThroughTheModes)
{
    SpectrumView d;
    EXPECT_EQ(d.VisualMode(), SpectrumView::vmFFT2);
    for (int i = 0; i < 6; ++i)
        d.NextMode();
    EXPECT_EQ(d.VisualMode(), SpectrumView::vmWave2);
    d.SetVisualMode(SpectrumView::vmVU2);
    d.NextMode();
    EXPECT_EQ(d.VisualMode(), SpectrumView::vmNone);
    d.NextMode();
    EXPECT_EQ(d.VisualMode(), SpectrumView::vmFFT);
}

TEST(SpectrumDisplay, ChangingTheForegroundResetsBarsAndPeaks)
{
    SpectrumView d;
    feed(d, sine(1000, 1.0));
    d.SetForeColor(0x0000FF);
    EXPECT_EQ(d.Bar(16), 0);
    EXPECT_EQ(d.Peak(16), 0);
    EXPECT_TRUE(allBackground(d));
}

TEST(SpectrumDisplay, LevelModesGiveEachChannelItsRows)
{
    SpectrumView d;
    d.SetVisualMode(SpectrumView::vmVU);
    d.SetBackColor(0xFFFFFF);
    d.SetForeColor(0);
    // Left loud, right silent.
    auto s = sine(440, 1.0);
    for (std::size_t i = 1; i < s.size(); i += 2)
        s[i] = 0;
    for (int i = 0; i < 20; ++i)
        feed(d, s);
    EXPECT_GE(d.Bar(0), 123); // full scale: 127 x 127 div 128, less one fall step every other frame
    EXPECT_EQ(d.Bar(1), 0);
    EXPECT_NE(d.Output().PixelAt(60, 10), 0xFFFFFFu); // left row (y 1..18)
    EXPECT_EQ(d.Output().PixelAt(60, 30), 0xFFFFFFu); // right row (y 20..37) stays empty
}

TEST(SpectrumDisplay, ReadsOnlyTheBytesHandedOver)
{
    SpectrumView d;
    // 8-bit data: the frame count from the sample size would describe twice the bytes.
    std::vector<std::uint8_t> bytes(2205, 200);
    d.Update(bytes.data(), std::uint32_t(bytes.size()), 8, 1, 44100, 50);
    d.Update(nullptr, 0, 16, 2, 44100, 50);
    SUCCEED();
}

// Pictures of every mode for a music-like signal (a chord with a beat), for review.
TEST(SpectrumDisplay, SavesEveryModeForReview)
{
    const std::string folder = orva::test::ScreenshotFolder();
    for (int mode = 0; mode < SpectrumView::kModeCount; ++mode) {
        SpectrumView d;
        d.SetVisualMode(static_cast<SpectrumView::Mode>(mode));
        for (int tick = 0; tick < 12; ++tick) {
            std::vector<std::int16_t> s(2205 * 2);
            const double beat = (tick % 4 == 0) ? 1.0 : 0.4;
            for (int i = 0; i < 2205; ++i) {
                const double t = (tick * 2205 + i) / 44100.0;
                const double v = beat * (0.35 * std::sin(2 * M_PI * 110 * t) + 0.25 * std::sin(2 * M_PI * 440 * t) +
                                         0.15 * std::sin(2 * M_PI * 1320 * t) + 0.08 * std::sin(2 * M_PI * 3000 * t));
                s[2 * i] = static_cast<std::int16_t>(v * 32767);
                s[2 * i + 1] = static_cast<std::int16_t>(v * 0.6 * 32767);
            }
            feed(d, s);
        }
        const auto& pic = d.Output();
        orva::test::WritePng(folder + "/spectrum-mode-" + std::to_string(mode) + ".png", pic.Data(), pic.Width(),
                             pic.Height(), pic.Stride());
        if (mode != SpectrumView::vmNone) {
            EXPECT_FALSE(allBackground(d)) << "mode " << mode;
        } else {
            EXPECT_TRUE(allBackground(d));
        }
    }
}
