#pragma once

#include <functional>

#include <gdkmm/pixbuf.h>

namespace parlivo {

class Wallpaper;

// Stores the picture chosen in the wallpaper well: as JPEG at quality 0.95, encoded on a
// worker, handed to Wallpaper::set on the main queue; no picture removes the stored
// wallpaper. A picture that cannot be encoded leaves the old wallpaper file as it was (and is
// logged) rather than deleting it. The latest call wins: a choice whose encoding finishes
// after a later call (a newer picture, or a removal) is dropped, so the file ends as the user
// last chose. `done` (optional) runs on the main queue with whether the stored wallpaper now
// matches this choice (false for a failed or superseded one). `wallpaper` must outlive the
// encoding (the program's does). Main thread.
void storeWallpaper(Wallpaper& wallpaper, Glib::RefPtr<const Gdk::Pixbuf> image, std::function<void(bool)> done = {});

}  // namespace parlivo
