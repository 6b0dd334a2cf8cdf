// JPEG encoding: round trip keeps the size, the quality factor is clamped and orders the file
// sizes, transparency lands on white, and bad pictures give nothing.
#include <gtest/gtest.h>

#include <gdkmm/pixbufloader.h>

#include <cstdint>
#include <random>

#include "kit/GtkmmWrappers.h"
#include "kit/JPEGEncoding.h"
#include "kit/RGBAImage.h"
#include "kit/jpeg/JPEGRows.h"

using namespace tovak;

namespace {

// Noise compresses badly, so the quality shows in the file size.
RGBAImage noise(int width, int height) {
    // Alpha, every fourth byte, stays opaque so only the colours vary. The fixed seed makes each
    // call return the same pixels, which the byte-equality checks below depend on.
    RGBAImage image(width, height);
    std::mt19937 random(42);
    // random() & 0xff keeps the low byte of each draw.
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = (i % 4 == 3) ? 255 : random() & 0xff;
    return image;
}

// Decodes with the pixbuf JPEG loader. close() ends the data so the loader finishes the image
// before get_pixbuf takes it.
Glib::RefPtr<Gdk::Pixbuf> decode(const std::vector<std::uint8_t>& jpeg) {
    ensureGtkmmWrappers();
    auto loader = Gdk::PixbufLoader::create("jpeg");
    loader->write(jpeg.data(), jpeg.size());
    loader->close();
    return loader->get_pixbuf();
}

}  // namespace

// The sizes include a single pixel, odd widths and a tall thin picture. Each file must start with
// the FF D8 marker and decode back to the same width and height.
TEST(JPEGEncoding, RoundTripKeepsThePixelSize) {
    struct Size {
        int width, height;
    } sizes[] = {{1, 1}, {17, 5}, {64, 48}, {3, 200}};
    for (auto size : sizes) {
        auto jpeg = getJPEGDataWithQuality(noise(size.width, size.height), 0.9);
        ASSERT_TRUE(jpeg);
        ASSERT_GE(jpeg->size(), 4u);
        EXPECT_EQ((*jpeg)[0], 0xFF);
        EXPECT_EQ((*jpeg)[1], 0xD8);  // start of image
        auto decoded = decode(*jpeg);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->get_width(), size.width);
        EXPECT_EQ(decoded->get_height(), size.height);
    }
}

// Factors below 0.2, including zero, negatives and NaN, give the same bytes as 0.2, and factors
// above 1.0 give the same bytes as 1.0. Within the range the file grows strictly at each step from
// 0.2 to 1.0. The dereference in at assumes encoding this valid picture succeeds.
TEST(JPEGEncoding, FactorIsClampedAndOrdersTheSizes) {
    const RGBAImage image = noise(64, 64);
    const auto at = [&](double factor) { return *getJPEGDataWithQuality(image, factor); };
    EXPECT_EQ(at(0.0), at(0.2));
    EXPECT_EQ(at(0.1), at(0.2));
    EXPECT_EQ(at(-3.0), at(0.2));
    EXPECT_EQ(at(1.5), at(1.0));
    EXPECT_EQ(at(std::numeric_limits<double>::quiet_NaN()), at(0.2));
    size_t previous = 0;
    for (double factor : {0.2, 0.4, 0.6, 0.8, 0.95, 1.0}) {
        const size_t size = at(factor).size();
        EXPECT_GT(size, previous) << factor;
        previous = size;
    }
}

// A fresh RGBAImage is all zero, so fully transparent black. It must decode to near-white, with a
// small margin for JPEG loss, and the pixbuf overload must give the same bytes as the buffer
// overload.
TEST(JPEGEncoding, PixbufAndBufferGiveTheSameFileAndTransparencyIsWhite) {
    RGBAImage image(8, 8);  // fully transparent black
    auto fromBuffer = getJPEGDataWithQuality(image, 1.0);
    auto fromPixbuf = getJPEGDataWithQuality(image.toPixbuf(), 1.0);
    ASSERT_TRUE(fromBuffer && fromPixbuf);
    EXPECT_EQ(*fromBuffer, *fromPixbuf);
    auto decoded = decode(*fromBuffer);
    ASSERT_TRUE(decoded);
    const std::uint8_t* pixel = decoded->get_pixels();
    EXPECT_GE(pixel[0], 250);
    EXPECT_GE(pixel[1], 250);
    EXPECT_GE(pixel[2], 250);

    // An RGB pixbuf without alpha, with row padding.
    auto rgb = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 7, 3);
    rgb->fill(0x204080ff);
    // With no alpha, width 7 and height 3, each row holds 21 bytes of pixels and may be padded out
    // to the pixbuf's rowstride. The encoder must step by the stride, or the decoded width and
    // content go wrong.
    auto jpeg = getJPEGDataWithQuality(rgb, 0.8);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(decode(*jpeg)->get_width(), 7);
}

// The HEIF decoder's way in: rows as libheif hands them over, with padding after each.
TEST(JPEGEncoding, DecoderRowsWithPaddingGiveTheSameFileAsThePackedPicture) {
    // Some alpha bytes are varied so the RGBA path has real transparency to flatten. The RGB case
    // uses a fully opaque picture: only three channels are copied for it, so the packed encoding
    // can match only if alpha is 255 everywhere.
    RGBAImage image = noise(13, 9);
    // i starts at 3 and steps by 8, so every other pixel gets the low byte of i*7 as its alpha.
    for (size_t i = 3; i < image.pixels.size(); i += 8) image.pixels[i] = std::uint8_t(i * 7);  // some see-through
    RGBAImage opaque = noise(13, 9);
    struct Case {
        const char* what;
        const RGBAImage& picture;
        int channels;
        decltype(&jpegFromRGBRows) encode;
    } cases[] = {{"RGB", opaque, 3, jpegFromRGBRows}, {"RGBA", image, 4, jpegFromRGBARows}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row carries 9 extra bytes past its pixel data. They are filled with 0xAB, so
        // reading padding as pixels would change the output.
        const std::size_t stride = 13 * c.channels + 9;
        std::vector<std::uint8_t> rows(stride * 9, 0xAB);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x)
                for (int k = 0; k < c.channels; ++k)
                    rows[y * stride + x * c.channels + k] = c.picture.pixels[(y * 13 + x) * 4 + k];
        const auto fromRows = c.encode(rows.data(), 13, 9, stride, 0.75);
        ASSERT_TRUE(fromRows);
        // The same picture and factor through the packed path must give an identical file.
        EXPECT_EQ(*fromRows, *getJPEGDataWithQuality(c.picture, 0.75));

        // A stride one byte shorter than a row's pixel data, a null pointer or a zero width must
        // each give no result.
        EXPECT_FALSE(c.encode(rows.data(), 13, 9, 13 * c.channels - 1, 0.75));  // rows overlap
        EXPECT_FALSE(c.encode(nullptr, 13, 9, stride, 0.75));
        EXPECT_FALSE(c.encode(rows.data(), 0, 9, stride, 0.75));
    }
}

// Pictures that cannot be encoded give an empty optional. These are no pixels, a zero or negative
// width, a buffer shorter than width*height*4, and a width of 70000, past the 65535 limit of a
// JPEG dimension.
TEST(JPEGEncoding, PicturesWithoutPixelsGiveNothing) {
    RGBAImage shortBuffer(4, 4);
    shortBuffer.pixels.resize(10);
    RGBAImage tooWide;
    tooWide.width = 70000;
    tooWide.height = 1;
    tooWide.pixels.resize(70000 * 4);
    for (const RGBAImage& image : {RGBAImage(), RGBAImage(0, 5), RGBAImage(-1, 3), shortBuffer, tooWide})
        EXPECT_FALSE(getJPEGDataWithQuality(image, 0.8));
    // A null pixbuf likewise gives nothing.
    EXPECT_FALSE(getJPEGDataWithQuality(Glib::RefPtr<Gdk::Pixbuf>(), 0.8));
}

// fromPixbuf must undo toPixbuf exactly, in both sizes and every byte, and an empty pixbuf gives
// an image that is not valid.
TEST(RGBAImage, PixbufRoundTripKeepsPixels) {
    const RGBAImage image = noise(5, 3);
    const RGBAImage back = RGBAImage::fromPixbuf(image.toPixbuf());
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.pixels, image.pixels);
    EXPECT_FALSE(RGBAImage::fromPixbuf({}).isValid());
}
