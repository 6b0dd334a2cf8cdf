#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Tovak's JPEG encoder, on pixel rows as a decoder hands them over: libjpeg-turbo alone, no
// toolkit, so a program that links nothing else of Tovak (the HEIF decoder) writes the same
// bytes as Tovak's getJPEGDataWithQuality (kit/JPEGEncoding.h), which is built on it.
//
// The compression factor is the Mac's (1.0 is the best quality), clamped to 0.2...1.0 and mapped
// to libjpeg quality round(factor * 100); 4:2:0 chroma. None for null or malformed rows, a
// picture larger than JPEG allows (65535 pixels a side), or when the encoder fails.
namespace tovak {

// `height` rows of `width` opaque 8-bit RGB pixels, `stride` bytes apart (at least width * 3),
// encoded in place without a copy.
std::optional<std::vector<std::uint8_t>> jpegFromRGBRows(const std::uint8_t* rgb, int width, int height,
                                                         std::size_t stride, double quality);
// The same with 8-bit RGBA pixels, straight alpha, rows at least width * 4 bytes apart. JPEG has
// no alpha: transparent parts are laid over white.
std::optional<std::vector<std::uint8_t>> jpegFromRGBARows(const std::uint8_t* rgba, int width, int height,
                                                          std::size_t stride, double quality);

}  // namespace tovak
