/*
 * Encodes 8-bit pixel rows as JPEG bytes through the TurboJPEG API. Both public functions check
 * their rows with encodableRows first. RGB rows go to encode as they are, with their own stride.
 * RGBA rows are first laid over white into a packed RGB copy. encode holds one compressor handle
 * and the library's output buffer only for the call, and copies the bytes into a vector before
 * releasing both.
 */
#include "kit/jpeg/JPEGRows.h"

#include <turbojpeg.h>

#include <climits>
#include <cmath>

namespace tovak {

namespace {

constexpr int kMaximumSide = 65535;

double clampedFactor(double quality) {
    // NaN fails every comparison, so it is tested on its own; 0, negatives and anything up to 0.2
    // give 0.2, while 0.85 stays 0.85 and becomes libjpeg quality 85.
    if (std::isnan(quality) || quality <= 0.2) return 0.2;
    if (quality > 1.0) return 1.0;
    return quality;
}

// Straight alpha laid over white: c * a + 255 * (1 - a), rounded.
std::uint8_t overWhite(std::uint8_t colour, std::uint8_t alpha) {
    // Adding 127 before the integer division rounds to nearest: colour 100 at alpha 128 gives
    // (12800 + 32385 + 127) / 255 = 177; the largest sum, 65152, still divides to 255.
    return static_cast<std::uint8_t>((colour * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Rows of `channels` bytes a pixel that JPEG can hold.
bool encodableRows(const std::uint8_t* rows, int width, int height, std::size_t stride, int channels) {
    // The products are taken in size_t so that width * channels cannot overflow, and the stride is
    // capped at INT_MAX because encode narrows it to int.
    return rows && width > 0 && height > 0 && width <= kMaximumSide && height <= kMaximumSide &&
           stride >= std::size_t(width) * std::size_t(channels) && stride <= std::size_t(INT_MAX);
}

std::optional<std::vector<std::uint8_t>> encode(const std::uint8_t* rgb, int width, int height, int stride,
                                                double quality) {
    tjhandle handle = tjInitCompress();
    if (!handle) return std::nullopt;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int libjpegQuality = static_cast<int>(std::lround(clampedFactor(quality) * 100.0));
    const int status = tjCompress2(handle, rgb, width, stride, height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                                   libjpegQuality, TJFLAG_ACCURATEDCT);
    std::optional<std::vector<std::uint8_t>> result;
    // A result exists only for a zero status with non-empty output; the bytes are copied out
    // before the buffer and handle are released.
    if (status == 0 && jpeg && size > 0) result.emplace(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return result;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> jpegFromRGBRows(const std::uint8_t* rgb, int width, int height,
                                                         std::size_t stride, double quality) {
    if (!encodableRows(rgb, width, height, stride, 3)) return std::nullopt;
    return encode(rgb, width, height, int(stride), quality);
}

std::optional<std::vector<std::uint8_t>> jpegFromRGBARows(const std::uint8_t* rgba, int width, int height,
                                                          std::size_t stride, double quality) {
    if (!encodableRows(rgba, width, height, stride, 4)) return std::nullopt;
    // The copy is packed, so its stride is exactly width * 3: a 2 by 2 picture needs 12 bytes.
    const std::size_t rowBytes = std::size_t(width) * 3;
    std::vector<std::uint8_t> rgb(rowBytes * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba + std::size_t(y) * stride;
        std::uint8_t* target = rgb.data() + std::size_t(y) * rowBytes;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) target[x * 3 + c] = overWhite(row[x * 4 + c], row[x * 4 + 3]);
    }
    return encode(rgb.data(), width, height, int(rowBytes), quality);
}

}  // namespace tovak
