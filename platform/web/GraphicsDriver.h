#pragma once

#include <string>

namespace platform {

// The graphics driver, loaded ahead of WebKit.
//
// The first web context opens an EGL display on the window's X display, and in doing so loads
// the desktop's GL driver: on Mesa that is the DRI driver and LLVM, some 30 libraries that take
// 60 to 120 ms to map, relocate and initialise, on the main thread, right before the page can be
// requested. Nothing of it depends on the window, so `beginLoading` opens an EGL display of its
// own on an xcb connection of its own to the same X server (xcb, unlike Xlib, may be used from
// any thread), on a thread of its own, while the main thread makes the window; it keeps every
// library that opening loaded and closes the display again. WebKit's display then finds the
// driver loaded and takes a few milliseconds.
//
// Only the libraries stay (WebKit maps the very same ones moments later): the display, its
// connection and the driver's threads go as soon as the loading ends. Nothing is loaded where
// WebKit would open no GL display (the user set WEBKIT_DISABLE_COMPOSITING_MODE or
// WEBKIT_DISABLE_DMABUF_RENDERER), where EGL cannot open a display on an xcb connection (no X
// server, no EGL), or on NVIDIA's X driver, whose GL WebKit reaches through NVIDIA's own EGL
// while a display of ours could end in Mesa's software driver.
//
// The thread reads the environment (the driver looks up its variables), so it starts once the
// environment is complete (WebContext::prepareEnvironment); GStreamer's start later swaps the
// environment whole, which a reader survives. The program waits for it (`finishLoading`) before
// it ends, a few seconds at most. Main thread.
class GraphicsDriver {
public:
    // Starts loading for GDK's default display, when that is an X display.
    static void beginLoading();
    // Starts loading for the X display `displayName` (as DISPLAY names it). Once per process
    // (whichever of the two comes first); an empty name loads nothing.
    static void beginLoading(const std::string& displayName);

    // Waits for the loading to end (at once when none runs), at most `seconds` (a driver that
    // hangs, as on an X server that stopped answering, does not keep the program from ending).
    // Returns whether the driver was loaded: false while it still loads.
    static bool finishLoading(double seconds = 30.0);
};

}  // namespace platform
