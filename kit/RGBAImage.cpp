/*
 * Holds a picture as packed 8-bit RGBA bytes, row after row, and converts it from and to a
 * gdk-pixbuf. A picture counts as valid only when both sides are positive and the buffer holds
 * exactly width × height × 4 bytes; both conversions check this first and give an empty result
 * otherwise.
 */
#include "kit/RGBAImage.h"

#include <gdkmm/pixbuf.h>

#include <cstring>

#include "kit/GtkmmWrappers.h"

namespace tovak {

RGBAImage::RGBAImage(int width, int height) : width(width), height(height) {
    // Nonpositive sizes leave the buffer empty, so isValid is false for them.
    if (width > 0 && height > 0) pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
}

bool RGBAImage::isValid() const {
    return width > 0 && height > 0 && pixels.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

RGBAImage RGBAImage::fromPixbuf(const Glib::RefPtr<const Gdk::Pixbuf>& pixbuf) {
    if (!pixbuf || pixbuf->get_colorspace() != Gdk::COLORSPACE_RGB || pixbuf->get_bits_per_sample() != 8) return {};
    const int channels = pixbuf->get_n_channels();
    const bool alpha = pixbuf->get_has_alpha();
    // Only 8-bit RGB with 4 channels and alpha, or 3 without, is read; anything else gives an
    // empty, invalid image.
    if (channels != (alpha ? 4 : 3)) return {};
    RGBAImage image(pixbuf->get_width(), pixbuf->get_height());
    if (!image.isValid()) return {};
    const std::uint8_t* source = pixbuf->get_pixels();
    const int stride = pixbuf->get_rowstride();
    for (int y = 0; y < image.height; ++y) {
        // Source rows are rowstride bytes apart, which may exceed width × channels, so each row is
        // copied on its own.
        const std::uint8_t* row = source + static_cast<size_t>(y) * stride;
        std::uint8_t* target = image.pixels.data() + static_cast<size_t>(y) * image.width * 4;
        if (alpha) {
            std::memcpy(target, row, static_cast<size_t>(image.width) * 4);
        } else {
            for (int x = 0; x < image.width; ++x) {
                target[x * 4 + 0] = row[x * 3 + 0];
                target[x * 4 + 1] = row[x * 3 + 1];
                target[x * 4 + 2] = row[x * 3 + 2];
                // Pixbufs without alpha become fully opaque.
                target[x * 4 + 3] = 255;
            }
        }
    }
    return image;
}

Glib::RefPtr<Gdk::Pixbuf> RGBAImage::toPixbuf() const {
    if (!isValid()) return {};
    ensureGtkmmWrappers();
    // Created with alpha to match the 4-byte pixels; each packed row is copied to its stride
    // offset.
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, width, height);
    if (!pixbuf) return {};
    std::uint8_t* target = pixbuf->get_pixels();
    const int stride = pixbuf->get_rowstride();
    for (int y = 0; y < height; ++y)
        std::memcpy(target + static_cast<size_t>(y) * stride, pixels.data() + static_cast<size_t>(y) * width * 4,
                    static_cast<size_t>(width) * 4);
    return pixbuf;
}

}  // namespace tovak
