#include "app/controls/PopoverRelease.h"

#include <gtkmm/popover.h>

namespace parlivo {

void releasePopover(std::unique_ptr<Gtk::Popover>& popover) {
    // GTK's popover, destroyed while it still points at a widget that has left its window (or is
    // being destroyed), reaches from its teardown for the window it was in, which it no longer
    // has. Unhooked from the widget first, it has nothing to reach for. Unhooking drops GTK's
    // reference, and with the last one the wrapper goes too: we hold one through it and let GTK
    // end both.
    if (Gtk::Popover* released = popover.release()) {
        GtkPopover* object = released->gobj();
        g_object_ref(object);
        gtk_popover_set_relative_to(object, nullptr);
        gtk_widget_destroy(GTK_WIDGET(object));
        g_object_unref(object);
    }
}

}  // namespace parlivo
