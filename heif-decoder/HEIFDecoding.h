#pragma once

#include <cstdint>

// What the HEIF conversion (app/media/HEIFConversion.h) and its decoder process agree on: the one
// header of the decoder that the program includes. The program itself never reads a HEIF file's
// bytes: libheif runs only in the decoder process, under its memory and CPU limits, so that a
// parser fault or a hostile file ends that process and not the program.
namespace parlivo::heifdecoding {

enum class Status {
    converted,   // a JPEG came out
    unreadable,  // not a HEIF image, damaged, or the JPEG could not be written
    overBounds,  // larger than the bounds below, or libheif's own security limits
    crashed,     // the decoder ended abnormally (a fault of the parser or a codec, not its limits)
};

// Files above this size are not read.
inline constexpr std::uintmax_t kMaximumFileSize = std::uintmax_t(256) << 20;
// Pictures above this many pixels (64 Mi) are not decoded.
inline constexpr std::int64_t kMaximumPixels = std::int64_t{1} << 26;
// libheif refuses any image (the primary one, a grid's composed size, a tile, an auxiliary
// image) with a side of this many pixels or more, before allocating its planes.
inline constexpr int kMaximumSide = 32768;

// The decoder's exit statuses (main.cpp); a fault or a limit ends it by a signal.
inline constexpr int kExitUnreadable = 2;
inline constexpr int kExitOverBounds = 3;
inline constexpr int kExitUsage = 64;

}  // namespace parlivo::heifdecoding
