#pragma once
// The popup's background as a 24-bit bitmap: a horizontal gradient from the
// start colour to the end colour, computed once for row 0 and copied into
// every other row as whole padded rows, inside a one-pixel 0x777777 frame.
// The window erases itself with one block copy of it.

#include <cstddef>
#include <cstdint>
#include <vector>

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A 24-bit bitmap with row access: rows top first, each row its pixels as
// blue, green, red bytes, padded to a multiple of 4 bytes.
class Bitmap24 {
public:
    void setSize(std::int32_t width, std::int32_t height);
    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }
    // ((3 * width + 3) / 4) * 4
    std::size_t stride() const { return m_stride; }
    std::uint8_t* scanLine(std::int32_t row) { return m_bits.data() + m_stride * row; }
    const std::uint8_t* scanLine(std::int32_t row) const { return m_bits.data() + m_stride * row; }
    const std::uint8_t* bits() const { return m_bits.data(); }
    Rgb pixel(std::int32_t x, std::int32_t y) const;

private:
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::size_t m_stride = 0;
    std::vector<std::uint8_t> m_bits;
};

// Channel c of column i of a gradient width columns wide:
// c1 + ((c2 - c1) * i) / width. Column 0 has the start colour; no column has
// the end colour (a column "width" would).
Rgb GradientColumn(Rgb start, Rgb end, std::int32_t i, std::int32_t width);

// Sizes bitmap to width x height and paints the framed gradient into it.
void PaintGradient(Bitmap24& bitmap, std::int32_t width, std::int32_t height, Rgb start, Rgb end);

inline constexpr Rgb kMsgFrameColor{0x77, 0x77, 0x77};
