/*
 * Wraps a C FILE for encoder callbacks. Write counts what fwrite took, Failed keeps only the first
 * errno, and Outcome and Close turn that state into each call's result and the final verdict.
 */
#include "compress/EncodedFile.h"

#include <cerrno>

namespace orva::compress {

EncodedFile::EncodedFile(std::string name, const char* mode) : name_(std::move(name))
{
    file_.reset(std::fopen(name_.c_str(), mode));
    if (!file_)
        throw std::system_error(errno, std::generic_category(), "Cannot create file \"" + name_ + "\"");
}

bool EncodedFile::Write(const void* data, std::size_t size)
{
    if (!file_)
        return false;
    const std::size_t n = std::fwrite(data, 1, size, file_.get());
    // Bytes are counted even on a short write.
    written_ += std::int64_t(n);
    if (n == size)
        return true;
    Failed(errno);
    return false;
}

void EncodedFile::Failed(int error)
{
    // A zero errno becomes EIO, so a failed file never reports an empty error.
    if (!error_)
        error_ = std::error_code(error != 0 ? error : EIO, std::generic_category());
    ok_ = false;
}

std::int32_t EncodedFile::Outcome(bool encoded, std::int64_t before)
{
    if (!encoded)
        ok_ = false;
    // ok_ never turns true again, so every call after a failure returns -1.
    return ok_ ? std::int32_t(written_ - before) : -1;
}

bool EncodedFile::Close()
{
    if (file_ && (std::fflush(file_.get()) != 0 || std::ferror(file_.get())))
        Failed(errno);
    // The pointer is released first so the deleter cannot close the FILE again, and a second Close
    // finds file_ empty.
    if (file_ && std::fclose(file_.release()) != 0)
        Failed(errno);
    return ok_;
}

} // namespace orva::compress
