// Photos the user drops or chooses may be any bytes with a .heic name. The decoder's own reading
// of the container (libheif's parser, compiled in here as in the decoder process) gives a
// refusal or a size worth decoding, never a crash; what it finds worth decoding goes through the
// whole conversion, as the program runs it, and gives a JPEG or nothing, never more than the
// decoder process's memory and time (a file describing an enormous picture is refused).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/media/HEIFConversion.h"
#include "heif-decoder/Decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> heif(data, size);
    // Most mutations end here; a decoder process for each would cost the run its time.
    if (parlivo::heifdecoding::inspect(heif).status != parlivo::heifdecoding::Status::converted) return 0;
    const auto jpeg = parlivo::HEIFConversion::jpegData(heif, 0.75);
    if (jpeg && (jpeg->size() < 4 || (*jpeg)[0] != 0xFF || (*jpeg)[1] != 0xD8)) std::abort();
    return 0;
}
