/*
 * Builds synthetic GDK input events for a realized widget: pressKey() fills a key press and
 * delivers it at once, while crossingEvent() returns an enter or leave event for the caller to
 * deliver and free.
 */
#include "tests/support/KeyPress.h"

namespace testsupport {

bool pressKey(GtkWidget* widget, guint keyval, guint state) {
    GdkWindow* window = gtk_widget_get_window(widget);
    // An unrealized widget has no window, so nothing is sent and the result is false.
    if (!window) return false;
    GdkDisplay* display = gdk_window_get_display(window);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // The event holds its own reference to the window, and gdk_event_free() releases it.
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // The first keymap entry supplies the hardware keycode and group. A keyval that no key on this
    // display produces leaves both at 0.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    const bool handled = gtk_widget_event(widget, event);
    gdk_event_free(event);
    return handled;
}

GdkEvent* crossingEvent(GtkWidget* widget, GdkEventType type, double xRoot, double yRoot) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window) return nullptr;
    GdkEvent* event = gdk_event_new(type);
    // As with key presses, the event takes a window reference, which gdk_event_free() drops.
    event->crossing.window = GDK_WINDOW(g_object_ref(window));
    event->crossing.send_event = TRUE;
    event->crossing.mode = GDK_CROSSING_NORMAL;
    event->crossing.detail = GDK_NOTIFY_ANCESTOR;
    event->crossing.time = GDK_CURRENT_TIME;
    event->crossing.x_root = xRoot;
    event->crossing.y_root = yRoot;
    gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window))));
    return event;
}

}  // namespace testsupport
