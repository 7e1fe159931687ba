/*
 * Parses the first range of a Range header against a file size into a whole, part or unservable
 * answer, and formats the matching Content-Range value. Anything that is not a well-formed byte
 * range falls back to the whole file.
 */
#include "web/ByteRange.h"

#include <algorithm>
#include <optional>

namespace orva::web {

namespace {

// A plain count of bytes; nothing for anything else or a number too long to be a file's.
std::optional<std::uint64_t> Count(const std::string& text)
{
    // At most eighteen digits stay below the largest 64-bit value, so stoull never throws here.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

} // namespace

ByteRange ByteRange::Of(const std::string& header, std::uint64_t size)
{
    const ByteRange whole{Kind::Whole, 0, size};
    static constexpr std::string_view kUnit = "bytes=";
    if (header.compare(0, kUnit.size(), kUnit) != 0)
        return whole;
    // Without a comma, npos minus the prefix length still reaches the end of the header.
    const std::string first = Trimmed(header.substr(kUnit.size(), header.find(',') - kUnit.size()));
    const std::size_t dash = first.find('-');
    if (dash == std::string::npos)
        return whole;
    const auto from = Count(first.substr(0, dash));
    const auto to = Count(first.substr(dash + 1));
    if (!from) {
        // The last n bytes; none at all cannot be served.
        if (!to || first.front() != '-')
            return whole;
        if (*to == 0 || size == 0)
            return ByteRange{Kind::BeyondEnd};
        // Example: "bytes=-500" of 1000 bytes gives start 500, length 500; "bytes=-5000" clamps to
        // all 1000.
        const std::uint64_t n = std::min(*to, size);
        return ByteRange{Kind::Part, size - n, n};
    }
    // A reversed range such as "9-5", or junk after the dash, means the whole file; "500-" runs to
    // the end.
    if ((to && *to < *from) || (!to && dash + 1 != first.size()))
        return whole;
    if (*from >= size)
        return ByteRange{Kind::BeyondEnd};
    // Example: "900-5000" of 1000 bytes ends at 999, so start 900, length 100.
    const std::uint64_t last = to ? std::min(*to, size - 1) : size - 1;
    return ByteRange{Kind::Part, *from, last - *from + 1};
}

std::string ByteRange::ContentRange(std::uint64_t size) const
{
    if (kind == Kind::BeyondEnd)
        return "bytes */" + std::to_string(size);
    return "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) + "/" + std::to_string(size);
}

} // namespace orva::web
