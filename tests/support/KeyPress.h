#pragma once

#include <gtk/gtk.h>

namespace testsupport {

// A key press as `widget` gets it from the keyboard: the key's code on this display, the
// keyboard device and the widget's window, as GTK's input methods and key bindings need them. A
// window passes it on to its focus widget. Whether the widget handled it.
bool pressKey(GtkWidget* widget, guint keyval, guint state = 0);

}  // namespace testsupport
