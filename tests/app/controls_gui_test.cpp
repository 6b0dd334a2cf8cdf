// The custom controls as widgets: the toggle switch under the mouse, the keys and an
// accessibility client; the drawn switch and slider; the help button's popover; the alert
// popover's answers and lifetime; the image well and the picture reader behind it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/main.h>
#include <gtkmm/scale.h>
#include <gtkmm/button.h>
#include <gtkmm/popover.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "tests/support/KeyPress.h"
#include "tests/support/RunLoop.h"
#include "app/controls/DadizSliderCell.h"
#include "app/controls/ImageFileLoader.h"
#include "app/controls/InfoButton.h"
#include "app/controls/QORSwitch.h"
#include "app/controls/WQChooseImageView.h"
#include "app/controls/ZOAAlertPopover.h"

using namespace parlivo;
namespace fs = std::filesystem;

namespace {

// Each test gets its own window; show() puts the widget under test into it.
class ControlsTest : public ::testing::Test {
protected:
    // Runs once before any test of the suite; widgets cannot be made before GTK and gtkmm's
    // wrappers are initialised.
    static void SetUpTestSuite() {
        gtk_init(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }

    // A window holding `widget`, shown and realized.
    void show(Gtk::Widget& widget) {
        window.add(widget);
        window.show_all();
        // A widget is mapped before its size is settled, so the loop also waits for an allocated
        // width above 1 before events or drawing rely on coordinates.
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return widget.get_mapped() && widget.get_allocated_width() > 1; }));
    }

    static void send(Gtk::Widget& widget, GdkEvent* event) {
        // gdk_event_free below releases the event's window, so a reference of its own is taken
        // here; send_event marks the event as synthetic, and gtk_widget_event hands it straight to
        // the widget without the event queue.
        event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(widget.gobj()))));
        event->any.send_event = TRUE;
        gtk_widget_event(GTK_WIDGET(widget.gobj()), event);
        gdk_event_free(event);
    }
    // Presses or releases the first mouse button at x and y in the widget's own coordinates.
    static void button(Gtk::Widget& widget, GdkEventType type, double x, double y) {
        GdkEvent* event = gdk_event_new(type);
        event->button.button = 1;
        event->button.x = x;
        event->button.y = y;
        send(widget, event);
    }
    static void motion(Gtk::Widget& widget, double x, double y) {
        GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
        event->motion.x = x;
        event->motion.y = y;
        // The button-1 mask makes the motion count as a drag with the button held.
        event->motion.state = GDK_BUTTON1_MASK;
        send(widget, event);
    }
    static bool key(Gtk::Widget& widget, guint keyval) {
        // Returns whether the widget handled the key; false means GTK would pass it on, for
        // example to focus movement.
        return testsupport::pressKey(GTK_WIDGET(widget.gobj()), keyval);
    }

    // The widget as drawn now, on an image surface of its size.
    static Cairo::RefPtr<Cairo::ImageSurface> render(Gtk::Widget& widget) {
        // The surface is ARGB32 at the widget's allocated size, so its pixels are premultiplied by
        // alpha.
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, widget.get_allocated_width(),
                                                   widget.get_allocated_height());
        auto context = Cairo::Context::create(surface);
        gtk_widget_draw(GTK_WIDGET(widget.gobj()), context->cobj());
        surface->flush();
        return surface;
    }
    // Straight RGBA.
    static std::array<int, 4> pixel(const Cairo::RefPtr<Cairo::ImageSurface>& surface, int x, int y) {
        // Cairo stores each ARGB32 pixel as one native-endian 32-bit word, so on a little-endian
        // machine the bytes run blue, green, red, alpha.
        const unsigned char* p = surface->get_data() + y * surface->get_stride() + x * 4;
        const int a = p[3];
        // Undoes the premultiplication: a channel stored as 100 with alpha 200 gives 100 × 255 /
        // 200 = 127; a transparent pixel gives 0, and results are capped at 255.
        auto straight = [a](int c) { return a == 0 ? 0 : std::min(255, c * 255 / a); };
        return {straight(p[2]), straight(p[1]), straight(p[0]), a};
    }

    Gtk::Window window;
};

AtkStateSet* states(Gtk::Widget& widget) {
    // The state set comes back with a reference the caller must release, as hasState does.
    return atk_object_ref_state_set(gtk_widget_get_accessible(GTK_WIDGET(widget.gobj())));
}

bool hasState(Gtk::Widget& widget, AtkStateType state) {
    AtkStateSet* set = states(widget);
    const bool has = atk_state_set_contains_state(set, state);
    g_object_unref(set);
    return has;
}

}  // namespace

TEST_F(ControlsTest, SwitchTogglesForTheUserAndSendsItsActionOnlyForTheirChanges) {
    QORSwitch control;
    int actions = 0;
    std::vector<bool> bound;
    control.signalAction().connect([&](QORSwitch& sender) {
        EXPECT_EQ(&sender, &control);
        ++actions;
    });
    control.bindChecked([&](bool value) { bound.push_back(value); });
    show(control);

    // Two equal settings from code: no action at all, and the bound callback hears only the first,
    // which is a real change.
    control.setChecked(true);
    control.setChecked(true);
    EXPECT_EQ(actions, 0) << "changes made in code send nothing";
    EXPECT_EQ(bound, std::vector<bool>{true}) << "the model hears of a real change once";

    // Coordinates are offset by focusMargin because the track starts inside the margin left for
    // the focus ring.
    const double m = QORSwitch::focusMargin;
    // The press alone only makes the control active; the release toggles it from on to off and
    // sends the first action.
    button(control, GDK_BUTTON_PRESS, m + 10, m + 10);
    EXPECT_TRUE(control.logic().isActive());
    button(control, GDK_BUTTON_RELEASE, m + 10, m + 10);
    EXPECT_FALSE(control.checked());
    EXPECT_EQ(actions, 1);

    // A drag to the right half turns it on; one that comes back changes nothing.
    button(control, GDK_BUTTON_PRESS, m + 5, m + 10);
    // From m+5 to m+36 ends in the right half, so the release turns it on: the second action.
    motion(control, m + 36, m + 10);
    button(control, GDK_BUTTON_RELEASE, m + 36, m + 10);
    EXPECT_TRUE(control.checked());
    EXPECT_EQ(actions, 2);
    button(control, GDK_BUTTON_PRESS, m + 30, m + 10);
    // This drag goes left and back right, ending on the side it started on, so the state stays on
    // and no action is sent.
    motion(control, m + 2, m + 10);
    motion(control, m + 35, m + 10);
    button(control, GDK_BUTTON_RELEASE, m + 35, m + 10);
    EXPECT_TRUE(control.checked());
    EXPECT_EQ(actions, 2);

    // Keys: Space toggles, Left and Right set, and an arrow with nothing to do moves on.
    EXPECT_TRUE(key(control, GDK_KEY_space));
    EXPECT_FALSE(control.checked());
    EXPECT_FALSE(key(control, GDK_KEY_Left)) << "already off: the arrow is left to focus movement";
    EXPECT_TRUE(key(control, GDK_KEY_Right));
    EXPECT_TRUE(control.checked());
    EXPECT_EQ(actions, 4);
    EXPECT_EQ(bound, (std::vector<bool>{true, false, true, false, true}));

    // Screen readers: a check box with its checked state and one action that toggles it.
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(control.gobj()));
    EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_CHECK_BOX);
    EXPECT_TRUE(hasState(control, ATK_STATE_CHECKABLE));
    EXPECT_TRUE(hasState(control, ATK_STATE_CHECKED));
    ASSERT_TRUE(ATK_IS_ACTION(accessible));
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(accessible)), 1);
    EXPECT_STREQ(atk_action_get_name(ATK_ACTION(accessible), 0), "click");
    // The accessible click toggles it off like the user would and sends action 5.
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(accessible), 0));
    EXPECT_FALSE(control.checked());
    EXPECT_FALSE(hasState(control, ATK_STATE_CHECKED));
    EXPECT_EQ(actions, 5);

    // Insensitive: nothing the user does gets through, and it is drawn at half opacity.
    control.set_sensitive(false);
    button(control, GDK_BUTTON_PRESS, m + 10, m + 10);
    button(control, GDK_BUTTON_RELEASE, m + 10, m + 10);
    key(control, GDK_KEY_space);
    key(control, GDK_KEY_Right);
    EXPECT_FALSE(atk_action_do_action(ATK_ACTION(accessible), 0));
    // setCheckedByUser refuses while insensitive and reports it with false, so no action is
    // counted.
    EXPECT_FALSE(control.setCheckedByUser(true));
    EXPECT_FALSE(control.checked());
    EXPECT_EQ(actions, 5);
    EXPECT_EQ(control.targetFrame().opacity, 0.5);
    control.setChecked(true);
    EXPECT_TRUE(control.checked()) << "the program still sets it";
    EXPECT_EQ(actions, 5);
}

TEST_F(ControlsTest, DrawnSwitchSettlesAtEachEndMirroredRightToLeft) {
    for (const auto direction : {Gtk::TEXT_DIR_LTR, Gtk::TEXT_DIR_RTL}) {
        const bool rtl = direction == Gtk::TEXT_DIR_RTL;
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        QORSwitch control;
        control.set_direction(direction);
        show(control);
        const int m = QORSwitch::focusMargin;
        // The middle row of the track, measured from the focus margin.
        const int midY = m + int(control.trackHeight() / 2);
        // Sample points 8 pixels in from each end of the track, so they lie on the knob at one end
        // and on bare track at the other.
        const int leftX = m + 8, rightX = m + int(control.trackWidth()) - 8;
        // "On" is the end the text runs towards: the right, or right to left the left.
        const int onX = rtl ? leftX : rightX, offX = rtl ? rightX : leftX;
        for (bool on : {true, false, true}) {
            control.setCheckedByUser(on);
            // Pixels are read only after the animation has stopped, when the drawn frame must
            // equal the target frame.
            ASSERT_TRUE(testsupport::runLoopUntil([&] { return !control.isAnimating(); }));
            EXPECT_EQ(control.displayedFrame(), control.targetFrame()) << "the animation ends on its target";
            auto surface = render(control);
            const auto knob = pixel(surface, on ? onX : offX, midY);
            const auto track = pixel(surface, on ? offX : onX, midY);
            // The knob is drawn light and opaque: red above 240, alpha 255.
            EXPECT_GT(knob[0], 240) << on;
            EXPECT_EQ(knob[3], 255) << on;
            if (on) {
                // With the switch on, the track shows a tint with green above 180 and red below
                // 100; with it off, the track pixel is transparent.
                EXPECT_GT(track[1], 180) << "tint";
                EXPECT_LT(track[0], 100) << "tint";
            } else {
                EXPECT_EQ(track[3], 0) << "clear track";
            }
        }
        // The arrow and the drag towards the "on" end turn it on, mirrored too.
        control.setCheckedByUser(false);
        // The arrow towards the on end turns it on; a second press is refused because there is
        // nothing left to do.
        EXPECT_TRUE(key(control, rtl ? GDK_KEY_Left : GDK_KEY_Right));
        EXPECT_TRUE(control.checked());
        EXPECT_FALSE(key(control, rtl ? GDK_KEY_Left : GDK_KEY_Right)) << "already on";
        // A drag from the on end to the off end turns it off in either direction.
        button(control, GDK_BUTTON_PRESS, onX, midY);
        motion(control, offX, midY);
        button(control, GDK_BUTTON_RELEASE, offX, midY);
        EXPECT_FALSE(control.checked()) << "dragged to the off end";
    }
}

TEST_F(ControlsTest, SliderDrawsItsKnobWhereTheScaleHasIt) {
    // Value 0.5 in the range 0 to 1, so the knob starts in the middle and must move for both
    // values below.
    auto adjustment = Gtk::Adjustment::create(0.5, 0.0, 1.0, 0.1, 0.1);
    Gtk::Scale scale(adjustment, Gtk::ORIENTATION_HORIZONTAL);
    scale.set_size_request(220, 24);
    // attach turns off the scale's value text, checked on the next line.
    DadizSliderCell::attach(scale);
    EXPECT_FALSE(scale.get_draw_value());
    show(scale);
    int start = 0, end = 0;
    // The slider range is the knob's start and end in pixels along the scale.
    gtk_range_get_slider_range(GTK_RANGE(scale.gobj()), &start, &end);
    for (double value : {0.0, 1.0}) {
        const int before = start;
        scale.set_value(value);
        // The knob moves with the next layout.
        ASSERT_TRUE(testsupport::runLoopUntil([&] {
            gtk_range_get_slider_range(GTK_RANGE(scale.gobj()), &start, &end);
            return start != before;
        }));
        GdkRectangle area{};
        gtk_range_get_range_rect(GTK_RANGE(scale.gobj()), &area);
        const controls::Rect range{double(area.x), double(area.y), double(area.width), double(area.height)};
        // The knob circle is worked out from a rectangle centred on the middle of the slider
        // range, the same way the drawing does.
        const auto circle = DadizSliderCell::knobCircle(DadizSliderCell::knobRectCentredAt((start + end) / 2.0, range));
        auto surface = render(scale);
        // Two pixels below the circle's top, on its vertical centre line, must be light (red above
        // 200).
        const auto top = pixel(surface, int(circle.midX()), int(circle.y) + 2);
        EXPECT_GT(top[0], 200) << "the knob's light top, at " << value;
        if (value == 0.0) {
            // At 0 the knob's centre lies in the first quarter of the range; at 1 in the last
            // quarter.
            EXPECT_LT(circle.midX(), area.x + area.width / 4.0);
        } else {
            EXPECT_GT(circle.midX(), area.x + area.width * 3 / 4.0);
        }
        // The groove runs across, dark, on the other side.
        const int far = value == 0.0 ? area.x + area.width - 20 : area.x + 20;
        const auto groove = pixel(surface, far, int(circle.midY()));
        EXPECT_EQ(groove[3], 255);
        EXPECT_LT(groove[0], 60);
    }
}

TEST_F(ControlsTest, HelpButtonOpensItsTextOnHoverOrOnClick) {
    InfoButton help(20);
    // The constructor's 20 is what mainSize reports after setFrameSize(20, 16).
    help.setFrameSize(20, 16);
    EXPECT_EQ(help.mainSize(), 20);
    help.setContent("What this does.");
    show(help);
    EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(GTK_WIDGET(help.gobj()))), ATK_ROLE_PUSH_BUTTON);

    // Pointing at the button opens its popover without a grab; leaving closes it, though only
    // after the loop has run.
    help.mouseEntered();
    ASSERT_TRUE(help.popover());
    EXPECT_TRUE(help.popover()->get_visible());
    EXPECT_FALSE(help.popover()->get_modal()) << "a hover popover leaves the pointer alone";
    help.mouseExited();
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return !help.popover()->get_visible(); }));

    // The pointer goes from the button onto its popover (GTK lays a popover that does not fit
    // beside the button over it): still pointing at the help. Leaving the popover for elsewhere
    // closes it. (Closing it there let the pointer enter the button again at once, over and over.)
    auto leave = [](Gtk::Widget& widget, double xRoot, double yRoot) {
        // A leave event whose root coordinates say where the pointer went.
        GdkEvent* event = testsupport::crossingEvent(GTK_WIDGET(widget.gobj()), GDK_LEAVE_NOTIFY, xRoot, yRoot);
        const bool handled = gtk_widget_event(GTK_WIDGET(widget.gobj()), event);
        gdk_event_free(event);
        return handled;
    };
    help.mouseEntered();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return help.popover()->get_mapped(); }));
    int x = 0, y = 0;
    // The popover's centre in root coordinates: the origin of its GDK window, plus its own
    // allocation when it has no window of its own.
    help.popover()->get_window()->get_origin(x, y);
    if (!help.popover()->get_has_window()) {
        x += help.popover()->get_allocation().get_x();
        y += help.popover()->get_allocation().get_y();
    }
    const double insideX = x + help.popover()->get_allocated_width() / 2.0;
    const double insideY = y + help.popover()->get_allocated_height() / 2.0;
    // Leaving the button for a point inside the popover keeps the popover shown.
    leave(help, insideX, insideY);
    EXPECT_TRUE(help.logic().popoverShown()) << "onto the popover is not away";
    // Leaving the popover for a point far off the screen closes it.
    leave(*help.popover(), -1000, -1000);
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return !help.popover()->get_visible(); }));
    EXPECT_FALSE(help.logic().popoverShown());

    // With hover turned off, pointing does not open the popover; Return opens it and a click
    // closes it again.
    help.setShowOnHover(false);
    help.mouseEntered();
    EXPECT_FALSE(help.popover()->get_visible()) << "pointing only brightens";
    EXPECT_TRUE(key(help, GDK_KEY_Return));
    EXPECT_TRUE(help.popover()->get_visible());
    EXPECT_TRUE(help.logic().popoverShown());
    help.click();
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return !help.popover()->get_visible(); }));
    EXPECT_FALSE(help.logic().popoverShown());
}

TEST_F(ControlsTest, AlertPopoverAnswersWithTheButtonsCodeAndGoesAwayWithItsPopover) {
    Gtk::Button anchor("Forgot password?");
    show(anchor);
    ZOAAlert alert{"Disable privacy?", "You will be logged out.", {"Proceed", "Cancel"}, ZOAAlert::Style::critical};

    std::vector<int> answers;
    // showWithAlert gives only a weak pointer: the popover keeps itself alive while shown, counted
    // by selfOwnedCount.
    std::weak_ptr<ZOAAlertPopover> weak =
        ZOAAlertPopover::showWithAlert(alert, [&](int response) { answers.push_back(response); }, Gdk::Rectangle(),
                                       anchor, ZOAAlertPopover::RectEdge::maxY);
    {
        auto popover = weak.lock();
        ASSERT_TRUE(popover);
        EXPECT_TRUE(popover->isShown());
        EXPECT_EQ(ZOAAlertPopover::selfOwnedCount(), 1u);
        ASSERT_TRUE(popover->popover());
        EXPECT_TRUE(popover->popover()->get_visible());
        EXPECT_TRUE(popover->popover()->get_style_context()->has_class(ZOAAlertPopover::styleClass)) << "always dark";
        // The maxY edge places the popover on top of the widget it points at.
        EXPECT_EQ(popover->popover()->get_position(), Gtk::POS_TOP);
        ASSERT_EQ(popover->buttons().size(), 2u);
        EXPECT_EQ(popover->buttons()[1]->get_label(), "Cancel");
        // Answers are 1000 plus the button's index, so Cancel, the second button, answers 1001.
        popover->buttons()[1]->clicked();
    }
    EXPECT_EQ(answers, std::vector<int>{1001});
    // The popover releases itself only after the loop has run, and the count drops back to 0.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return weak.expired(); })) << "a self-owned popover lets itself go";
    EXPECT_EQ(ZOAAlertPopover::selfOwnedCount(), 0u);

    // Closed from outside (a click elsewhere, Escape): no answer, and still let go.
    weak = ZOAAlertPopover::showWithAlert(alert, [&](int response) { answers.push_back(response); }, Gdk::Rectangle(),
                                          anchor, ZOAAlertPopover::RectEdge::minY);
    ASSERT_FALSE(weak.expired());
    // Closing it from outside sends no answer; the list still holds only 1001, and the popover is
    // still released.
    weak.lock()->popover()->popdown();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return weak.expired(); }));
    EXPECT_EQ(answers, std::vector<int>{1001});

    // An owned one: a second show while shown is ignored; it can show again once closed.
    auto owned = ZOAAlertPopover::create(alert, [&](int response) { answers.push_back(response); });
    owned->showRelativeTo(Gdk::Rectangle(0, 0, 10, 10), anchor, ZOAAlertPopover::RectEdge::maxX);
    Gtk::Popover* first = owned->popover();
    // A second show while shown is ignored: the same popover, still on the right side from the
    // first show's maxX edge.
    owned->showRelativeTo(Gdk::Rectangle(), anchor, ZOAAlertPopover::RectEdge::minX);
    EXPECT_EQ(owned->popover(), first);
    EXPECT_EQ(first->get_position(), Gtk::POS_RIGHT);
    // dismissAlert(0) answers 1000 for the first button and closes the popover, so it can be shown
    // again.
    owned->dismissAlert(0);
    EXPECT_EQ(answers, (std::vector<int>{1001, 1000}));
    EXPECT_FALSE(owned->isShown());
    owned->showRelativeTo(Gdk::Rectangle(), anchor, ZOAAlertPopover::RectEdge::minX);
    EXPECT_TRUE(owned->isShown());

    // The window closes under it: closed unanswered.
    window.hide();
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return !owned->isShown(); }));
    EXPECT_EQ(answers.size(), 2u);

    // The widget it points at is destroyed while it shows: closed unanswered, and let go.
    window.remove();
    Gtk::Box box;
    auto* doomed = new Gtk::Button("Soon gone");
    box.add(*doomed);
    show(box);
    weak = ZOAAlertPopover::showWithAlert(alert, [&](int response) { answers.push_back(response); }, Gdk::Rectangle(),
                                          *doomed, ZOAAlertPopover::RectEdge::maxY);
    ASSERT_TRUE(weak.lock() && weak.lock()->isShown());
    // Destroying the widget it points at takes the GTK popover with it at once; the owner is
    // released after the loop, with no answer.
    delete doomed;
    EXPECT_FALSE(weak.lock() && weak.lock()->popover()) << "the popover went with the widget";
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return weak.expired(); }));
    EXPECT_EQ(answers.size(), 2u);
}

TEST_F(ControlsTest, ImageWellTakesPicturesOnlyAndTellsItsOwnerOfEachChoice) {
    // Files go in a folder under TMPDIR, or /tmp when that is not set.
    const fs::path folder = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "well";
    fs::create_directories(folder);
    const fs::path picture = folder / "picture.png";
    Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 64, 48)->save(picture.string(), "png");
    const fs::path video = folder / "clip.mp4";
    {
        std::ofstream out(video, std::ios::binary);
        // A few bytes of a video container's header, enough to be something other than a picture.
        const char header[] = "\0\0\0\x18" "ftypmp42\0\0\0\0mp42isom\0\0\0\x08moov";
        out.write(header, sizeof header);
    }
    const fs::path huge = folder / "huge.png";
    // One pixel wider than maximumSide, so the loader refuses it by size alone.
    Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, ImageFileLoader::maximumSide + 1, 1)->save(huge.string(), "png");

    // Only the real picture loads; the video, the over-size picture, a folder and a missing file
    // are all refused.
    EXPECT_TRUE(ImageFileLoader::load(picture));
    EXPECT_FALSE(ImageFileLoader::load(video));
    EXPECT_FALSE(ImageFileLoader::load(huge)) << "too large to show";
    EXPECT_FALSE(ImageFileLoader::load(folder));
    EXPECT_FALSE(ImageFileLoader::load(folder / "missing.png"));

    WQChooseImageView well;
    int actions = 0;
    well.signalAction().connect([&](WQChooseImageView& sender) {
        EXPECT_EQ(&sender, &well);
        ++actions;
    });
    show(well);

    auto open = [&](const fs::path& path) {
        bool done = false;
        // The file is read on a worker: the completion must not have run yet on return, so the
        // loop is pumped until it does.
        well.openImageFile(path, [&] { done = true; });
        EXPECT_FALSE(done) << "read on a worker";
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return done; }));
    };
    open(picture);
    ASSERT_TRUE(well.image());
    EXPECT_EQ(well.image()->get_width(), 64);
    EXPECT_EQ(actions, 1);
    auto chosen = well.image();
    // A file that is not a picture changes nothing and sends no action.
    open(video);
    EXPECT_EQ(well.image(), chosen) << "a video leaves the well as it was";
    EXPECT_EQ(actions, 1) << "and tells nobody";

    // The popover: Close does nothing more, Remove empties the well and tells the owner.
    well.showOptions();
    ASSERT_TRUE(well.optionsPopover() && well.optionsController());
    EXPECT_TRUE(well.optionsPopover()->get_visible());
    // Close shuts the popover, leaving no popover to reach, and sends nothing.
    well.optionsController()->closeButton()->clicked();
    EXPECT_FALSE(well.optionsPopover());
    EXPECT_EQ(actions, 1);
    well.showOptions();
    // Remove empties the well and sends the second action.
    well.optionsController()->resetButton()->clicked();
    EXPECT_FALSE(well.image());
    EXPECT_EQ(actions, 2);
    well.resetImage();
    EXPECT_EQ(actions, 3) << "removing from an empty well still tells";
    well.setImage(chosen);
    EXPECT_EQ(actions, 3) << "the program's own change tells nobody";
    // Runs main-loop work still pending, with a limit of 1, before the well and window are
    // destroyed.
    testsupport::runLoopUntil([] { return !g_main_context_pending(nullptr); }, 1);
}
