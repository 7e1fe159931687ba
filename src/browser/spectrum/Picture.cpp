/*
 * Stores a 24-bit image as rows of R, G, B bytes, each row padded to a multiple of 4 bytes. It
 * draws into the image through SetPixel, which drops points outside the picture, so Fill,
 * Rectangle and Line clip for free. PixelAt and DrawAt compute byte offsets themselves.
 */
#include "browser/spectrum/Picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orva::browser {

Picture::Picture(int width, int height)
    : width_(width)
    , height_(height)
    , stride_((width * 3 + 3) / 4 * 4)
    , bytes_(static_cast<std::size_t>(stride_) * height, 0)
{
}

std::uint32_t Picture::PixelAt(int x, int y) const
{
    // No range check here: x and y must lie inside the picture.
    const std::uint8_t* p = bytes_.data() + y * stride_ + x * 3;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

void Picture::Fill(std::uint32_t colour)
{
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            SetPixel(x, y, colour);
}

void Picture::SetPixel(int x, int y, std::uint32_t colour)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    std::uint8_t* p = bytes_.data() + y * stride_ + x * 3;
    p[0] = colour & 0xFF;
    p[1] = (colour >> 8) & 0xFF;
    p[2] = (colour >> 16) & 0xFF;
}

void Picture::Rectangle(int x1, int y1, int x2, int y2, std::uint32_t colour, Brush brush, Pen pen)
{
    // Empty or inverted rectangles draw nothing.
    if (x2 <= x1 || y2 <= y1)
        return;
    // The interior leaves out a one-pixel border on every side: x1 = 1, x2 = 5 fills columns 2 and
    // 3 only.
    for (int y = y1 + 1; y < y2 - 1; ++y)
        for (int x = x1 + 1; x < x2 - 1; ++x) {
            // Horizontal fills every eighth row. DiagonalCross draws two families of diagonals;
            // the + 64 keeps x - y non-negative for pictures this small, so % 8 matches on the
            // same diagonals.
            const bool on = brush == Brush::Solid || (brush == Brush::Horizontal && y % 8 == 0) ||
                            (brush == Brush::DiagonalCross && ((x + y) % 8 == 0 || (x - y + 64) % 8 == 0));
            if (on)
                SetPixel(x, y, colour);
        }
    if (pen == Pen::None)
        return;
    // One counter runs over all four sides, so the dots keep alternating around the corners.
    int step = 0;
    auto dot = [&](int x, int y) {
        if (pen == Pen::Solid || (step++ % 2) == 0)
            SetPixel(x, y, colour);
    };
    for (int x = x1; x < x2; ++x)
        dot(x, y1);
    for (int y = y1 + 1; y < y2; ++y)
        dot(x2 - 1, y);
    for (int x = x2 - 2; x >= x1 && y2 - 1 > y1; --x)
        dot(x, y2 - 1);
    for (int y = y2 - 2; y > y1 && x2 - 1 > x1; --y)
        dot(x1, y);
}

void Picture::Line(int x1, int y1, int x2, int y2, std::uint32_t colour, Pen pen)
{
    if (pen == Pen::None)
        return;
    // Integer line stepping on the error term err; the loop stops on reaching (x2, y2), so equal
    // end points draw nothing.
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int step = 0;
    while (x1 != x2 || y1 != y2) {
        if (pen == Pen::Solid || (step++ % 2) == 0)
            SetPixel(x1, y1, colour);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

void Picture::DrawAt(const Picture& other, int dx, int dy)
{
    for (int y = 0; y < other.height_; ++y) {
        const int ty = y + dy;
        if (ty < 0 || ty >= height_)
            continue;
        // x0 skips source columns left of this picture, x1 those past its right edge. Example: dx
        // = -2 and both 127 wide gives columns 2 to 126.
        const int x0 = std::max(0, -dx), x1 = std::min(other.width_, width_ - dx);
        if (x1 <= x0)
            continue;
        // memmove copes with overlapping ranges, as when a picture is drawn onto itself.
        std::memmove(bytes_.data() + ty * stride_ + (x0 + dx) * 3, other.bytes_.data() + y * other.stride_ + x0 * 3,
                     static_cast<std::size_t>(x1 - x0) * 3);
    }
}

} // namespace orva::browser
