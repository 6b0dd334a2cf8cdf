/*
 * Encodes pictures to JPEG through the row encoders of kit/jpeg/JPEGRows.h. Each overload checks
 * its input, then passes a pixel pointer, size and row stride.
 */
#include "kit/JPEGEncoding.h"

#include <gdkmm/pixbuf.h>

#include "kit/jpeg/JPEGRows.h"

namespace tovak {

std::optional<std::vector<std::uint8_t>> getJPEGDataWithQuality(const RGBAImage& image, double quality) {
    if (!image.isValid()) return std::nullopt;
    // Rows of an RGBAImage are packed, so the stride is width × 4, widened to size_t first.
    return jpegFromRGBARows(image.pixels.data(), image.width, image.height, std::size_t(image.width) * 4, quality);
}

std::optional<std::vector<std::uint8_t>> getJPEGDataWithQuality(const Glib::RefPtr<const Gdk::Pixbuf>& image,
                                                                double quality) {
    if (!image || image->get_colorspace() != Gdk::COLORSPACE_RGB || image->get_bits_per_sample() != 8)
        return std::nullopt;
    const bool alpha = image->get_has_alpha();
    if (image->get_n_channels() != (alpha ? 4 : 3)) return std::nullopt;
    // Both encoders share one signature, so one call serves 4-channel and 3-channel pixbufs; the
    // pixbuf's own rowstride covers any row padding.
    const auto encode = alpha ? jpegFromRGBARows : jpegFromRGBRows;
    return encode(image->get_pixels(), image->get_width(), image->get_height(), std::size_t(image->get_rowstride()),
                  quality);
}

}  // namespace tovak
