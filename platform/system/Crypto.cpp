#include "platform/system/Crypto.h"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/system/OpenSSL.h"

namespace platform {
namespace {

enum CryptoCode : long { badKeyLength = 1, cipherFailed = 2, badPaddingOrLength = 3 };

Failure fail(long code, std::string message) {
    return failure(CryptoErrorDomain, code, std::move(message));
}

Expected<Crypto::Bytes> runCipher(bool encrypt, std::span<const uint8_t> input, std::string_view key,
                                  std::string_view iv) {
    if (key.size() != 16 || iv.size() != 16) {
        return fail(badKeyLength, "key and initialisation vector must be 16 bytes each");
    }
    const OpenSSL& ssl = OpenSSL::crypto();
    if (!ssl.problem.empty()) return fail(cipherFailed, ssl.problem);
    const OpenSSLThreadUse use;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(ssl.cipherContextFree)> ctx(ssl.cipherContextNew(),
                                                                         ssl.cipherContextFree);
    if (!ctx) {
        return fail(cipherFailed, "cannot create cipher context");
    }
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
    if (ssl.cipherInit(ctx.get(), ssl.aes128Cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1) {
        return fail(cipherFailed, "cannot initialise cipher");
    }
    // EVP_CipherUpdate takes an int length; feed large inputs in pieces.
    Crypto::Bytes out(input.size() + 16);
    size_t written = 0;
    constexpr size_t chunk = size_t(1) << 30;
    for (size_t offset = 0; offset < input.size(); offset += chunk) {
        const int n = int(std::min(chunk, input.size() - offset));
        int produced = 0;
        if (ssl.cipherUpdate(ctx.get(), out.data() + written, &produced, input.data() + offset, n) != 1) {
            return fail(cipherFailed, "cipher update failed");
        }
        written += size_t(produced);
    }
    int produced = 0;
    if (ssl.cipherFinal(ctx.get(), out.data() + written, &produced) != 1) {
        return fail(badPaddingOrLength, encrypt ? "cipher final failed" : "bad padding or ciphertext length");
    }
    written += size_t(produced);
    out.resize(written);
    return out;
}

}  // namespace

// GLib's SHA-256: hashing needs no OpenSSL opened.
std::array<uint8_t, 32> Crypto::sha256(std::span<const uint8_t> bytes) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                    &g_checksum_free);
    // GLib takes a signed length: large inputs go in pieces.
    constexpr size_t chunk = size_t(1) << 30;
    for (size_t offset = 0; offset < bytes.size(); offset += chunk)
        g_checksum_update(checksum.get(), bytes.data() + offset, gssize(std::min(chunk, bytes.size() - offset)));
    std::array<uint8_t, 32> digest{};
    gsize length = digest.size();
    g_checksum_get_digest(checksum.get(), digest.data(), &length);
    return digest;
}

std::string Crypto::sha256Hex(std::span<const uint8_t> bytes) {
    return hexString(sha256(bytes));
}

std::string Crypto::sha256Hex(std::string_view text) {
    return sha256Hex(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string Crypto::hexString(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

std::string Crypto::base64(std::span<const uint8_t> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += alphabet[n >> 6 & 63];
        out += alphabet[n & 63];
    }
    if (i < bytes.size()) {
        uint32_t n = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(bytes[i + 1]) << 8;
        out += alphabet[n >> 18 & 63];
        out += alphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Crypto::Bytes> Crypto::pbkdf2HmacSha256(std::string_view password, std::span<const uint8_t> salt,
                                                      uint32_t iterations, size_t length) {
    if (iterations == 0 || iterations > uint32_t(INT_MAX) || length == 0 || length > size_t(INT_MAX) ||
        password.size() > size_t(INT_MAX) || salt.size() > size_t(INT_MAX))
        return std::nullopt;
    const OpenSSL& ssl = OpenSSL::crypto();
    if (!ssl.problem.empty()) return std::nullopt;
    const OpenSSLThreadUse use;
    Bytes out(length);
    if (ssl.pbkdf2Hmac(password.data(), int(password.size()), salt.data(), int(salt.size()), int(iterations),
                       ssl.sha256(), int(length), out.data()) != 1)
        return std::nullopt;
    return out;
}

// The kernel's random source (getrandom(2), the one OpenSSL seeds itself from).
std::optional<Crypto::Bytes> Crypto::randomBytes(size_t count) {
    if (count > size_t(INT_MAX)) return std::nullopt;
    Bytes out(count);
    for (size_t filled = 0; filled < count;) {
        const ssize_t got = getrandom(out.data() + filled, count - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        filled += size_t(got);
    }
    return out;
}

bool Crypto::constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Every byte is read whatever differs; volatile keeps the compiler from ending early.
    volatile unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference = difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return difference == 0;
}

void Crypto::cleanse(std::string& secret) {
    // explicit_bzero is not removed as a dead store, unlike memset before the string is freed.
    if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

Expected<Crypto::Bytes> Crypto::aes128CbcDecrypt(std::span<const uint8_t> ciphertext, std::string_view key,
                                                 std::string_view iv) {
    return runCipher(false, ciphertext, key, iv);
}

Expected<Crypto::Bytes> Crypto::aes128CbcEncrypt(std::span<const uint8_t> plaintext, std::string_view key,
                                                 std::string_view iv) {
    return runCipher(true, plaintext, key, iv);
}

}  // namespace platform
