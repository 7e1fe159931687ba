#pragma once
#include <optional>
#include <string>
#include <vector>

namespace orva::compress {

// A small file beside the queue files that names the recording in conversion and how many
// conversions of it have been started without ending. It is written before a conversion
// starts and removed when it ends, whatever the outcome; one found at startup therefore
// means the program died while converting that recording. A recording that keeps killing the
// converter (a codec crash) would otherwise crash the program at every start.
class ConversionMarker {
public:
    static constexpr const char* kFileName = "inwork.orvd";

    // The marker of a worker (0 = the first) in a folder: "inwork.orvd" for the first, as it
    // always was, "inwork2.orvd" and on for the further ones. folder ends with '/' or is empty.
    static std::string PathFor(const std::string& folder, int worker);
    // Every worker's marker in a folder, whatever number of workers wrote them.
    static std::vector<std::string> FindAll(const std::string& folder);

    struct Entry {
        std::string sidecarPath;
        int attempts = 0;
    };

    explicit ConversionMarker(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    // What the file says; nothing when there is none or it cannot be read.
    std::optional<Entry> Read() const;
    // Conversions of this recording started and never ended (0 for any other recording).
    int Attempts(const std::string& sidecarPath) const;
    // Records one more attempt on this recording. Throws std::system_error.
    void Begin(const std::string& sidecarPath, int attempts);
    // The conversion ended, one way or the other.
    void End() const;

private:
    std::string path_;
};

} // namespace orva::compress
