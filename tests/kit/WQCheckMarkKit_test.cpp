/*
 * Checks how resizingBehaviorApply places the design space in a target rectangle for each resizing
 * behaviour, and what WQCheckMarkView::drawMark paints on a Cairo ARGB32 image surface. The
 * drawing tests render into a Canvas, read single pixels back and sort them with colour
 * predicates. The predicates accept a band of values rather than exact ones, so antialiasing and
 * rounding do not break the checks. Coordinates are surface pixels with y growing downward.
 */
#include "kit/WQCheckMarkKit.h"

#include <cairomm/surface.h>
#include <gtest/gtest.h>

#include "kit/WQCheckMarkView.h"

using tovak::WQCheckMarkKit;
using tovak::WQCheckMarkView;
using tovak::WQCheckMarkViewType;
using Rect = WQCheckMarkKit::Rect;
using Behavior = WQCheckMarkKit::ResizingBehavior;

namespace {

struct Pixel {
    int r, g, b, a;
};

class Canvas {
public:
    Canvas(int width, int height) : surface_(Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height)) {}
    Cairo::RefPtr<Cairo::Context> context() { return Cairo::Context::create(surface_); }
    // Flushing first makes Cairo finish pending drawing into the memory read here. Rows are
    // get_stride() bytes apart, which may be more than width × 4, so the offset uses the stride.
    Pixel at(int x, int y) {
        surface_->flush();
        const unsigned char* p = surface_->get_data() + y * surface_->get_stride() + x * 4;
        return {p[2], p[1], p[0], p[3]};  // premultiplied BGRA in memory
    }

private:
    Cairo::RefPtr<Cairo::ImageSurface> surface_;
};

// Only alpha is tested: a newly created surface is fully transparent, so any pixel that drawMark
// left untouched passes.
bool isTransparent(Pixel p) {
    return p.a == 0;
}
// The stored colours are premultiplied, so every colour predicate also requires full alpha, and an
// antialiased edge pixel with partial alpha matches none of them.
bool isWhite(Pixel p) {
    return p.a == 255 && p.r > 240 && p.g > 240 && p.b > 240;
}
bool isGreen(Pixel p) {
    return p.a == 255 && p.r < 10 && p.g > 170 && p.b < 30;
}
bool isRed(Pixel p) {
    return p.a == 255 && p.r > 210 && p.g < 15 && p.b < 15;
}
bool isYellow(Pixel p) {
    return p.a == 255 && p.r > 250 && p.g > 225 && p.b < 10;
}

}  // namespace

TEST(WQCheckMarkKit, TheDesignSpaceIsFittedAndCentred) {
    // The equal and zero-target cases show that the design space is 120 × 120. With center, a 200
    // × 100 target keeps that size and is offset by (200−120)/2 = 40 and (100−120)/2 = −10. With
    // aspectFill, a 120 × 60 target is scaled by the larger ratio, max(1, 0.5) = 1, so the 120 ×
    // 120 square sits at y = (60−120)/2 = −30.
    const Rect design = WQCheckMarkKit::kDesignRect;
    struct Case {
        Behavior behavior;
        Rect target, expected;
    };
    const Case cases[] = {
        {Behavior::aspectFit, {0, 0, 60, 60}, {0, 0, 60, 60}},
        {Behavior::aspectFit, {0, 0, 120, 60}, {30, 0, 60, 60}},
        {Behavior::aspectFit, {0, 0, 60, 120}, {0, 30, 60, 60}},
        {Behavior::aspectFit, {10, 20, 120, 120}, {10, 20, 120, 120}},
        {Behavior::aspectFill, {0, 0, 120, 60}, {0, -30, 120, 120}},
        {Behavior::stretch, {0, 0, 240, 60}, {0, 0, 240, 60}},
        {Behavior::center, {0, 0, 200, 100}, {40, -10, 120, 120}},
        {Behavior::aspectFit, {0, 0, 120, 120}, {0, 0, 120, 120}},  // equal: unchanged
        {Behavior::aspectFit, {0, 0, 0, 0}, {0, 0, 120, 120}},      // zero target: design size
    };
    for (const auto& c : cases) {
        const Rect r = WQCheckMarkKit::resizingBehaviorApply(c.behavior, design, c.target);
        EXPECT_EQ(r, c.expected) << int(c.behavior) << " " << c.target.width << "x" << c.target.height << " -> " << r.x
                                 << "," << r.y << " " << r.width << "x" << r.height;
    }
}

TEST(WQCheckMarkKit, AWideFrameDrawsACentredDisc) {
    Canvas canvas(120, 60);
    // The 120 × 60 frame is fitted as in the aspectFit case above, so the disc fills the 60 × 60
    // square from x = 30 to 90: x = 25 and 95 fall outside it, while 33 and 87 fall inside.
    WQCheckMarkView::drawMark(canvas.context(), WQCheckMarkViewType::check, 0, 0, 120, 60);
    EXPECT_TRUE(isTransparent(canvas.at(25, 30)));
    EXPECT_TRUE(isGreen(canvas.at(33, 30)));
    EXPECT_TRUE(isGreen(canvas.at(87, 30)));
    EXPECT_TRUE(isTransparent(canvas.at(95, 30)));
    // (31, 2) lies about 40 pixels from the centre (60, 30), beyond the radius of 30.
    EXPECT_TRUE(isTransparent(canvas.at(31, 2)));  // outside the round edge, inside the square
}

TEST(WQCheckMarkKit, EachKindHasItsColourAndAWhiteSymbol) {
    struct Case {
        WQCheckMarkViewType type;
        bool (*disc)(Pixel);
        int symbolX, symbolY;  // a point on the symbol in a 120 × 120 frame (y down)
    };
    const Case cases[] = {
        {WQCheckMarkViewType::check, isGreen, 48, 82},        // the corner where the two strokes meet
        {WQCheckMarkViewType::x, isRed, 60, 60},              // the crossing
        {WQCheckMarkViewType::exclamation, isYellow, 60, 40},  // the bar of "!"
        {WQCheckMarkViewType::question, isYellow, 60, 84},     // above the dot of "?"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.type));
        Canvas canvas(120, 120);
        WQCheckMarkView::drawMark(canvas.context(), c.type, 0, 0, 120, 120);
        // (15, 60) and (60, 110) are 45 and 50 pixels from the centre and away from every symbol,
        // so they show only the kind's colour.
        EXPECT_TRUE(c.disc(canvas.at(15, 60)));
        EXPECT_TRUE(c.disc(canvas.at(60, 110)));
        // Scanning a 7 × 7 window of 49 pixels and requiring a single white one lets the symbol's
        // exact edges and antialiasing shift slightly without failing the test.
        int white = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) white += isWhite(canvas.at(c.symbolX + dx, c.symbolY + dy));
        EXPECT_GT(white, 0);
    }
}

TEST(WQCheckMarkKit, AFrameWithoutAreaDrawsNothingAndDoesNotThrow) {
    const Rect frames[] = {{0, 0, 0, 50}, {0, 0, 50, 0}};
    for (const auto& frame : frames) {
        for (auto type : {WQCheckMarkViewType::check, WQCheckMarkViewType::x, WQCheckMarkViewType::exclamation,
                          WQCheckMarkViewType::question}) {
            Canvas canvas(60, 60);
            auto context = canvas.context();
            EXPECT_NO_THROW(WQCheckMarkView::drawMark(context, type, frame.x, frame.y, frame.width, frame.height))
                << frame.width << "x" << frame.height;
            EXPECT_TRUE(isTransparent(canvas.at(5, 5)));
            // A success status on the target shows that drawMark left Cairo in no error state,
            // even though it did not throw.
            EXPECT_EQ(context->get_target()->get_status(), CAIRO_STATUS_SUCCESS);
        }
    }
}
