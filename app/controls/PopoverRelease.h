#pragma once

#include <memory>

namespace Gtk {
class Popover;
}

namespace parlivo {

// Lets go of a popover we made: GTK gives a popover to the widget it points at and destroys it
// with that widget, so a popover held in a unique_ptr has two owners. Deleting it as an ordinary
// widget, or letting its widget's teardown reach it after we did, destroys it twice (GTK's
// criticals, then a use after free). This unhooks it from the widget, destroys it, and lets its
// last reference take the wrapper with it. Call it while the widget it points at still stands (at
// the latest in that widget's destructor); empty does nothing.
void releasePopover(std::unique_ptr<Gtk::Popover>& popover);

}  // namespace parlivo
