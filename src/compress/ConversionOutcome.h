#pragma once
#include <string>

namespace orva::compress {

// How the conversion of one recording ended, and so what the queue does with it.
enum class ConversionOutcome {
    Compressed,  // the sidecar says 3 and names the compressed file
    Failed,      // final: the codec refused it, or its files are missing or unreadable (status 4)
    Empty,       // the recording held no audio and was deleted with its sidecar
    Interrupted, // stopped by the shutdown: status 2, the PCM file and the queue entry stay
    DiskTrouble, // the disk was full, read-only or failing: status 2, tried again later
    Crashed,     // its conversion ended the program twice: set aside (status 4)
};

// An outcome and the system's reason behind it, for the log.
struct ConversionResult {
    ConversionOutcome outcome = ConversionOutcome::Failed;
    std::string cause;
};

} // namespace orva::compress
