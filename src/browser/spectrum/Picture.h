#pragma once
#include <cstdint>
#include <vector>

namespace orva::browser {

// A small 24-bit picture with rows padded to 4 bytes, in R, G, B order, and the handful of
// drawing operations the spectrum needs. Coordinates outside the picture are clipped. Colours
// are 0x00BBGGRR values, as the settings store them.
class Picture {
public:
    enum class Brush { Solid, Horizontal, DiagonalCross, None };
    enum class Pen { Solid, Dotted, None };

    Picture(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return stride_; }
    const std::uint8_t* Data() const { return bytes_.data(); }
    std::uint8_t* Data() { return bytes_.data(); }
    std::uint32_t PixelAt(int x, int y) const; // 0x00BBGGRR

    void Fill(std::uint32_t colour);
    void SetPixel(int x, int y, std::uint32_t colour);
    // Pixels x1..x2-1, y1..y2-1: the interior with the brush, the outline with the pen.
    void Rectangle(int x1, int y1, int x2, int y2, std::uint32_t colour, Brush brush = Brush::Solid,
                   Pen pen = Pen::Solid);
    // From (x1, y1) towards (x2, y2), the end point left out.
    void Line(int x1, int y1, int x2, int y2, std::uint32_t colour, Pen pen = Pen::Solid);
    // Copies other over this picture moved by (dx, dy); what it does not cover stays.
    void DrawAt(const Picture& other, int dx, int dy);

private:
    int width_, height_, stride_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace orva::browser
