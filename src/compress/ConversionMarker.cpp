#include "compress/ConversionMarker.h"

#include "platform/ReplaceFile.h"

#include <fstream>
#include <unistd.h>

namespace orva::compress {

namespace {

std::string LineOf(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

std::optional<ConversionMarker::Entry> ConversionMarker::Read() const
{
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return std::nullopt;
    Entry e;
    e.sidecarPath = LineOf(in);
    const std::string count = LineOf(in);
    if (e.sidecarPath.empty())
        return std::nullopt;
    try {
        e.attempts = std::stoi(count);
    } catch (const std::exception&) {
        e.attempts = 1; // cut while being written: it was at least started once
    }
    return e;
}

int ConversionMarker::Attempts(const std::string& sidecarPath) const
{
    const auto e = Read();
    return e && e->sidecarPath == sidecarPath ? e->attempts : 0;
}

void ConversionMarker::Begin(const std::string& sidecarPath, int attempts)
{
    // Same layout as the queue files: text, CR LF.
    platform::ReplaceFileContents(path_, sidecarPath + "\r\n" + std::to_string(attempts) + "\r\n");
}

void ConversionMarker::End() const { ::unlink(path_.c_str()); }

} // namespace orva::compress
