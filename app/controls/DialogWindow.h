#pragma once

#include <string>

#include "platform/foundation/ObserverToken.h"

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

// Shows `window`, which steps aside for the privacy lock while it is up: registered with the
// privacy gate under `name` (PrivacyGate::hideWhileLocked) for as long as the token lives, so
// that the lock hides it and the release presents it again. Hidden, it is also insensitive,
// since a hidden window's buttons can still be pressed through the accessibility bus by whoever
// found them before the lock. Shown while locked, it stays hidden this way until the release.
[[nodiscard]] platform::ObserverToken showSteppingAsideForLock(Gtk::Window& window, std::string name);

}  // namespace parlivo
