#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "heif-decoder/HEIFDecoding.h"

// The part of the HEIF conversion that touches the file's bytes with libheif: the library
// heif-decoding, which the decoder process links (and the fuzz target that feeds it), never the
// program.
namespace parlivo::heifdecoding {

struct Result {
    Status status = Status::unreadable;
    std::vector<std::uint8_t> jpeg;  // when converted
    std::string message;             // why not, for the decoder's standard error
};

// Reads the file's boxes (no pixel data) and checks the primary image's declared size: the
// decoder's first step. `converted` here means "worth decoding"; no JPEG is made.
Result inspect(std::span<const std::uint8_t> heif);

// The whole conversion: read the file's boxes and check the primary image's declared size,
// decode with libheif, encode as JPEG. Unbounded in memory and time for a hostile file: only the
// decoder process, which limits itself first, calls it.
Result decodeToJPEG(std::span<const std::uint8_t> heif, double quality);

}  // namespace parlivo::heifdecoding
