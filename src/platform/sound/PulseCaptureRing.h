#pragma once
#include "platform/sound/SoundServices.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orva::platform {

// The capture buffer's memory and bookkeeping, apart from where the audio comes from: the
// sound thread writes what arrives, the read position follows it, the events of the
// notification positions that the new bytes pass are set, and the reader locks what came
// before the read position. It also notices when audio was overwritten before it was read.
class PulseCaptureRing {
public:
    // silence: the byte value of silence in the ring's format (128 for 8-bit audio, else 0).
    PulseCaptureRing(std::uint32_t bytes, std::uint8_t silence);
    PulseCaptureRing(const PulseCaptureRing&) = delete;
    PulseCaptureRing& operator=(const PulseCaptureRing&) = delete;

    std::uint32_t Size() const { return static_cast<std::uint32_t>(memory_.size()); }

    // Offsets must lie inside the ring and every position needs an event.
    std::error_code SetNotificationPositions(const std::vector<NotifyPosition>& positions);

    // Writer side (the sound thread). A null data pointer writes silence. Returns true when
    // this write overwrote audio that had not been read yet, once per such episode.
    bool Write(const void* data, std::size_t bytes);
    // Whether bytes more can be written without overwriting audio not yet read. One byte is
    // always kept free: a ring filled to the last byte would look empty to the reader.
    bool Fits(std::size_t bytes);
    // Sets every notification event, so a reader that sleeps on them looks again (and finds
    // out that capturing has failed).
    void WakeReader();
    // Forgets what was not read (capturing starts anew).
    void ResetUnread();

    // Reader side.
    std::uint32_t ReadPosition() const { return writePos_.load(std::memory_order_acquire); }
    std::error_code Lock(std::uint32_t offset, std::uint32_t bytes, void*& p1, std::uint32_t& n1, void*& p2,
                         std::uint32_t& n2);
    std::error_code Unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2);

private:
    void copyIn(const std::uint8_t* data, std::uint32_t at, std::uint32_t bytes);
    void notifyPassed(std::uint32_t from, std::size_t bytes);

    std::vector<std::uint8_t> memory_;
    std::uint8_t silence_;
    std::atomic<std::uint32_t> writePos_{0};

    std::mutex notifyMutex_;
    std::vector<NotifyPosition> positions_;

    std::mutex unreadMutex_;
    std::uint64_t unread_ = 0;
    bool overrun_ = false;
};

} // namespace orva::platform
