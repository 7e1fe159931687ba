#include "browser/spectrum/SpectrumFft.h"

extern "C" {
#include <libavutil/tx.h>
}

#include <algorithm>
#include <stdexcept>

namespace orva::browser {

SpectrumFft::SpectrumFft()
{
    const float scale = 1.0f;
    av_tx_fn fn = nullptr;
    if (av_tx_init(&ctx_, &fn, AV_TX_FLOAT_FFT, 0, kSize, &scale, 0) < 0 || !fn)
        throw std::runtime_error("Cannot set up the spectrum transform");
    fn_ = fn;
}

SpectrumFft::~SpectrumFft()
{
    av_tx_uninit(&ctx_);
}

void SpectrumFft::Forward(const std::array<std::complex<float>, kSize>& in, std::array<std::complex<float>, kSize>& out)
{
    // The vector kernels want aligned buffers, and av_tx may use its input as scratch space.
    alignas(64) std::complex<float> src[kSize];
    alignas(64) std::complex<float> dst[kSize];
    std::copy(in.begin(), in.end(), src);
    fn_(ctx_, dst, src, sizeof(std::complex<float>));
    std::copy(dst, dst + kSize, out.begin());
}

} // namespace orva::browser
