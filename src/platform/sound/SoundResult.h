#pragma once
#include <cstdint>

namespace orva::platform {

// Sound services report failures with the DirectSound result codes that the capture and
// playback layers' error tables know; 0 is success.
using SoundResult = std::uint32_t;

inline constexpr SoundResult DS_OK = 0;
inline constexpr SoundResult DSERR_UNSUPPORTED = 0x80004001;
inline constexpr SoundResult DSERR_GENERIC = 0x80004005;
inline constexpr SoundResult DSERR_NOAGGREGATION = 0x80040110;
inline constexpr SoundResult DSERR_OUTOFMEMORY = 0x8007000E;
inline constexpr SoundResult DSERR_INVALIDPARAM = 0x80070057;
inline constexpr SoundResult DSERR_ALLOCATED = 0x8878000A;
inline constexpr SoundResult DSERR_CONTROLUNAVAIL = 0x8878001E;
inline constexpr SoundResult DSERR_INVALIDCALL = 0x88780032;
inline constexpr SoundResult DSERR_PRIOLEVELNEEDED = 0x88780046;
inline constexpr SoundResult DSERR_BADFORMAT = 0x88780064;
inline constexpr SoundResult DSERR_NODRIVER = 0x88780078;
inline constexpr SoundResult DSERR_ALREADYINITIALIZED = 0x88780082;
inline constexpr SoundResult DSERR_BUFFERLOST = 0x88780096;
inline constexpr SoundResult DSERR_OTHERAPPHASPRIO = 0x887800A0;
inline constexpr SoundResult DSERR_UNINITIALIZED = 0x887800AA;

} // namespace orva::platform
