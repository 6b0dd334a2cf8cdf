#pragma once

#include <gtk/gtk.h>

namespace testsupport {

// A key press as `widget` gets it from the keyboard: the key's code on this display, the
// keyboard device and the widget's window, as GTK's input methods and key bindings need them. A
// window passes it on to its focus widget. Whether the widget handled it.
bool pressKey(GtkWidget* widget, guint keyval, guint state = 0);

// The pointer entering (GDK_ENTER_NOTIFY) or leaving (GDK_LEAVE_NOTIFY) `widget`'s window, as the
// X server reports it, at the screen point (xRoot, yRoot): the event, the caller's to hand on
// (gtk_widget_event, gtk_main_do_event) and to free with gdk_event_free. None without a window.
GdkEvent* crossingEvent(GtkWidget* widget, GdkEventType type, double xRoot, double yRoot);

}  // namespace testsupport
