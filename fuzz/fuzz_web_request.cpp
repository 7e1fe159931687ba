// What a request to the web console brings: a Range header against a file's size, a date of a
// query (its JSON body: fuzz_json_body).
#include "web/ByteRange.h"
#include "web/RecordingQuery.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

using namespace orva;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::uint64_t fileSize = 0;
    std::memcpy(&fileSize, data, std::min(size, sizeof fileSize));
    fileSize %= std::uint64_t{1} << 40;
    const web::ByteRange range = web::ByteRange::Of(text, fileSize);
    if (range.kind == web::ByteRange::Kind::Part &&
        (range.length == 0 || range.start >= fileSize || range.length > fileSize - range.start))
        throw std::logic_error("a range outside the file");
    (void)range.ContentRange(fileSize);
    (void)web::ParseLocalTime(text);
    return 0;
}
