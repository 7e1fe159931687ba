#include "browser/spectrum/SpectrumFft.h"

extern "C" {
#include <libavutil/tx.h>
}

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
    // av_tx may use its input as scratch space, so it gets a copy.
    std::array<std::complex<float>, kSize> scratch = in;
    fn_(ctx_, out.data(), scratch.data(), sizeof(std::complex<float>));
}

} // namespace orva::browser
