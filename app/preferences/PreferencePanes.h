#pragma once

namespace parlivo {

class PrivacyLock;
class Trellik;
class Wallpaper;

// Registers the real preference panes (General, Privacy, Sounds and Appearance) with the
// preferences window, in place of its placeholders, over `trellik`, the lock `lock` and `wallpaper`
// (which outlive every pane).
// Call once at start-up.
void registerPreferencePanes(Trellik& trellik, const PrivacyLock& lock, Wallpaper& wallpaper);

}  // namespace parlivo
