#pragma once

typedef struct _GDBusConnection GDBusConnection;

namespace platform {

// The program's link to the accessibility bus (AT-SPI), through which screen readers reach its
// windows, made once GTK has started instead of within GTK's start.
//
// GTK's start links the program to the accessibility bus, and waits for that bus's address. In a
// session where no program has used the bus yet (the first start after login; a start at login)
// the session bus first has to start it: GTK's start then waits 100 to 200 ms for it, before the
// program can build its window. So GTK starts without its link (NO_AT_BRIDGE, which GTK's bridge
// reads), the session bus is asked for the accessibility bus without waiting for its answer,
// which starts that bus beside the program's own start, and the link is made once the answer is
// there, or before the first web view is made at the latest: a web view links the page's own
// accessibility tree (served by its web process) into the window only through a made link, and
// a page made before it would stay out of the window's tree for good.
//
// A NO_AT_BRIDGE of the user's own is left as it is, and so is what it asks for. Main thread.
class AccessibilityBridge {
public:
    // Before GTK starts, while the program runs no thread of its own (it sets the environment).
    static void holdBack();
    // Once GTK has started, before any thread that reads the environment starts: the environment
    // is as before holdBack, so no process the program starts inherits the variable. Asks for
    // the accessibility bus over `session` (null: no session bus; the link is made now).
    static void release(GDBusConnection* session);
    // Makes the link now, if it was held back and is not made yet; nothing otherwise. Waits for
    // the accessibility bus when it is still starting.
    static void link();
};

}  // namespace platform
