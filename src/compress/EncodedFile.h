#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

namespace orva::compress {

// The file an encoder library writes a compressed recording to through its callbacks: the
// bytes it took, and the first cause of a failure, which the worker shows instead of a
// library's "error" (a full disk says so).
class EncodedFile {
public:
    // mode as fopen takes it. Throws std::system_error when the file cannot be created.
    EncodedFile(std::string name, const char* mode);

    const std::string& Name() const { return name_; }
    std::FILE* Get() const { return file_.get(); }
    // Writes all of it; false when the file took less (the cause is kept).
    bool Write(const void* data, std::size_t size);
    // Keeps the first cause; what fails after it usually fails because of it.
    void Failed(int error);
    // The encoder failed: nothing more of the file counts as written.
    void EncoderFailed() { ok_ = false; }
    bool Ok() const { return ok_; }
    std::error_code Error() const { return error_; }
    std::int64_t Written() const { return written_; }
    // What a writer's Encode returns: the bytes written since `before`, or -1 once the encoder
    // (`encoded` false) or the file failed.
    std::int32_t Outcome(bool encoded, std::int64_t before);
    // Flushes and closes it; false when any of it failed, now or before. Harmless again.
    bool Close();

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::string name_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::error_code error_;
    std::int64_t written_ = 0;
    bool ok_ = true;
};

} // namespace orva::compress
