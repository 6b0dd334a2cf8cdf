/*
 * Tests roundCorners by filling RGBA pixbufs with one known colour and reading back the alpha byte
 * of chosen pixels to see where corners were cut. The cases cover the default inscribed circle,
 * radii taken as fractions of each side, fractions of zero and above one half, and an empty image.
 */
#include "kit/ImageExtensions.h"

#include <gtest/gtest.h>

#include "kit/GtkmmWrappers.h"

namespace {

Glib::RefPtr<Gdk::Pixbuf> opaque(int width, int height) {
    tovak::ensureGtkmmWrappers();
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, width, height);
    image->fill(0x3366ccff);
    return image;
}

int alphaAt(const Glib::RefPtr<Gdk::Pixbuf>& image, int x, int y) {
    // The alpha byte is channel 3 of the pixel. Rows are found through the rowstride, not the
    // width times four, because rows may carry padding.
    return image->get_pixels()[y * image->get_rowstride() + x * image->get_n_channels() + 3];
}

}  // namespace

TEST(ImageExtensions, TheDefaultCutsTheInscribedCircle) {
    auto source = opaque(64, 64);
    auto round = tovak::roundCorners(source);
    ASSERT_TRUE(round);
    EXPECT_EQ(round->get_width(), 64);
    EXPECT_EQ(round->get_height(), 64);
    // With radius 32 centred at (32, 32), pixel (6, 6) has its centre at (6.5, 6.5), about 36.1
    // from the middle. That is outside the circle, so it is cleared.
    for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}, {6, 6}}) EXPECT_EQ(alphaAt(round, x, y), 0);
    for (auto [x, y] : {std::pair{32, 32}, {32, 1}, {1, 32}, {62, 32}}) EXPECT_GT(alphaAt(round, x, y), 200);
    // The colour comes through and the source stays as it was.
    const guint8* p = round->get_pixels() + 32 * round->get_rowstride() + 32 * 4;
    // Packs the red, green and blue bytes back into one number so they can be compared with the
    // fill colour minus its alpha.
    EXPECT_EQ((int(p[0]) << 16) | (p[1] << 8) | p[2], 0x3366cc);
    EXPECT_EQ(alphaAt(source, 0, 0), 255);
}

TEST(ImageExtensions, RadiiAreFractionsOfEachSide) {
    // 100 × 40 with 0.25: radii 25 and 10.
    auto round = tovak::roundCorners(opaque(100, 40), 0.25, 0.25);
    // For pixel (5, 2) the corner ellipse has its centre at (25, 10). The test gives
    // ((5.5−25)/25)² + ((2.5−10)/10)² ≈ 0.61 + 0.56 = 1.17, which is above 1, so the pixel is cut.
    EXPECT_EQ(alphaAt(round, 0, 0), 0);
    EXPECT_EQ(alphaAt(round, 5, 2), 0);      // inside the corner's ellipse cut-off
    EXPECT_GT(alphaAt(round, 26, 0), 200);   // past the horizontal radius: straight edge
    EXPECT_GT(alphaAt(round, 0, 11), 200);   // past the vertical radius
    EXPECT_GT(alphaAt(round, 50, 20), 200);
}

TEST(ImageExtensions, ZeroKeepsEveryPixelAndLargeFractionsActAsOneHalf) {
    auto square = tovak::roundCorners(opaque(20, 20), 0, 0);
    EXPECT_EQ(alphaAt(square, 0, 0), 255);
    EXPECT_EQ(alphaAt(square, 19, 19), 255);
    // The default call is compared pixel for pixel with fractions of 3.0, so any fraction above
    // one half gives the same result as the default.
    auto half = tovak::roundCorners(opaque(40, 40));
    auto more = tovak::roundCorners(opaque(40, 40), 3.0, 3.0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(alphaAt(half, x, y), alphaAt(more, x, y)) << x << "," << y;
    EXPECT_FALSE(tovak::roundCorners({}));
}
