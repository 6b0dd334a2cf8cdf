/*
 * Writes a mono 16-bit PCM WAV file holding a 440 Hz sine tone at one fifth of full scale. It is a
 * 44-byte header followed by little-endian samples, built in memory and written in one go.
 */
#include "tests/support/WavFile.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <vector>

namespace testsupport {

namespace {

void put16(std::vector<char>& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::vector<char>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

}  // namespace

bool writeWavFile(const std::filesystem::path& path, double seconds, int sampleRate) {
    // Example: 1.5 seconds at 8000 Hz gives 12000 samples and 24000 data bytes.
    const auto samples = static_cast<std::uint32_t>(std::llround(seconds * sampleRate));
    const std::uint32_t dataBytes = samples * 2;
    std::vector<char> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own eight bytes: the 36 header bytes that follow,
    // plus the data.
    put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, static_cast<std::uint32_t>(sampleRate));
    // The byte rate is the sample rate times two bytes per mono sample; the next fields are the
    // block size, 2, and 16 bits per sample.
    put32(out, static_cast<std::uint32_t>(sampleRate) * 2);
    put16(out, 2);
    put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(out, dataBytes);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const double value = 0.2 * std::sin(2 * std::numbers::pi * 440.0 * i / sampleRate);
        // 0.2 times 32767 keeps each sample within about plus or minus 6553; the signed value is
        // reinterpreted as unsigned so put16 writes its two's-complement bytes.
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32767)));
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    // False when the file could not be opened or the write failed.
    return static_cast<bool>(file);
}

}  // namespace testsupport
