/*
 * Draws an on/off switch on a DrawingArea and routes mouse, keyboard and accessibility input into
 * QORSwitchLogic, which holds the checked state and the drag. After each input, reloadLayer
 * compares the logic's target frame with the frame shown. It either jumps to the target or starts
 * a frame-clock tick that eases from from_ towards it. on_draw paints shown_ through
 * paintQORSwitch inside a focus margin. A change made by the user calls the binding, notifies the
 * accessible and emits the action signal; setChecked from code skips the signal.
 */
#include "app/controls/QORSwitch.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <gdkmm/frameclock.h>

#include <algorithm>

#include "app/controls/ControlPainting.h"
#include "app/controls/QORSwitchPainter.h"
#include "platform/foundation/Translation.h"

namespace parlivo {

namespace {

// Maps an ATK object back to its C++ switch. It gives null when the widget is gone or is not a
// QORSwitch.
QORSwitch* switchOfAccessible(gpointer accessible) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    if (!widget) return nullptr;
    return dynamic_cast<QORSwitch*>(Glib::wrap(widget));
}

}  // namespace

}  // namespace parlivo

// The switch's accessible: a check box whose state set carries "checkable" and, when on,
// "checked", with one action, "click", that toggles the switch as the user would.
extern "C" {

// Adds no fields to GtkWidgetAccessible: the state is read from the widget on each request.
typedef struct {
    GtkWidgetAccessible parent;
} ParlivoQORSwitchAccessible;

typedef struct {
    GtkWidgetAccessibleClass parentClass;
} ParlivoQORSwitchAccessibleClass;

static void parlivo_qor_switch_accessible_action_init(AtkActionIface* iface);

// Registers the accessible type together with its AtkAction interface. The type is created by the
// first get_type call, made from classInit.
G_DEFINE_TYPE_WITH_CODE(ParlivoQORSwitchAccessible, parlivo_qor_switch_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, parlivo_qor_switch_accessible_action_init))

static AtkStateSet* parlivo_qor_switch_accessible_ref_state_set(AtkObject* accessible) {
    // Keeps the parent's states and adds the check states on top of them.
    AtkStateSet* states =
        ATK_OBJECT_CLASS(parlivo_qor_switch_accessible_parent_class)->ref_state_set(accessible);
    if (auto* control = parlivo::switchOfAccessible(accessible)) {
        atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
        if (control->checked()) atk_state_set_add_state(states, ATK_STATE_CHECKED);
    }
    return states;
}

static void parlivo_qor_switch_accessible_initialize(AtkObject* accessible, gpointer data) {
    ATK_OBJECT_CLASS(parlivo_qor_switch_accessible_parent_class)->initialize(accessible, data);
    // Set after the parent's initialize, so this role is the one that stays.
    accessible->role = ATK_ROLE_CHECK_BOX;
}

static void parlivo_qor_switch_accessible_class_init(ParlivoQORSwitchAccessibleClass* klass) {
    AtkObjectClass* atkClass = ATK_OBJECT_CLASS(klass);
    atkClass->ref_state_set = parlivo_qor_switch_accessible_ref_state_set;
    atkClass->initialize = parlivo_qor_switch_accessible_initialize;
}

static void parlivo_qor_switch_accessible_init(ParlivoQORSwitchAccessible*) {}

static gboolean parlivo_qor_switch_accessible_do_action(AtkAction* action, gint index) {
    // Only action 0 exists; any other index fails.
    if (index != 0) return FALSE;
    auto* control = parlivo::switchOfAccessible(action);
    // An insensitive switch refuses, as it refuses the mouse and the keys.
    if (!control || !control->is_sensitive()) return FALSE;
    // Goes through the same path as Space or Return, so the binding, the accessible notice and the
    // action signal all follow.
    control->performToggle();
    return TRUE;
}

static gint parlivo_qor_switch_accessible_get_n_actions(AtkAction*) { return 1; }

static const gchar* parlivo_qor_switch_accessible_get_name(AtkAction*, gint index) {
    return index == 0 ? "click" : nullptr;
}

static const gchar* parlivo_qor_switch_accessible_get_description(AtkAction*, gint index) {
    // Translated on each call.
    return index == 0 ? _("Switches on or off") : nullptr;
}

static void parlivo_qor_switch_accessible_action_init(AtkActionIface* iface) {
    iface->do_action = parlivo_qor_switch_accessible_do_action;
    iface->get_n_actions = parlivo_qor_switch_accessible_get_n_actions;
    iface->get_name = parlivo_qor_switch_accessible_get_name;
    iface->get_description = parlivo_qor_switch_accessible_get_description;
}

}  // extern "C"

namespace parlivo {

void QORSwitch::classInit(void* gClass, void*) {
    auto* widgetClass = static_cast<GtkWidgetClass*>(gClass);
    // Every switch's accessible is made from this type.
    gtk_widget_class_set_accessible_type(widgetClass, parlivo_qor_switch_accessible_get_type());
    gtk_widget_class_set_accessible_role(widgetClass, ATK_ROLE_CHECK_BOX);
}

QORSwitch::QORSwitch()
    : Glib::ObjectBase("ParlivoQORSwitch"), Glib::ExtraClassInit(&QORSwitch::classInit), Gtk::DrawingArea() {
    set_can_focus(true);
    // BUTTON1_MOTION delivers motion only while the primary button is held, which is when a drag
    // is tracked.
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK | Gdk::KEY_PRESS_MASK);
    // Leaves room for the focus ring on every side of the track.
    set_size_request(defaultTrackWidth + 2 * focusMargin, defaultTrackHeight + 2 * focusMargin);
    set_halign(Gtk::ALIGN_START);
    set_valign(Gtk::ALIGN_CENTER);
    // The logic needs the sensitivity before the first frame is computed. shown_ and from_ start
    // on the target, so nothing animates at creation.
    syncEnabled();
    shown_ = from_ = targetFrame();
    // Any state-flag change (hover, focus, sensitivity) arrives here, but sensitivityChanged only
    // acts when the enabled state flips.
    signal_state_flags_changed().connect([this](Gtk::StateFlags) { sensitivityChanged(); });
    // A grab taken away mid-press (another window, a menu) decides nothing.
    signal_grab_broken_event().connect([this](GdkEventGrabBroken*) {
        logic_.cancelTracking();
        reloadLayer();
        return false;
    });
}

// The tick callback refers to this object, so it is removed first.
QORSwitch::~QORSwitch() { stopAnimation(); }

double QORSwitch::trackWidth() const {
    // Before allocation the default width is used; after it, the allocation minus both focus
    // margins, never below 0.
    return std::max(0, get_allocated_width() > 0 ? get_allocated_width() - 2 * focusMargin : defaultTrackWidth);
}

double QORSwitch::trackHeight() const {
    return std::max(0, get_allocated_height() > 0 ? get_allocated_height() - 2 * focusMargin : defaultTrackHeight);
}

QORSwitchFrame QORSwitch::targetFrame() const {
    return logic_.frame(trackWidth(), trackHeight());
}

QORSwitchFrame QORSwitch::displayedFrame() const {
    return shown_;
}

void QORSwitch::setChecked(bool checked) {
    // Only a real change notifies. The layer reloads either way, and no action signal is emitted,
    // since that is for user input.
    if (logic_.setChecked(checked)) stateDidChange();
    reloadLayer();
}

bool QORSwitch::performToggle() {
    // Reads the sensitivity again so the logic judges this input against the current state.
    syncEnabled();
    const bool changed = logic_.toggle();
    afterUserInput(changed);
    return changed;
}

bool QORSwitch::setCheckedByUser(bool checked) {
    syncEnabled();
    const bool changed = logic_.setCheckedByUser(checked);
    afterUserInput(changed);
    return changed;
}

void QORSwitch::syncEnabled() { logic_.setEnabled(is_sensitive()); }

void QORSwitch::afterUserInput(bool changed) {
    // The binding and the accessible see the new state before the redraw, and the action is
    // emitted last, so its handlers find the state and the frame already updated.
    if (changed) stateDidChange();
    reloadLayer();
    if (changed) action_.emit(*this);
}

void QORSwitch::stateDidChange() {
    if (binding_) binding_(logic_.checked());
    if (AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(gobj())))
        atk_object_notify_state_change(accessible, ATK_STATE_CHECKED, logic_.checked());
}

void QORSwitch::reloadLayer(bool animated) {
    const QORSwitchFrame target = targetFrame();
    // Unmapped, or asked not to animate: the switch jumps to the target and drops any running
    // tick.
    if (!animated || !get_mapped()) {
        stopAnimation();
        shown_ = from_ = target;
        queue_draw();
        return;
    }
    // Nothing happens when the switch is already at the target and idle. A running animation
    // restarts from the frame currently shown.
    if (target == shown_ && !isAnimating()) return;
    from_ = shown_;
    // The drag curve is used while the knob follows the pointer, the overshoot curve otherwise.
    dragTiming_ = logic_.followsDrag();
    // -1 means the start time is taken from the first tick's frame clock.
    animationStart_ = -1;
    // At most one tick callback runs; a running one continues with the new from_ and start.
    if (!tickId_) {
        tickId_ = add_tick_callback(sigc::mem_fun(*this, &QORSwitch::onTick));
    }
    queue_draw();
}

bool QORSwitch::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const gint64 now = clock->get_frame_time();
    if (animationStart_ < 0) animationStart_ = now;
    // Frame times are in microseconds, so 100000 µs after the start gives an elapsed time of 0.1
    // s.
    const double elapsed = double(now - animationStart_) / 1e6;
    const double t = std::clamp(elapsed / QORSwitchLogic::animationDuration, 0.0, 1.0);
    const auto& c = dragTiming_ ? QORSwitchLogic::dragTiming : QORSwitchLogic::overshootTiming;
    const double progress = controls::cubicBezierTiming(c[0], c[1], c[2], c[3], t);
    // Recomputed on every frame, so a state change during the animation is followed.
    const QORSwitchFrame target = targetFrame();
    // The curve can pass 1, so the knob, border and fill may overshoot their targets before
    // settling.
    shown_.knob = controls::lerp(from_.knob, target.knob, progress);
    shown_.border = controls::lerp(from_.border, target.border, progress);
    shown_.fill = controls::lerp(from_.fill, target.fill, progress);
    // Opacity alone uses clamped progress, so it never overshoots.
    shown_.opacity = controls::lerp(from_.opacity, target.opacity, std::clamp(progress, 0.0, 1.0));
    queue_draw();
    // Returning false removes the callback, so the id is cleared and the frame settles exactly on
    // the target.
    if (t < 1.0) return true;
    shown_ = from_ = target;
    tickId_ = 0;
    return false;
}

void QORSwitch::stopAnimation() {
    if (tickId_) remove_tick_callback(tickId_);
    tickId_ = 0;
}

bool QORSwitch::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
    const double width = trackWidth(), height = trackHeight();
    if (has_visible_focus()) {
        Gdk::RGBA accent("#3584e4");
        get_style_context()->lookup_color("theme_selected_bg_color", accent);
        // The 2-pixel ring is centred one pixel outside the track. A radius of half the height
        // makes it a pill.
        const double ring = 2.0;
        controls::roundedRectanglePath(context, {focusMargin - ring / 2, focusMargin - ring / 2, width + ring, height + ring},
                                       (height + ring) / 2);
        context->set_source_rgba(accent.get_red(), accent.get_green(), accent.get_blue(), 0.7);
        context->set_line_width(ring);
        context->stroke();
    }
    context->save();
    context->translate(focusMargin, focusMargin);
    // Right to left (Arabic, Hebrew) the switch is mirrored, as GTK's own: "on" is at the left.
    if (get_direction() == Gtk::TEXT_DIR_RTL) {
        // Translating then flipping maps x to width − x.
        context->translate(width, 0);
        context->scale(-1, 1);
    }
    paintQORSwitch(context, width, height, shown_);
    context->restore();
    return true;
}

bool QORSwitch::on_button_press_event(GdkEventButton* event) {
    // Other buttons, and double or triple presses, are swallowed without effect.
    if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return true;
    syncEnabled();
    logic_.mouseDown();
    reloadLayer();
    return true;
}

bool QORSwitch::on_motion_notify_event(GdkEventMotion* event) {
    syncEnabled();
    // Motion counts only while the logic tracks a press; otherwise it passes on.
    if (!logic_.isActive()) return false;
    const double x = event->x - focusMargin;
    // In RTL the x is mirrored so the logic always sees the off side at 0: with a track width of
    // 40, x 10 becomes 30.
    logic_.mouseDragged(get_direction() == Gtk::TEXT_DIR_RTL ? trackWidth() - x : x, trackWidth());
    reloadLayer();
    return true;
}

bool QORSwitch::on_button_release_event(GdkEventButton* event) {
    if (event->button != GDK_BUTTON_PRIMARY) return true;
    syncEnabled();
    // The logic decides whether the press ended in a change; afterUserInput then redraws and
    // reports it.
    afterUserInput(logic_.mouseUp());
    return true;
}


bool QORSwitch::on_key_press_event(GdkEventKey* event) {
    // Any Ctrl, Shift, Alt or similar modifier leaves the key to shortcuts.
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers != 0) return false;
    syncEnabled();
    switch (event->keyval) {
        case GDK_KEY_space:
        case GDK_KEY_KP_Space:
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            performToggle();
            return true;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right: {
            // Only a change is taken; otherwise the arrow moves the focus as usual. The arrow
            // towards the mirrored switch's "on" side turns it on.
            const bool left = event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left;
            // In LTR, Left moves towards off. In RTL, Left maps to moveRight and turns the switch
            // on.
            const bool towardsOff = left != (get_direction() == Gtk::TEXT_DIR_RTL);
            const bool changed = towardsOff ? logic_.moveLeft() : logic_.moveRight();
            afterUserInput(changed);
            // Returning false when nothing changed lets GTK move the focus.
            return changed;
        }
        default:
            return false;
    }
}

void QORSwitch::sensitivityChanged() {
    const bool wasEnabled = logic_.enabled();
    syncEnabled();
    // A switch that becomes disabled drops any press in progress.
    if (!logic_.enabled()) logic_.cancelTracking();
    // Redraws only when the enabled state actually flipped, not on a hover or focus change.
    if (wasEnabled != logic_.enabled()) reloadLayer();
}

void QORSwitch::on_size_allocate(Gtk::Allocation& allocation) {
    // The base class is called first so the new allocation is in place before trackWidth reads it.
    Gtk::DrawingArea::on_size_allocate(allocation);
    // A new size is taken at once, without animation; a layout pass that keeps the size leaves a
    // running animation alone.
    if (allocation.get_width() == allocatedWidth_ && allocation.get_height() == allocatedHeight_) return;
    allocatedWidth_ = allocation.get_width();
    allocatedHeight_ = allocation.get_height();
    reloadLayer(false);
}

void QORSwitch::on_unmap() {
    stopAnimation();
    // Unmapped, the switch rests on its target, so it reappears without animating.
    shown_ = from_ = targetFrame();
    Gtk::DrawingArea::on_unmap();
}

}  // namespace parlivo
