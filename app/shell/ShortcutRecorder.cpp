/*
 * A button that records a keyboard shortcut for a WQShortcut. A click starts recording, suspends
 * the shortcut and takes focus. Key presses are translated and passed to handleKeyPress, which
 * ends recording on Escape (old shortcut kept), on Backspace or Delete (shortcut cleared) or on a
 * usable combination (stored). Losing focus or a second click also ends it. Every way out lifts
 * the suspension and refreshes the label.
 */
#include "app/shell/ShortcutRecorder.h"

#include <gtk/gtk.h>

#include "platform/foundation/Localized.h"
#include "app/shell/WQShortcut.h"

namespace parlivo {

ShortcutRecorder& WQShortcut::shortcutView() {
    // Made on the first call and kept, so later calls return the same recorder.
    if (!shortcutView_) shortcutView_ = std::make_shared<ShortcutRecorder>(*this);
    return *shortcutView_;
}

ShortcutRecorder::ShortcutRecorder(WQShortcut& shortcut) : shortcut_(shortcut) {
    set_can_focus(true);
    refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
    // Lifts the suspension when the recorder goes away in the middle of recording.
    if (recording_) shortcut_.setSuspended(false);
}

void ShortcutRecorder::refresh() {
    if (recording_) {
        set_label(platform::localized("SHORTCUT_TYPE", "Type Shortcut"));
        return;
    }
    auto current = shortcut_.currentShortcut();
    set_label(current ? WQShortcut::displayName(*current) : platform::localized("SHORTCUT_RECORD", "Record Shortcut"));
}

void ShortcutRecorder::on_clicked() {
    // A second click ends recording and keeps the current shortcut.
    if (recording_) {
        stopRecording();
        return;
    }
    recording_ = true;
    // The grab would swallow the current combination before it reaches us.
    shortcut_.setSuspended(true);
    grab_focus();
    refresh();
}

void ShortcutRecorder::stopRecording() {
    if (!recording_) return;
    recording_ = false;
    shortcut_.setSuspended(false);
    refresh();
}

bool ShortcutRecorder::handleKeyPress(unsigned keyval, unsigned modifiers) {
    if (!recording_) return false;
    // Keeps only the accelerator modifiers, so lock keys such as Caps Lock do not end up in the
    // recorded shortcut.
    modifiers &= gtk_accelerator_get_default_mod_mask();
    // Only a plain Escape cancels; Ctrl+Escape goes on to be recorded like any other combination.
    if (modifiers == 0 && keyval == GDK_KEY_Escape) {
        stopRecording();
        return true;
    }
    // A plain Backspace or Delete removes the shortcut and ends recording.
    if (modifiers == 0 && (keyval == GDK_KEY_BackSpace || keyval == GDK_KEY_Delete)) {
        recording_ = false;
        shortcut_.setSuspended(false);
        shortcut_.setShortcut(std::nullopt);
        refresh();
        return true;
    }
    auto recorded = WQShortcut::shortcutFromGdk(keyval, modifiers);
    // A key the stored form cannot hold, or a plain typing key: keep listening.
    if (!recorded || !WQShortcut::isUsable(*recorded)) return true;
    recording_ = false;
    shortcut_.setSuspended(false);
    shortcut_.setShortcut(*recorded);
    refresh();
    return true;
}

bool ShortcutRecorder::on_key_press_event(GdkEventKey* event) {
    if (!recording_) return Gtk::Button::on_key_press_event(event);
    // A modifier pressed alone is taken but not recorded, so holding Ctrl keeps the recorder
    // waiting for the key.
    if (event->is_modifier) return true;
    // The key without Shift's effect, so Shift+W records W with Shift, not "W".
    guint keyval = event->keyval;
    gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_window_get_display(event->window)),
                                        event->hardware_keycode, GdkModifierType(0), event->group, &keyval,
                                        nullptr, nullptr, nullptr);
    // The event's state still holds the modifiers held at the press, Shift included.
    return handleKeyPress(keyval, event->state);
}

bool ShortcutRecorder::on_focus_out_event(GdkEventFocus* event) {
    // Leaving the button ends recording and keeps the previous shortcut.
    stopRecording();
    return Gtk::Button::on_focus_out_event(event);
}

}  // namespace parlivo
