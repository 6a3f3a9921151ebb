/*
 * Builds the popup's background pixels in memory. PaintGradient sizes the bitmap, which clears it,
 * writes one gradient row through GradientColumn and setPixel, copies that row downwards and draws
 * the frame last.
 */
#include "notify/msgbackground.h"

#include <algorithm>
#include <cstring>

void Bitmap24::setSize(std::int32_t width, std::int32_t height) {
    m_width = std::max<std::int32_t>(width, 0);
    m_height = std::max<std::int32_t>(height, 0);
    // Integer division rounds the row up to whole 4-byte groups: width 5 needs 15 bytes, (15 + 3)
    // / 4 = 4, so the stride is 16.
    m_stride = static_cast<std::size_t>((3 * m_width + 3) / 4) * 4;
    m_bits.assign(m_stride * static_cast<std::size_t>(m_height), 0);
}

Rgb Bitmap24::pixel(std::int32_t x, std::int32_t y) const {
    const std::uint8_t* p = scanLine(y) + 3 * x;
    return Rgb{p[2], p[1], p[0]};
}

Rgb GradientColumn(Rgb start, Rgb end, std::int32_t i, std::int32_t width) {
    auto channel = [i, width](std::int32_t c1, std::int32_t c2) {
        // Multiplying before dividing keeps the fraction: from 200 to 100 over width 4, column 1
        // gives 200 + (-100 * 1) / 4 = 175. The width must not be 0.
        return static_cast<std::uint8_t>(c1 + ((c2 - c1) * i) / width);
    };
    return Rgb{channel(start.r, end.r), channel(start.g, end.g), channel(start.b, end.b)};
}

namespace {

void setPixel(Bitmap24& bitmap, std::int32_t x, std::int32_t y, Rgb c) {
    std::uint8_t* p = bitmap.scanLine(y) + 3 * x;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
}

}  // namespace

void PaintGradient(Bitmap24& bitmap, std::int32_t width, std::int32_t height, Rgb start, Rgb end) {
    bitmap.setSize(width, height);
    const std::int32_t w = bitmap.width();
    const std::int32_t h = bitmap.height();
    if (w == 0 || h == 0) return;

    for (std::int32_t i = 0; i < w; ++i) setPixel(bitmap, i, 0, GradientColumn(start, end, i, w));
    // The other rows are row 0 again: whole rows, padding included.
    const std::size_t rowBytes = bitmap.stride();
    for (std::int32_t y = 1; y < h; ++y)
        std::memcpy(bitmap.scanLine(y), bitmap.scanLine(0), rowBytes);

    // The frame comes after the copying; drawn earlier, row 0's frame colour would fill every row.
    for (std::int32_t i = 0; i < w; ++i) {
        setPixel(bitmap, i, 0, kMsgFrameColor);
        setPixel(bitmap, i, h - 1, kMsgFrameColor);
    }
    for (std::int32_t y = 0; y < h; ++y) {
        setPixel(bitmap, 0, y, kMsgFrameColor);
        setPixel(bitmap, w - 1, y, kMsgFrameColor);
    }
}
