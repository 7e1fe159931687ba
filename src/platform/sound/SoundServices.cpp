#include "platform/sound/SoundServices.h"

#include <atomic>

namespace orva::platform {

namespace {

// Until the program installs a backend, the machine behaves as one without sound: every call
// answers "no driver", and the enumeration lists nothing.
class NoSoundServices final : public SoundServices {
public:
    std::error_code EnumerateCapture(const DeviceCallback&) override { return SoundError::ServerUnreachable; }
    std::error_code CreateCapture(const std::string&, std::unique_ptr<CaptureDevice>&) override { return SoundError::ServerUnreachable; }
    std::unique_ptr<MixerDevice> OpenMixer(const std::string&) override { return nullptr; }
    std::error_code EnumeratePlayback(const DeviceCallback&) override { return SoundError::ServerUnreachable; }
    std::error_code CreatePlayback(const std::string&, std::unique_ptr<PlaybackDevice>&) override { return SoundError::ServerUnreachable; }
};

NoSoundServices g_none;
std::atomic<SoundServices*> g_services{&g_none};

} // namespace

SoundServices& Sound() { return *g_services.load(); }

void SetSound(SoundServices* services) { g_services.store(services ? services : &g_none); }

} // namespace orva::platform
