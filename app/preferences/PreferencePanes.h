#pragma once

namespace parlivo {

class Trellik;
class Wallpaper;

// Registers the real preference panes (General, Privacy, Sounds and Appearance) with the
// preferences window, in place of its placeholders, over `trellik` and `wallpaper` (which outlive every pane).
// Call once at start-up.
void registerPreferencePanes(Trellik& trellik, Wallpaper& wallpaper);

}  // namespace parlivo
