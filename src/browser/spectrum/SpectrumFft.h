#pragma once
#include <array>
#include <complex>

struct AVTXContext;

namespace orva::browser {

// The 256-point complex forward transform of the spectrum, unnormalised, through FFmpeg's
// av_tx (which picks the fastest kernel for the processor itself).
class SpectrumFft {
public:
    static constexpr int kSize = 256;
    SpectrumFft();
    ~SpectrumFft();
    SpectrumFft(const SpectrumFft&) = delete;
    SpectrumFft& operator=(const SpectrumFft&) = delete;

    // Transforms in into out.
    void Forward(const std::array<std::complex<float>, kSize>& in, std::array<std::complex<float>, kSize>& out);

private:
    AVTXContext* ctx_ = nullptr;
    void (*fn_)(AVTXContext*, void*, void*, std::ptrdiff_t) = nullptr;
};

} // namespace orva::browser
