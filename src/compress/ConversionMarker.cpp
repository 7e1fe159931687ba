/*
 * Writes, reads and removes a worker's marker, a two-line CR LF text file holding a sidecar path
 * and an attempt count, and finds every such marker in a folder. Begin replaces the whole file,
 * Read and Attempts parse it back, and End deletes it.
 */
#include "compress/ConversionMarker.h"

#include "platform/ReplaceFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace orva::compress {

namespace {

std::string LineOf(std::istream& in)
{
    std::string line;
    std::getline(in, line);
    // Begin ends each line with CR LF, so the CR is dropped here; otherwise the path would never
    // equal the sidecar path it is compared with.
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
    // An empty file or an empty first line gives no marker.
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

std::string ConversionMarker::PathFor(const std::string& folder, int worker)
{
    // With folder "q/", worker 0 gives "q/inwork.orvd" and worker 1 gives "q/inwork2.orvd".
    return folder + (worker == 0 ? std::string(kFileName) : "inwork" + std::to_string(worker + 1) + ".orvd");
}

std::vector<std::string> ConversionMarker::FindAll(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? "." : folder, ec)) {
        const std::string name = entry.path().filename().string();
        // "inwork" plus ".orvd" is 11 characters. What lies between them must be digits only, and
        // it may be empty, so "inwork.orvd" is found too.
        if (name.size() < 11 || name.rfind("inwork", 0) != 0 || entry.path().extension() != ".orvd")
            continue;
        const std::string number = name.substr(6, name.size() - 11);
        if (std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); }))
            found.push_back(folder + name);
    }
    // Sorted so the order does not depend on the directory's listing order.
    std::sort(found.begin(), found.end());
    return found;
}

void ConversionMarker::End() const
{
    ::unlink(path_.c_str());
}

} // namespace orva::compress
