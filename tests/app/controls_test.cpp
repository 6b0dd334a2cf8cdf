// The custom controls without a display: the toggle switch's state machine and geometry, the
// help button's behaviour, the slider's geometry, and the drawings of the switch and the slider
// on image surfaces at their extreme states.

#include <cairomm/surface.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/controls/ControlGeometry.h"
#include "app/controls/DadizSliderCell.h"
#include "app/controls/InfoButtonLogic.h"
#include "app/controls/QORSwitchLogic.h"
#include "app/controls/QORSwitchPainter.h"

using namespace parlivo;
using controls::Color;
using controls::Rect;

namespace {

struct Pixel {
    int r, g, b, a;
};

// Wraps one ARGB32 image surface. Every context() call makes a new Cairo context on that same
// surface, so drawing done through several contexts accumulates, and at() reads the combined
// result back.
class Canvas {
public:
    Canvas(int width, int height) : surface_(Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height)) {}
    Cairo::RefPtr<Cairo::Context> context() { return Cairo::Context::create(surface_); }
    // Straight RGBA of one pixel.
    Pixel at(int x, int y) {
        // Pending drawing must be written into the surface's memory before its raw bytes are read.
        surface_->flush();
        // Rows are addressed by the surface's stride, since it can exceed width * 4. On a
        // little-endian host each ARGB32 pixel lies in memory as B, G, R, A, which is why p[2] is
        // red and p[0] blue.
        const unsigned char* p = surface_->get_data() + y * surface_->get_stride() + x * 4;
        const int a = p[3];
        // Cairo keeps colours premultiplied by alpha, so each channel is divided back by alpha: a
        // stored 64 at alpha 128 gives 64 * 255 / 128 = 127. Alpha 0 yields 0 rather than dividing
        // by zero, and std::min caps rounding at 255.
        auto straight = [a](int c) { return a == 0 ? 0 : std::min(255, c * 255 / a); };
        return {straight(p[2]), straight(p[1]), straight(p[0]), a};
    }

private:
    Cairo::RefPtr<Cairo::ImageSurface> surface_;
};

// Absolute tolerance, suited to geometry that should match to rounding error.
bool near(double a, double b, double tolerance = 1e-9) { return std::abs(a - b) <= tolerance; }

}  // namespace

// --- Toggle switch ---

TEST(QORSwitchLogic, UserInputChangesTheStateAndSaysWhenToSendTheAction) {
    // Each step acts on the switch; the result is whether that step sends the action.
    using Step = std::function<bool(QORSwitchLogic&)>;
    // Pressing never sends the action by itself; only the release, the keys and toggle report
    // whether a step sent it.
    const Step down = [](QORSwitchLogic& s) { s.mouseDown(); return false; };
    const Step up = [](QORSwitchLogic& s) { return s.mouseUp(); };
    // The second argument is 40 here, the same 40 the half-way cases measure against: 20 is
    // exactly half and 19.99 falls left of it.
    auto dragTo = [](double x) -> Step { return [x](QORSwitchLogic& s) { s.mouseDragged(x, 40); return false; }; };
    const Step left = [](QORSwitchLogic& s) { return s.moveLeft(); };
    const Step right = [](QORSwitchLogic& s) { return s.moveRight(); };
    const Step toggle = [](QORSwitchLogic& s) { return s.toggle(); };
    const Step disable = [](QORSwitchLogic& s) { s.setEnabled(false); return false; };
    // startOn is set before the steps without counting as an action; actions is how many steps
    // returned true.
    struct Case {
        const char* what;
        bool startOn;
        std::vector<Step> steps;
        bool endOn;
        int actions;
    } cases[] = {
        {"a click turns it on", false, {down, up}, true, 1},
        {"a click turns it off", true, {down, up}, false, 1},
        {"a drag released on the right half turns it on", false, {down, dragTo(5), dragTo(31), up}, true, 1},
        {"a drag back to the start changes nothing", false, {down, dragTo(30), dragTo(12), up}, false, 0},
        {"exactly half the width counts as the right", false, {down, dragTo(20), up}, true, 1},
        {"just left of half is the left", true, {down, dragTo(19.99), up}, false, 1},
        {"a release without a press decides nothing", false, {up}, false, 0},
        {"Left turns it off", true, {left}, false, 1},
        {"Left does nothing when off", false, {left}, false, 0},
        {"Right turns it on", false, {right}, true, 1},
        {"Right does nothing when on", true, {right}, true, 0},
        {"Space toggles", false, {toggle, toggle, toggle}, true, 3},
        {"disabled: the mouse does nothing", false, {disable, down, up}, false, 0},
        {"disabled: keys do nothing", true, {disable, left, toggle}, true, 0},
        {"disabled mid-press: the release decides nothing", false, {down, disable, up}, false, 0},
    };
    // Each case gets a fresh switch, so no press, drag or enabled state carries over from the case
    // before.
    for (const auto& c : cases) {
        QORSwitchLogic logic;
        logic.setChecked(c.startOn);
        int actions = 0;
        for (const auto& step : c.steps) actions += step(logic) ? 1 : 0;
        EXPECT_EQ(logic.checked(), c.endOn) << c.what;
        EXPECT_EQ(actions, c.actions) << c.what;
        // Holds for every sequence, including a release without a press and a switch disabled
        // mid-press.
        EXPECT_FALSE(logic.isActive() || logic.hasDragged()) << c.what << ": tracking ends with the release";
    }

    // Only the user path is gated by enabled. setChecked returns whether the value changed, so
    // repeating true returns false.
    QORSwitchLogic disabled;
    disabled.setEnabled(false);
    EXPECT_FALSE(disabled.setCheckedByUser(true)) << "an accessibility client cannot change a disabled switch";
    EXPECT_TRUE(disabled.setChecked(true)) << "the program can";
    EXPECT_FALSE(disabled.setChecked(true)) << "the same value again is no change";
}

TEST(QORSwitchLogic, KnobAndColoursFollowTheStateAndTheDrag) {
    const double w = 40, h = 22;
    // Both knob widths divide the inner width 38: at rest 38 / 1.618... ≈ 23.49, pressed 38 / 1.38
    // ≈ 27.54. The knob is inset 1 on every side, so its height is 22 - 2 = 20.
    const double rest = (w - 2) / 1.6180340051651, pressed = (w - 2) / 1.38;
    struct Case {
        bool pressed, onSide;
        Rect expected;
    } cases[] = {
        {false, false, {1, 1, rest, 20}},
        {false, true, {w - rest - 1, 1, rest, 20}},
        {true, false, {1, 1, pressed, 20}},
        {true, true, {w - pressed - 1, 1, pressed, 20}},
    };
    for (const auto& c : cases) {
        // On the on side the knob ends 1 short of the right edge: x = 40 - 23.49 - 1 ≈ 15.51 at
        // rest.
        const Rect knob = QORSwitchLogic::knobRect(w, h, c.pressed, c.onSide);
        EXPECT_TRUE(near(knob.x, c.expected.x) && near(knob.width, c.expected.width) && knob.y == 1 && knob.height == 20)
            << c.pressed << c.onSide;
    }

    QORSwitchLogic logic;
    // A default switch is off and enabled.
    auto frame = logic.frame(w, h);
    EXPECT_EQ(frame.border, QORSwitchLogic::offBorder);
    EXPECT_EQ(frame.fill.alpha, 0.0) << "clear track when off";
    EXPECT_EQ(frame.opacity, 1.0);

    // Dragging towards on shows the on colours and the knob at the right before the release.
    logic.mouseDown();
    // 35 is past the half-way point of 20, so the frame shows the on colours and the knob on the
    // right although checked() is still false.
    logic.mouseDragged(35, w);
    frame = logic.frame(w, h);
    EXPECT_EQ(frame.fill, QORSwitchLogic::defaultTint);
    EXPECT_EQ(frame.border, QORSwitchLogic::defaultTint);
    EXPECT_TRUE(near(frame.knob.width, pressed));
    EXPECT_TRUE(near(frame.knob.x, w - pressed - 1));
    EXPECT_TRUE(logic.followsDrag());
    // Released past half way, the switch is now on, so the next frame is drawn in the on state.
    logic.mouseUp();

    const Color tint{0.1, 0.2, 0.9, 1}, border{1, 0, 0, 1};
    frame = logic.frame(w, h, tint, border);
    EXPECT_EQ(frame.fill, tint);
    EXPECT_EQ(frame.border, border) << "the override wins in both states";
    // Back to off: the border override still replaces the off border.
    logic.setChecked(false);
    EXPECT_EQ(logic.frame(w, h, tint, border).border, border);
    logic.setEnabled(false);
    EXPECT_EQ(logic.frame(w, h).opacity, 0.5);
}

TEST(QORSwitchLogic, TheSettlingAnimationOvershootsAndEndsOnTarget) {
    // overshootTiming holds the four control values of a cubic Bézier timing curve; its endpoints
    // map exactly to 0 and 1.
    const auto& c = QORSwitchLogic::overshootTiming;
    EXPECT_EQ(controls::cubicBezierTiming(c[0], c[1], c[2], c[3], 0), 0);
    EXPECT_EQ(controls::cubicBezierTiming(c[0], c[1], c[2], c[3], 1), 1);
    double peak = 0;
    // The 99 interior samples find the peak; a value above 1.05 shows the curve overshoots.
    for (int i = 1; i < 100; ++i) peak = std::max(peak, controls::cubicBezierTiming(c[0], c[1], c[2], c[3], i / 100.0));
    EXPECT_GT(peak, 1.05) << "the knob swings past its end before it settles";
    const auto& d = QORSwitchLogic::dragTiming;
    double previous = 0;
    // The drag curve must never fall back and never pass 1 at any sample.
    for (int i = 1; i <= 100; ++i) {
        const double v = controls::cubicBezierTiming(d[0], d[1], d[2], d[3], i / 100.0);
        EXPECT_GE(v, previous);
        EXPECT_LE(v, 1.0);
        previous = v;
    }
    // Colours never overshoot, rectangles do.
    EXPECT_EQ(controls::lerp(Color{0, 0, 0, 0}, Color{1, 1, 1, 1}, 1.2), (Color{1, 1, 1, 1}));
    EXPECT_TRUE(near(controls::lerp(Rect{0, 0, 10, 10}, Rect{10, 0, 10, 10}, 1.2).x, 12));
}

TEST(QORSwitchPainter, DrawsTheTrackAndKnobAtTheExtremeStates) {
    const double w = 40, h = 22;
    // Pressing here is only mouseDown with no drag, so a pressed knob stays on its current side.
    auto draw = [&](bool on, bool pressed, bool enabled) {
        QORSwitchLogic logic;
        logic.setChecked(on);
        logic.setEnabled(enabled);
        if (pressed) logic.mouseDown();
        Canvas canvas{int(w), int(h)};
        paintQORSwitch(canvas.context(), w, h, logic.frame(w, h));
        return canvas;
    };
    auto isWhite = [](Pixel p) { return p.a > 240 && p.r > 240 && p.g > 240 && p.b > 240; };
    // Each channel must be within 5 of the expected tint value.
    auto isTint = [](Pixel p) { return p.a > 240 && std::abs(p.r - 69) < 6 && std::abs(p.g - 219) < 6 && std::abs(p.b - 92) < 6; };

    auto off = draw(false, false, true);
    EXPECT_TRUE(isWhite(off.at(10, 11))) << "the knob rests at the left";
    // At rest off the knob spans x 1 to about 24.5, so x = 34 lies on bare track.
    EXPECT_EQ(off.at(34, 11).a, 0) << "the track is clear";
    // Row 0 is where the border lies; alpha between 30 and 80 means a partly transparent stroke.
    EXPECT_GT(off.at(20, 0).a, 30) << "the border shows";
    EXPECT_LT(off.at(20, 0).a, 80);

    auto on = draw(true, false, true);
    EXPECT_TRUE(isWhite(on.at(30, 11))) << "the knob rests at the right";
    EXPECT_TRUE(isTint(on.at(6, 11))) << "the track is filled with the tint";

    auto pressedOff = draw(false, true, true);
    // The pressed knob reaches x ≈ 28.5, covering x = 26, while the resting knob ends near 24.5
    // and leaves that pixel clear.
    EXPECT_TRUE(isWhite(pressedOff.at(26, 11))) << "a pressed knob is wider";
    EXPECT_EQ(off.at(26, 11).a, 0);

    auto disabled = draw(true, false, false);
    const Pixel faded = disabled.at(6, 11);
    // Opacity 0.5 gives alpha ≈ 128; at() unpremultiplies, so the green channel keeps its full
    // value.
    EXPECT_NEAR(faded.a, 128, 3) << "half opacity when disabled";
    EXPECT_TRUE(std::abs(faded.g - 219) < 8) << "with the same colour";
}

// --- Help button ---

TEST(InfoButtonLogic, PopoverFollowsHoverOrClicksAndTheColoursFollowBoth) {
    using Command = InfoButtonLogic::PopoverCommand;
    // In hover mode, entering asks for the popover and leaving asks to close it; popoverDidShow
    // and popoverDidClose report back what actually happened.
    InfoButtonLogic hover;
    EXPECT_EQ(hover.mouseEntered(), Command::show);
    hover.popoverDidShow();
    EXPECT_EQ(hover.mouseExited(), Command::close);
    hover.popoverDidClose();

    InfoButtonLogic click;
    // In click mode the pointer only changes colours: the hovered circle is drawn at full alpha.
    click.showOnHover = false;
    EXPECT_EQ(click.mouseEntered(), Command::none) << "pointing only brightens";
    EXPECT_EQ(click.circleColor({0, 0, 0, 1}).alpha, 1.0);
    EXPECT_EQ(click.clicked(), Command::show);
    click.popoverDidShow();
    // A popover opened by a click ignores the pointer leaving; only the next click closes it.
    EXPECT_EQ(click.mouseExited(), Command::none) << "a clicked popover stays when the pointer leaves";
    EXPECT_EQ(click.clicked(), Command::close);

    // Outline mode, popover open, pointer elsewhere: full circle, dimmed mark.
    InfoButtonLogic outline;
    // In outline mode the open popover keeps the circle at full primary and dims the mark to alpha
    // 0.35; once closed and unhovered, the circle itself drops to 0.35.
    outline.fillMode = false;
    outline.popoverDidShow();
    const Color primary{0.2, 0.4, 0.6, 1}, secondary{0.5, 0.5, 0.5, 1};
    EXPECT_EQ(outline.circleColor(primary), primary);
    EXPECT_NEAR(outline.markColor(primary, secondary).alpha, 0.35, 1e-9);
    outline.popoverDidClose();
    EXPECT_NEAR(outline.circleColor(primary).alpha, 0.35, 1e-9);
    // A default-constructed button is in fill mode.
    EXPECT_EQ(InfoButtonLogic().markColor(primary, secondary), secondary) << "fill mode marks in the second colour";

    // A 20-point button uses a 12-point font and a circle inset by 2 on every side.
    EXPECT_EQ(InfoButtonLogic::fontSize(20), 12);
    EXPECT_EQ(InfoButtonLogic::circleRect(20), (Rect{2, 2, 16, 16}));
}

// --- Slider ---

TEST(DadizSliderCell, KnobAndGrooveSitOnTheSameBandWhateverTheHeight) {
    struct Case {
        Rect rect;
        double circleX, bandTop;
    } cases[] = {
        {{0, 0, 21, 21}, 7.5, 5},     // k = round(9 x 0.78333) = 7; band top round(4.5) = 5
        {{10, 4, 21, 12}, 17.5, 4},   // a band exactly as tall as the rectangle
        {{0, 0, 20, 30}, 6.5, 9},     // k = round(8 x 0.78333) = 6
        {{0, 0, 24, 22}, 9.5, 5},     // k = round(12 x 0.78333) = 9
    };
    for (const auto& c : cases) {
        // The circle is always 11 wide, with its top half a pixel below the band top. The 3 x 3
        // dot at circle + 4 / band + 4.5 is concentric with it: both centres are at circleX + 5.5,
        // bandTop + 6.
        const Rect circle = DadizSliderCell::knobCircle(c.rect);
        EXPECT_DOUBLE_EQ(circle.x, c.circleX) << c.rect.width;
        EXPECT_DOUBLE_EQ(circle.y, c.bandTop + 0.5);
        EXPECT_EQ(circle.width, 11);
        EXPECT_EQ(DadizSliderCell::centreDot(c.rect), (Rect{c.circleX + 4, c.bandTop + 4.5, 3, 3}));
        // The groove is 5 high, starts 6 below the band top and is inset 1 pixel at each side of
        // the rectangle.
        const Rect groove = DadizSliderCell::groove(c.rect);
        EXPECT_EQ(groove.height, 5);
        EXPECT_DOUBLE_EQ(groove.y, c.bandTop + 6);
        EXPECT_DOUBLE_EQ(groove.x, c.rect.x + 1);
        EXPECT_DOUBLE_EQ(groove.width, c.rect.width - 2);
    }
    // Placed for GTK: the circle centred on the platform's knob, the groove through its middle.
    const Rect range{0, 0, 200, 22};
    // knobRectCentredAt builds the knob rectangle whose circle is centred on the given x;
    // barRectFor builds the bar rectangle whose groove lines up vertically with that circle.
    const Rect knob = DadizSliderCell::knobRectCentredAt(100, range);
    EXPECT_DOUBLE_EQ(DadizSliderCell::knobCircle(knob).midX(), 100);
    EXPECT_DOUBLE_EQ(DadizSliderCell::groove(DadizSliderCell::barRectFor(range)).midY(),
                     DadizSliderCell::knobCircle(knob).midY());
}

TEST(DadizSliderCell, DrawsTheGrooveAndTheKnobAtBothEnds) {
    const Rect range{0, 0, 200, 22};
    // The centres are near each end of the 200-wide range, so the knob is tested at both extremes.
    for (double centre : {10.5, 189.5}) {
        Canvas canvas(200, 22);
        // One context draws the bar and then the knob, so the knob is painted over the groove.
        auto context = canvas.context();
        DadizSliderCell::drawBar(context, DadizSliderCell::barRectFor(range));
        const Rect knob = DadizSliderCell::knobRectCentredAt(centre, range);
        DadizSliderCell::drawKnob(context, knob);
        const Rect circle = DadizSliderCell::knobCircle(knob);
        const int cx = int(circle.midX()), cy = int(circle.midY());
        // Light at the top of the knob, blue-grey at the bottom, a dark dot in the middle.
        const Pixel top = canvas.at(cx, int(circle.y) + 2), bottom = canvas.at(cx, int(circle.y + circle.height) - 2);
        EXPECT_GT(top.r, 200) << centre;
        EXPECT_LT(bottom.r, 150) << centre;
        EXPECT_GT(bottom.b, bottom.r) << centre;
        EXPECT_LT(canvas.at(cx, cy).r, top.r) << centre;
        // The groove, far from the knob: dark and opaque, through the knob's middle.
        const int far = centre < 100 ? 150 : 50;
        const Pixel groove = canvas.at(far, cy);
        EXPECT_EQ(groove.a, 255) << centre;
        EXPECT_LT(groove.r, 60) << centre;
        // Nothing above the groove away from the knob.
        EXPECT_EQ(canvas.at(far, cy - 5).a, 0) << centre;
    }
}
