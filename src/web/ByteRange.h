#pragma once
#include <cstdint>
#include <string>

namespace orva::web {

// The part of a file of `size` bytes that a Range header asks for. Only the first range of the
// header counts (a player asks for one; twenty copies of the whole file are nobody's need); a
// header that is not a byte range is no range at all, and one that starts at or beyond the end
// cannot be served.
struct ByteRange {
    enum class Kind { Whole, Part, BeyondEnd };
    Kind kind = Kind::Whole;
    std::uint64_t start = 0;
    std::uint64_t length = 0;

    static ByteRange Of(const std::string& header, std::uint64_t size);
    // "bytes 0-99/1000" for a part; "bytes */1000" for a range beyond the end.
    std::string ContentRange(std::uint64_t size) const;
};

} // namespace orva::web
