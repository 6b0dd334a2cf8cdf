/*
 * Implements Crypto: SHA-256 through GLib's checksum, hexadecimal and Base64 encoding by hand, and
 * AES and PBKDF2 through the handle that GnuTLS::library() gives. Both AES entry points go through
 * runCipher, which checks lengths before opening GnuTLS and adds or strips the PKCS#7 padding
 * around the library call. Once its output buffer holds data, each failure wipes it. Cipher
 * failures come back as Failure values in CryptoErrorDomain; pbkdf2HmacSha256 and randomBytes give
 * none instead.
 */
#include "platform/system/Crypto.h"

#include <glib.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/system/GnuTLS.h"

namespace platform {
namespace {

enum CryptoCode : long { badKeyLength = 1, cipherFailed = 2, badPaddingOrLength = 3 };

Failure fail(long code, std::string message) {
    return failure(CryptoErrorDomain, code, std::move(message));
}

// The AES block size, and also the required byte length of the key and of the IV.
constexpr size_t kBlock = 16;

// Plaintext that is not handed out is not left behind in freed memory either.
void wipe(Crypto::Bytes& bytes) {
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

// AES-128-CBC, with PKCS#7 padding (which GnuTLS leaves to its caller): a whole block of it when
// the input fills its blocks, so that the padding is always there to be checked.
Expected<Crypto::Bytes> runCipher(bool encrypt, std::span<const uint8_t> input, std::string_view key,
                                  std::string_view iv) {
    // Checked before GnuTLS is opened, so a wrong length gives badKeyLength even where GnuTLS
    // cannot be loaded.
    if (key.size() != kBlock || iv.size() != kBlock) {
        return fail(badKeyLength, "key and initialisation vector must be 16 bytes each");
    }
    // Padding is always at least one byte, so valid ciphertext is at least one whole block; empty
    // input is rejected here.
    if (!encrypt && (input.empty() || input.size() % kBlock != 0)) {
        return fail(badPaddingOrLength, "bad padding or ciphertext length");
    }
    const GnuTLS& tls = GnuTLS::library();
    if (!tls.problem.empty()) return fail(cipherFailed, tls.problem);
    // gnutls_datum_t holds a non-const pointer, so the const is cast away to pass the key's bytes
    // as they stand.
    gnutls_datum_t keyDatum{reinterpret_cast<unsigned char*>(const_cast<char*>(key.data())), unsigned(key.size())};
    gnutls_datum_t ivDatum{reinterpret_cast<unsigned char*>(const_cast<char*>(iv.data())), unsigned(iv.size())};
    gnutls_cipher_hd_t handle = nullptr;
    if (const int code = tls.cipherInit(&handle, GNUTLS_CIPHER_AES_128_CBC, &keyDatum, &ivDatum); code < 0) {
        return fail(cipherFailed, std::string("cannot initialise cipher: ") + tls.errorText(code));
    }
    // Deinitialises the handle on every return below, including the padding failure.
    std::unique_ptr<std::remove_pointer_t<gnutls_cipher_hd_t>, decltype(tls.cipherDeinit)> owned(handle,
                                                                                               tls.cipherDeinit);
    Crypto::Bytes out;
    int code = 0;
    if (encrypt) {
        // 20 input bytes give 20 % 16 = 4, so 12 bytes of value 12 follow; 32 input bytes give a
        // whole block of sixteen 16s, 48 bytes in all.
        const size_t padding = kBlock - input.size() % kBlock;
        out.reserve(input.size() + padding);
        out.assign(input.begin(), input.end());
        out.insert(out.end(), padding, uint8_t(padding));
        // Encrypts in place: the padded buffer is both source and destination.
        code = tls.cipherEncrypt(handle, out.data(), out.size(), out.data(), out.size());
    } else {
        out.resize(input.size());
        code = tls.cipherDecrypt(handle, input.data(), input.size(), out.data(), out.size());
    }
    if (code < 0) {
        wipe(out);
        return fail(cipherFailed, std::string(encrypt ? "encryption failed: " : "decryption failed: ") +
                                      tls.errorText(code));
    }
    if (encrypt) return out;
    // Every byte of the padding is looked at, whatever the first wrong one is.
    const size_t padding = out.back();
    // A last byte of 0 or above 16 is rejected. With 3, the last three bytes must all be 3. The
    // loop always runs 16 times, and out holds at least 16 bytes, so every index is in range.
    bool wellFormed = padding >= 1 && padding <= kBlock;
    for (size_t i = 1; i <= kBlock; ++i)
        if (i <= padding && out[out.size() - i] != padding) wellFormed = false;
    if (!wellFormed) {
        wipe(out);
        return fail(badPaddingOrLength, "bad padding or ciphertext length");
    }
    out.resize(out.size() - padding);
    return out;
}

}  // namespace

// GLib's SHA-256: hashing needs no GnuTLS opened.
std::array<uint8_t, 32> Crypto::sha256(std::span<const uint8_t> bytes) {
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(g_checksum_new(G_CHECKSUM_SHA256),
                                                                    &g_checksum_free);
    // GLib takes a signed length: large inputs go in pieces.
    constexpr size_t chunk = size_t(1) << 30;
    // With 1 GiB chunks each length fits in the signed gssize; empty input makes no update and
    // gives the digest of nothing.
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
        // High nibble first: 0xa5 becomes "a5".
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
    // Takes whole 3-byte groups. Four input bytes give one group of four characters, then the tail
    // adds two characters and "==", which is the 8 reserved above. Two leftover bytes give three
    // characters and one "=".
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
    // Every length goes to GnuTLS as int or unsigned, so anything past INT_MAX is refused. Zero
    // iterations or length is refused before GnuTLS is opened.
    if (iterations == 0 || iterations > uint32_t(INT_MAX) || length == 0 || length > size_t(INT_MAX) ||
        password.size() > size_t(INT_MAX) || salt.size() > size_t(INT_MAX))
        return std::nullopt;
    const GnuTLS& tls = GnuTLS::library();
    if (!tls.problem.empty()) return std::nullopt;
    gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(password.data())), unsigned(password.size())};
    gnutls_datum_t saltDatum{const_cast<unsigned char*>(salt.data()), unsigned(salt.size())};
    Bytes out(length);
    if (tls.pbkdf2(GNUTLS_MAC_SHA256, &key, &saltDatum, iterations, out.data(), out.size()) < 0) return std::nullopt;
    return out;
}

// The kernel's random source (getrandom(2)).
std::optional<Crypto::Bytes> Crypto::randomBytes(size_t count) {
    // A count of 0 skips the loop and returns an empty vector.
    if (count > size_t(INT_MAX)) return std::nullopt;
    Bytes out(count);
    for (size_t filled = 0; filled < count;) {
        // getrandom may fill fewer bytes than asked, so the loop continues from where it stopped.
        // An interrupted call is retried, and any other error or a zero return gives none.
        const ssize_t got = getrandom(out.data() + filled, count - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        filled += size_t(got);
    }
    return out;
}

bool Crypto::constantTimeEquals(std::string_view a, std::string_view b) {
    // Only the comparison of contents is length-independent; a size mismatch returns at once.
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
    // Clearing after the wipe leaves an empty string whose old buffer holds zeros.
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
