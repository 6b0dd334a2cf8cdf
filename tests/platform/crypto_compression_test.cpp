/*
 * Checks the platform Crypto and Compression helpers against fixed expected outputs, round trips
 * and inputs they must refuse. Every refusal is expected as an empty result whose error carries
 * the crypto or compression domain, and for compression also a specific code. The AES tests share
 * the 16-character key and IV below. The padding test builds its inputs by flipping single IV
 * bytes, since in CBC that flips the same byte of the first decrypted block. Each compression cap
 * is tested on both sides.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/system/Compression.h"
#include "platform/system/Crypto.h"

using platform::Compression;
using platform::Crypto;
using Bytes = std::vector<uint8_t>;

namespace {
// Copies the characters into a byte vector with no terminator, so an empty view gives an empty
// vector.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
// Both are exactly 16 characters, the AES-128 key length and block size; the refusal cases build
// their wrong, short and long variants from these.
const std::string key = "0123456789abcdef";
const std::string iv = "fedcba9876543210";
}  // namespace

// The base64 inputs leave 0, 1, 2 and 0 bytes over a multiple of three: one left over gives two
// '=' signs, two give one, none gives none. hexString writes two lowercase digits per byte and
// keeps leading zeros.
TEST(CryptoTest, DigestAndEncodingsMatchKnownVectors) {
    EXPECT_EQ(Crypto::sha256Hex(std::string_view("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Crypto::sha256Hex(std::string_view("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Crypto::base64(bytesOf("")), "");
    EXPECT_EQ(Crypto::base64(bytesOf("f")), "Zg==");
    EXPECT_EQ(Crypto::base64(bytesOf("fo")), "Zm8=");
    EXPECT_EQ(Crypto::base64(bytesOf("foobar")), "Zm9vYmFy");
    EXPECT_EQ(Crypto::hexString(Bytes{0x00, 0xab, 0xff}), "00abff");
}

TEST(CryptoTest, AesRoundTripsWithPkcs7Padding) {
    // The lengths sit around the 16-byte block: empty, one byte, one short of a block, exactly one
    // block, one over, and many blocks.
    for (size_t length : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        Bytes plain(length, 0x41);
        auto sealed = Crypto::aes128CbcEncrypt(plain, key, iv);
        ASSERT_TRUE(sealed);
        // For example 15 gives (0+1)*16 = 16, 16 gives (1+1)*16 = 32, and 1000 gives 63*16 = 1008.
        EXPECT_EQ(sealed->size(), (length / 16 + 1) * 16);  // always a padding block
        auto opened = Crypto::aes128CbcDecrypt(*sealed, key, iv);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, plain);
    }
    // The RFC's own vector: AES-128-CBC of "Single block msg" (RFC 3602 case 1) + a padding block.
    const std::string rfcKey("\x06\xa9\x21\x40\x36\xb8\xa1\x5b\x51\x2e\x03\xd5\x34\x12\x00\x06", 16);
    const std::string rfcIV("\x3d\xaf\xba\x42\x9d\x9e\xb4\x30\xb4\x22\xda\x80\x2c\x9f\xac\x41", 16);
    auto sealed = Crypto::aes128CbcEncrypt(bytesOf("Single block msg"), rfcKey, rfcIV);
    ASSERT_TRUE(sealed);
    // Only the first 16 bytes are compared, because the message is exactly one block long and the
    // second block is the added padding block.
    EXPECT_EQ(Crypto::hexString(std::span(sealed->data(), 16)), "e353779c1079aeb82708942dbe77181a");
}

TEST(CryptoTest, DecryptionRefusesWhatItCannotDecrypt) {
    // Dereferenced unchecked; the 13-byte plaintext seals to one 16-byte block, which the
    // not-whole-blocks case cuts to 15 bytes.
    auto sealed = *Crypto::aes128CbcEncrypt(bytesOf("configuration"), key, iv);
    struct Case {
        const char* name;
        Bytes input;
        std::string key, iv;
    } cases[] = {
        {"empty", {}, key, iv},
        {"not whole blocks", Bytes(sealed.begin(), sealed.end() - 1), key, iv},
        {"wrong key", sealed, "0123456789abcdeX", iv},
        {"short key", sealed, "short", iv},
        {"long iv", sealed, key, "fedcba98765432100"},
    };
    // Every case must fail in the crypto domain, whether the fault lies in the input's length, in
    // the key or IV length, or in the key itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = Crypto::aes128CbcDecrypt(c.input, c.key, c.iv);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, platform::CryptoErrorDomain);
    }
}

// The padding is checked whole. In CBC a change to the IV changes the same byte of the first
// block's plaintext, so each case below decrypts one block whose padding is broken in one way.
TEST(CryptoTest, DecryptionRefusesBrokenPadding) {
    // Traced: 13 bytes give the padding 03 03 03, and flipping byte 13 by 0x01 leaves 02 03 03. An
    // empty plaintext gives sixteen 0x10 bytes, and 0x80 turns the first into 0x90. 15 bytes end
    // in 0x01, which 0x01 turns into 0 and 0x10 turns into 0x11, that is 17, above 16.
    struct Case {
        const char* name;
        size_t plainLength;  // the padding is 16 - plainLength bytes of that value
        size_t byte;         // the plaintext byte changed
        uint8_t change;      // xor-ed into it
    } cases[] = {
        {"a padding byte other than the last", 13, 13, 0x01},
        {"the first padding byte of a whole block", 0, 0, 0x80},
        {"a last byte of zero", 15, 15, 0x01},
        {"a last byte above the block", 15, 15, 0x01 ^ 0x11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes plain(c.plainLength, 0x41);
        const auto sealed = Crypto::aes128CbcEncrypt(plain, key, iv);
        ASSERT_TRUE(sealed);
        const Bytes& input = *sealed;
        // Each case must seal to a single block, so the IV change lands in the padding being
        // checked.
        ASSERT_EQ(input.size(), 16u);
        std::string changedIV = iv;
        changedIV[c.byte] = char(changedIV[c.byte] ^ c.change);
        auto result = Crypto::aes128CbcDecrypt(input, key, changedIV);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, platform::CryptoErrorDomain);
        // The untouched IV opens the same bytes.
        auto opened = Crypto::aes128CbcDecrypt(input, key, iv);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, plain);
    }
}

TEST(CryptoTest, Pbkdf2MatchesKnownVectorsAndRefusesDegenerateInput) {
    // PBKDF2-HMAC-SHA256 of "password" with salt "salt" (the RFC 6070 inputs, SHA-256 outputs).
    const Bytes salt = bytesOf("salt");
    struct Case {
        uint32_t iterations;
        const char* hex;
    } cases[] = {
        {1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
        {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    for (const auto& c : cases) {
        // 32 bytes is one SHA-256 output, so only one PBKDF2 block is derived.
        auto derived = Crypto::pbkdf2HmacSha256("password", salt, c.iterations, 32);
        ASSERT_TRUE(derived) << c.iterations;
        EXPECT_EQ(Crypto::hexString(*derived), c.hex) << c.iterations;
    }
    // Zero iterations and a zero-length output are both refused.
    EXPECT_FALSE(Crypto::pbkdf2HmacSha256("password", salt, 0, 32));
    EXPECT_FALSE(Crypto::pbkdf2HmacSha256("password", salt, 1, 0));
}

TEST(CryptoTest, RandomBytesDifferAndComparisonIsExact) {
    // Two independent 16-byte draws are equal with chance 2^-128, so the inequality check below is
    // not expected to flake.
    auto a = Crypto::randomBytes(16), b = Crypto::randomBytes(16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 16u);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(Crypto::constantTimeEquals("", ""));
    EXPECT_TRUE(Crypto::constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(Crypto::constantTimeEquals("abc", "abd"));
    // Inputs of different lengths compare unequal, and the comparison is case sensitive.
    EXPECT_FALSE(Crypto::constantTimeEquals("abc", "ab"));
    EXPECT_FALSE(Crypto::constantTimeEquals("ABC", "abc"));
    std::string secret = "hunter2";
    Crypto::cleanse(secret);
    EXPECT_TRUE(secret.empty());
}

TEST(CompressionTest, RoundTripsAcrossTheOutputBuffer) {
    std::mt19937 rng(3);
    // The lengths sit on both sides of 4096, plus one far larger. The 1 << 20 cap is 1048576
    // bytes, above the largest length of 300000, and the fixed seed makes a failure at any length
    // reproduce.
    for (size_t length : {1u, 4095u, 4096u, 4097u, 300000u}) {
        Bytes data(length);
        for (auto& b : data) b = uint8_t(rng() % 7);  // compressible, not trivial
        auto packed = Compression::compress(data, 3);
        ASSERT_TRUE(packed);
        auto unpacked = Compression::decompress(*packed, 1 << 20);
        ASSERT_TRUE(unpacked) << length;
        EXPECT_EQ(*unpacked, data) << length;
    }
    auto nothing = Compression::decompress({}, 100);  // nothing in: no bytes, no error
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, Bytes{});
}

TEST(CompressionTest, RefusesCorruptTruncatedAndOversizedInput) {
    // 100000 equal bytes compress to a small frame. Cutting its last 3 bytes makes it truncated,
    // and a cap of 99999 is one byte short of the output, while a cap of exactly 100000 succeeds
    // at the end.
    const Bytes data(100000, 'z');
    const Bytes packed = *Compression::compress(data, 3);
    struct Case {
        const char* name;
        std::span<const uint8_t> input;
        size_t maximumOutput;
        long code;
    };
    const Bytes notZstd = bytesOf("definitely not zstd");
    const Case cases[] = {
        {"corrupt", notZstd, 1 << 20, Compression::corrupt},
        {"truncated", std::span(packed.data(), packed.size() - 3), 1 << 20, Compression::truncated},
        {"one byte past the cap", packed, data.size() - 1, Compression::outputTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = Compression::decompress(c.input, c.maximumOutput);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, platform::CompressionErrorDomain);
        EXPECT_EQ(result.error().code, c.code);
    }
    EXPECT_TRUE(Compression::decompress(packed, data.size()));
}

TEST(CompressionTest, RefusesAWindowPastTheCap) {
    // A frame that asks for a 16 MB window and holds nothing: the decoder would reserve the
    // window before any output exists, so a cap below it must refuse the frame up front.
    const Bytes bigWindow{0x28, 0xb5, 0x2f, 0xfd, 0x00, 0x70, 0x01, 0x00, 0x00};
    // 1 << 20 is 1048576, below the frame's window, so the frame is refused with outputTooLarge
    // although no byte would be written; 1 << 24 is 16777216, enough for the window.
    auto refused = Compression::decompress(bigWindow, 1 << 20);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Compression::outputTooLarge);
    auto allowed = Compression::decompress(bigWindow, 1 << 24);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(*allowed, Bytes{});
}
