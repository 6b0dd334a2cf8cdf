#pragma once

namespace parlivo {

class PrivacyLock;
class Trellik;

// Registers the real preference panes (General, Privacy, Sounds and Appearance) with the
// preferences window, in place of its placeholders, over `trellik` (which outlives every pane).
// Call once at start-up.
void registerPreferencePanes(Trellik& trellik, const PrivacyLock& lock);

}  // namespace parlivo
