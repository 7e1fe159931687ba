/*
 * Helpers for the browser tests. Two of them run the ffmpeg program through the shell: one writes
 * an audio file from a lavfi source, and the other reads any file back as interleaved 16-bit
 * samples. BestCorrelation compares such sample vectors. WritePng builds a PNG by hand from stored
 * zlib blocks, computing its own CRC-32 and Adler-32 sums. ScreenshotFolder picks and creates the
 * folder the pictures go to.
 */
#include "BrowserTestFiles.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>

namespace orva::test {

void MakeAudio(const std::string& path, const std::string& source, const std::string& outputOptions)
{
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i '" + source + "' " +
                            outputOptions + " '" + path + "'";
    // Any nonzero status from the shell, ffmpeg's own failure included, becomes an exception that
    // carries the whole command.
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("ffmpeg failed: " + cmd);
}

std::vector<std::int16_t> DecodeWithFfmpeg(const std::string& path)
{
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -i '" + path + "' -f s16le -";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        throw std::runtime_error("cannot run ffmpeg");
    std::vector<std::int16_t> out;
    std::array<std::int16_t, 4096> buf;
    std::size_t n;
    // fread counts whole 2-byte items, so n is already a sample count, and a stray last byte is
    // left out.
    while ((n = std::fread(buf.data(), 2, buf.size(), p)) > 0)
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    ::pclose(p);
    return out;
}

double BestCorrelation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, int channels,
                       int maxShift, int* shiftOut)
{
    // The result stays -1 when b does not fit inside a even at shift 0; a silent side scores 0
    // rather than dividing by zero.
    double best = -1;
    const std::size_t len = b.size();
    for (int shift = 0; shift <= maxShift; ++shift) {
        // Shifts count frames, so with 2 channels shift 3 starts 6 samples into a and the channels
        // stay aligned. Because only a strictly greater score replaces the best, a tie keeps the
        // earliest shift.
        const std::size_t off = std::size_t(shift) * channels;
        if (off + len > a.size())
            break;
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < len; ++i) {
            const double x = a[off + i], y = b[i];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        const double c = (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0;
        if (c > best) {
            best = c;
            if (shiftOut)
                *shiftOut = shift;
        }
    }
    return best;
}

namespace {

// This is the CRC-32 that PNG chunks carry, computed one bit at a time; the inversions before and
// after make crc = 0 the start value.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0)
{
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(std::uint8_t(x >> s));
}

void chunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& data)
{
    put32(file, std::uint32_t(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    file.insert(file.end(), body.begin(), body.end());
    // The CRC covers the type and the data but not the length, which is why the body is built
    // separately first.
    put32(file, crc32(body.data(), body.size()));
}

} // namespace

void WritePng(const std::string& path, const std::uint8_t* rgb, int width, int height, int stride)
{
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        // Each scanline starts with a filter byte, and 0 leaves the row unfiltered. Only width * 3
        // bytes are copied per row, so the stride's padding is left out.
        raw.push_back(0);
        raw.insert(raw.end(), rgb + y * stride, rgb + y * stride + width * 3);
    }
    // zlib stream of stored (uncompressed) blocks.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    for (std::size_t at = 0; at < raw.size();) {
        // A stored block holds at most 65535 bytes. Its first header byte flags the last block;
        // the length and its complement follow, little-endian.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(std::uint8_t(n));
        z.push_back(std::uint8_t(n >> 8));
        z.push_back(std::uint8_t(~n));
        z.push_back(std::uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    }
    // The zlib stream ends with the Adler-32 sum of the uncompressed bytes, stored big-endian by
    // put32.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk(file, "IHDR", ihdr);
    chunk(file, "IDAT", z);
    chunk(file, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
}

std::string ScreenshotFolder()
{
    const char* bin = std::getenv("ORVA_BINARY");
    // The folder sits beside the binary named by ORVA_BINARY, or under the working folder when
    // that is unset. mkdir's result is ignored, so a folder that already exists is reused.
    std::string dir = bin ? std::string(bin).substr(0, std::string(bin).rfind('/')) : std::string(".");
    dir += "/screenshots";
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

} // namespace orva::test
