#pragma once

namespace Gtk {
class Window;
}

namespace parlivo {

// Makes `dialog` a window of `parent` (when there is one): the window manager keeps it over its
// parent and places it there, and it takes no taskbar or pager entry of its own (its parent has
// one). Without a parent it stays a window of its own, which the taskbar must be able to show.
// Every secondary window of the program goes through here: the preferences, the about window
// and the dialogs. Whether it may be resized is the caller's: a window whose content has a fixed
// size is not resizable, and then not maximizable either.
void attachDialog(Gtk::Window& dialog, Gtk::Window* parent);

}  // namespace parlivo
