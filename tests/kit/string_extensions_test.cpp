// Script strings: the JavaScript escaper against hostile texts, booleans and numbers for
// scripts, serials, check states and Base64 payloads of data URLs.
#include <gtest/gtest.h>

#include <gdkmm/pixbuf.h>
#include <gio/gio.h>

#include <clocale>
#include <string>

#include "kit/ButtonState.h"
#include "kit/GraphemeClusters.h"
#include "kit/StringExtensions.h"
#include "kit/WQBase64DataConverter.h"

using namespace tovak;
using namespace std::string_literals;

TEST(StringEscapedForJavascript, MakesASafeLiteralOfAnyText) {
    struct Case {
        std::string input;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"hello", "hello"},
        {"\"", "\\\""},
        {"'", "\\u0027"},
        {"\\", "\\\\"},
        {"/", "\\/"},
        {"a\nb", "a\\nb"},
        {"\r\t\b\f", "\\r\\t\\b\\f"},
        {"\x01\x1f\x7f", "\\u0001\\u001f\\u007f"},
        {"nul\0byte"s, "nul\\u0000byte"},
        {"\u2028\u2029", "\\u2028\\u2029"},
        {"\u0085", "\\u0085"},  // NEL, a C1 control
        {"</script><script>alert(1)</script>", "\\u003c\\/script>\\u003cscript>alert(1)\\u003c\\/script>"},
        {"<!-- x", "\\u003c!-- x"},
        {"\"); evil(); (\"", "\\\"); evil(); (\\\""},
        {"'); evil(); ('", "\\u0027); evil(); (\\u0027"},
        {"\\\"", "\\\\\\\""},
        {"Grüße, Zoë – 😀 👩‍👩‍👧", "Grüße, Zoë – 😀 👩‍👩‍👧"},
        {"\xff", "\xEF\xBF\xBD"},                   // invalid byte
        {"a\xc3", "a\xEF\xBF\xBD"},                 // truncated sequence
        {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},   // overlong "/"
        {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a UTF-16 surrogate
    };
    for (const auto& c : cases) {
        // PrintToString shows the input with its control bytes escaped, so a failing case stays
        // readable in the log.
        EXPECT_EQ(stringEscapedForJavascript(c.input), c.escaped) << testing::PrintToString(c.input);
        EXPECT_EQ(javascriptStringLiteral(c.input), "\"" + c.escaped + "\"");
    }
}

// This check covers every byte value 0 to 255 plus the two Unicode separators. The output may hold
// no control byte, DEL, quote, apostrophe or '<', except as the character that follows a
// backslash.
TEST(StringEscapedForJavascript, OutputHasNoRawQuoteLineBreakOrControl) {
    std::string everyByte;
    for (int i = 0; i < 256; ++i) everyByte += static_cast<char>(i);
    everyByte += "\u2028\u2029";
    const std::string escaped = stringEscapedForJavascript(everyByte);
    for (size_t i = 0; i < escaped.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(escaped[i]);
        EXPECT_GE(c, 0x20) << i;
        EXPECT_NE(c, 0x7f) << i;
        EXPECT_NE(c, '"') << i;
        EXPECT_NE(c, '\'') << i;
        EXPECT_NE(c, '<') << i;
        // The byte after a backslash is skipped, so an escaped quote passes. The skip also makes
        // an escaped backslash pair use up both of its bytes, so the character after the pair is
        // still checked.
        if (c == '\\') ++i;  // the escaped character
    }
    // U+2028 and U+2029 are three bytes each in UTF-8 and pass the per-byte checks above, so they
    // are searched for as whole sequences; JavaScript source has long treated them as line ends.
    EXPECT_EQ(escaped.find("\u2028"), std::string::npos);
    EXPECT_EQ(escaped.find("\u2029"), std::string::npos);
}

// The same script text must come out under any C locale; under a decimal-comma locale,
// printf-style formatting would write 0.5 as "0,5".
TEST(ScriptValues, BooleansAndNumbersIgnoreTheLocale) {
    EXPECT_EQ(jsString(true), "true");
    EXPECT_EQ(jsString(false), "false");

    // A locale with a decimal comma, when the machine has one.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The pointer from setlocale may be overwritten by the next setlocale call, so it is copied
    // before the locale changes.
    const std::string saved = old ? old : "C";
    // Either locale may be missing on the machine; if both are, the locale stays as it was and the
    // failure message says so.
    const bool haveComma = std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8");
    struct Case {
        double value;
        const char* text;
    } cases[] = {{0.5, "0.5"}, {-2.25, "-2.25"}, {1.0, "1"}, {1e21, "1e+21"}, {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& c : cases) EXPECT_EQ(jsNumber(c.value), c.text) << (haveComma ? "comma locale" : "C locale");
    // The integer overloads are checked too, for a plain int and for a long long.
    EXPECT_EQ(jsNumber(1234567), "1234567");
    EXPECT_EQ(jsNumber(-42LL), "-42");
    // NaN and infinity take JavaScript's spellings, not the C library's "nan" and "-inf".
    EXPECT_EQ(jsNumber(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(jsNumber(-std::numeric_limits<double>::infinity()), "-Infinity");
    // The locale is restored so the tests that run after this one see the starting locale.
    std::setlocale(LC_ALL, saved.c_str());
}

// Plain ASCII is split without ICU: a character each, but a carriage return with its line feed;
// the same text with one character beyond ASCII goes through ICU's rules and splits alike.
TEST(GraphemeClusters, ASCIIIsACharacterEachButALineEnd) {
    using Clusters = std::vector<std::string>;
    // In pure ASCII, "\r\n" is one cluster, but "\n\r" is two, and a trailing lone '\r' is a
    // cluster of its own.
    EXPECT_EQ(tovak::graphemeClusters("a\r\nb\n\rc\r"), (Clusters{"a", "\r\n", "b", "\n", "\r", "c", "\r"}));
    // The two-byte é forces the non-ASCII path; the expected split is the same as above.
    EXPECT_EQ(tovak::graphemeClusters("\xc3\xa9\r\nb\n\rc\r"), (Clusters{"\xc3\xa9", "\r\n", "b", "\n", "\r", "c", "\r"}));
    // The second argument caps the count of clusters, not bytes: 3 gives "a", "b", "\r\n", and the
    // third entry is two bytes long.
    EXPECT_EQ(tovak::graphemeClusters("ab\r\nc", 3), (Clusters{"a", "b", "\r\n"}));
    // The explicit length keeps the embedded NUL, which then forms its own cluster.
    EXPECT_EQ(tovak::graphemeClusters(std::string_view("a\0b", 3)), (Clusters{"a", std::string(1, '\0'), "b"}));
    // A cap of 0 gives an empty result, even for non-empty text.
    EXPECT_TRUE(tovak::graphemeClusters("abc", 0).empty());
}

// toSerial takes the first blocks x chars grapheme clusters, pads the shortfall with fill, and
// joins each block of chars clusters with separator. Example: "ABC" with 2 blocks of 3 gives
// "ABC", pads "XXX", and returns "ABC-XXX". A multi-character fill repeats and is cut at the count
// needed ("xy" for 3 gives "xyx"). No serial is made for non-positive sizes, for an empty fill
// when padding is needed, or for a 100000 x 100000 request.
TEST(ToSerial, PadsCutsAndGroups) {
    struct Case {
        std::string text;
        int blocks, chars;
        std::string separator, fill;
        std::string serial;
    } cases[] = {
        {"ABC", 2, 3, "-", "X", "ABC-XXX"},
        {"ABCDEFGH", 2, 3, "-", "X", "ABC-DEF"},
        {"", 1, 4, "-", "X", "XXXX"},
        {"A", 1, 4, "-", "xy", "Axyx"},
        {"ABCDEF", 3, 2, "", "X", "ABCDEF"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 5, 5, "-", "X", "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY"},
        {"ABCD", 2, 2, " :: ", "X", "AB :: CD"},
        {"e\u0301e\u0301e\u0301", 1, 2, "-", "X", "e\u0301e\u0301"},   // combined characters count once
        {"🇩🇪🇫🇷", 2, 1, "-", "X", "🇩🇪-🇫🇷"},
        {"A", 1, 3, "-", "\u0301", "A\u0301\u0301"},  // a lone combining fill still ends
        // Arguments without a serial.
        {"ABC", 0, 5, "-", "X", ""},
        {"ABC", 2, 0, "-", "X", ""},
        {"ABC", -1, 3, "-", "X", ""},
        {"ABC", 3, -1, "-", "X", ""},
        {"AB", 1, 4, "-", "", ""},
        {"ABCD", 1, 4, "-", "", "ABCD"},  // no fill needed
        {"A", 100000, 100000, "-", "X", ""},
    };
    // The streamed message names the text and the size of a failing case.
    for (const auto& c : cases)
        EXPECT_EQ(toSerial(c.text, c.blocks, c.chars, c.separator, c.fill), c.serial)
            << c.text << " " << c.blocks << "x" << c.chars;
    // The defaults shown here are separator "-" and fill "X": "ABCDEFG" with 2 x 2 gives "AB-CD",
    // and "A" with 1 x 2 gives "AX".
    EXPECT_EQ(toSerial("ABCDEFG", 2, 2), "AB-CD");
    EXPECT_EQ(toSerial("A", 1, 2), "AX");
}

// Only on maps to true; mixed maps to false just as off does.
TEST(ButtonState, OnlyOnIsTrue) {
    EXPECT_TRUE(boolButtonState(ButtonState::on));
    EXPECT_FALSE(boolButtonState(ButtonState::off));
    EXPECT_FALSE(boolButtonState(ButtonState::mixed));
    EXPECT_EQ(buttonState(true), ButtonState::on);
    EXPECT_EQ(buttonState(false), ButtonState::off);
    // This pins mixed's underlying value at -1.
    EXPECT_EQ(static_cast<int>(ButtonState::mixed), -1);
}

namespace {

std::string bytes(const std::optional<std::vector<std::uint8_t>>& data) {
    return data ? std::string(data->begin(), data->end()) : "<none>";
}

// This is the bitwise CRC-32 with the reflected polynomial 0xEDB88320 and all-ones start and final
// values, the checksum each PNG chunk ends with.
std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        // (0u - (crc & 1u)) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in only for odd values, without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

std::string bigEndian(std::uint32_t value) {
    // This gives 4 bytes, most significant first, the byte order PNG uses for every integer.
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    // A chunk is laid out as the data length, the type, the data, then a CRC over the type and the
    // data only; the length is left out of the CRC.
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc32(type + data));
}

// A black 1-bit PNG of the given size: a few kilobytes that decode to width x height pixels.
std::string blackPngBase64(std::uint32_t width, std::uint32_t height) {
    // Each row is one filter byte (0, none) followed by width bits rounded up to whole bytes, all
    // zero, which makes black pixels. Example: 640 x 480 gives (1 + 80) x 480 = 38880 bytes, and
    // 9000 x 8000 gives 1126 x 8000 = 9008000 bytes.
    const std::string raw(static_cast<size_t>(height) * (1 + (width + 7) / 8), '\0');
    // IDAT data must be in the zlib format; level 9 keeps the all-zero rows small.
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9);
    // A single convert call with input at end must fit the whole output into this buffer; if the
    // output does not fit, the call does not report finished, and the check below fails.
    std::string compressed(raw.size() / 100 + 4096, '\0');
    gsize read = 0, written = 0;
    const GConverterResult result =
        g_converter_convert(G_CONVERTER(compressor), raw.data(), raw.size(), compressed.data(), compressed.size(),
                            G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
    g_object_unref(compressor);
    EXPECT_EQ(result, G_CONVERTER_FINISHED);
    compressed.resize(written);
    // The PNG signature comes first. IHDR then holds the width, the height, bit depth 1, colour
    // type 0 (grayscale), and zero for the compression, filter and interlace methods.
    const std::string png = "\x89PNG\r\n\x1a\n"s +
                            pngChunk("IHDR", bigEndian(width) + bigEndian(height) + "\x01\x00\x00\x00\x00"s) +
                            pngChunk("IDAT", compressed) + pngChunk("IEND", "");
    // g_base64_encode returns a newly allocated string, so it is copied and then released with
    // g_free.
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
    std::string text(encoded);
    g_free(encoded);
    return text;
}

// A 1x1 red PNG.
const std::string kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

}  // namespace

TEST(WQBase64DataConverter, DecodesThePayloadOfADataURL) {
    const WQBase64DataConverter converter;
    struct Case {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"data:text/plain;base64,aGVsbG8=", "hello"},
        {"data:text/plain;base64,aGVs\nbG8=\r\n", "hello"},       // line breaks skipped
        {"data:text/plain;base64, aGVs bG8 = ", "hello"},        // spaces too
        {"data:text/plain;base64,aGVsbG8", "hello"},              // missing padding
        {"data:x;base64,aGk=base64,aGVsbG8=", "hi"},              // only up to the second marker
        {"data:text/plain;base64,", ""},
        {"aGVsbG8=", "<none>"},                                   // no marker
        {"data:text/plain;BASE64,aGVsbG8=", "<none>"},            // the marker is case-sensitive
        {"data:x;base64,a", "<none>"},                            // a lone sextet
        {"data:x;base64,aG=Vs", "<none>"},                        // data after padding
        {"data:x;base64,aGVsbG8===", "<none>"},
        {"data:x;base64,aGVsbA=", "<none>"},                      // padding that does not fit
    };
    // Accepted inputs skip whitespace, allow missing padding, and stop at a second "base64,"
    // marker. A lone leftover character is refused: its 6 bits cannot make a byte. So are a
    // case-changed marker, data after '=', and excess or misplaced padding.
    for (const auto& c : cases) EXPECT_EQ(bytes(converter.base64ToData(c.text)), c.decoded) << c.text;
}

TEST(WQBase64DataConverter, ReadsImagesAndRefusesOtherBytes) {
    const WQBase64DataConverter converter;
    // The red 1x1 image must decode with its size intact.
    const auto image = converter.base64ToImage("data:image/png;base64," + kPngBase64);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->get_width(), 1);
    EXPECT_EQ(image->get_height(), 1);
    // The same bytes as the payload alone.
    EXPECT_EQ(converter.base64ToData("data:image/png;base64," + kPngBase64),
              converter.base64ToData("base64," + kPngBase64));

    // Text bytes, an empty payload, a cut image and input with no marker all give no image rather
    // than a broken one.
    EXPECT_FALSE(converter.base64ToImage("data:text/plain;base64,aGVsbG8="));
    EXPECT_FALSE(converter.base64ToImage("data:image/png;base64,"));
    // 40 Base64 characters decode to 30 bytes: the signature and part of the header, but no pixel
    // data.
    EXPECT_FALSE(converter.base64ToImage("data:image/png;base64," + kPngBase64.substr(0, 40)));
    EXPECT_FALSE(converter.base64ToImage("no payload"));
}

TEST(WQBase64DataConverter, RefusesPicturesTooLargeToDecode) {
    const WQBase64DataConverter converter;
    const auto small = converter.base64ToImage("data:image/png;base64," + blackPngBase64(640, 480));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->get_width(), 640);
    // About 10 KB of payload that would take over 200 MB of pixels.
    const std::string huge = blackPngBase64(9000, 8000);
    // This check keeps the premise honest: the refusal below cannot rest on the payload's length,
    // which stays under 64 KB.
    EXPECT_LT(huge.size(), 64u * 1024);
    EXPECT_FALSE(converter.base64ToImage("data:image/png;base64," + huge));
}
