#pragma once
#include <string>

namespace orva::browser {

// Seconds of audio in a recording file that is still being written: what reached the disk so
// far, from the file's size and the byte rate of its canonical 44-byte PCM header (the header's
// own sizes are set only when the file closes). 0 when the file is missing or is no such file.
double RecordedSeconds(const std::string& audioPath);

} // namespace orva::browser
