#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "platform/system/Expected.h"

namespace platform {

// GStreamer for the program, started first thing in main(), before the program starts any other
// process or thread of its own.
//
// GStreamer keeps a registry of every plugin it finds, and a process that starts it holds the
// whole registry in memory: with the plugins a desktop has (WebKit's media needs most of them)
// that is 2.5 MiB, nearly all of it for plugins the program never uses. So the program's GStreamer
// sees only the plugins it uses (`programGStreamerPlugins()`): `folder`/plugins holds links to
// them, found where GStreamer looks for its plugins, and `folder` holds the registry made of them.
// GStreamer takes both from the environment, which holds them during the start alone: WebKit's
// processes, which inherit the environment, and every later reader see the machine's own.
//
// A registry that must be made or brought up to date is made during the start, by GStreamer's
// plugin scanner; as nothing else of the program runs yet, no other child can be started
// meanwhile and inherit the scanner's pipes (GLib's spawn leaves them inheritable), and the
// scanner has ended when the start returns. When the folder cannot be made, GStreamer starts as
// `ensureGStreamer()` starts it (a warning in the log says so). Later calls return the first
// one's answer.
Expected<void> startGStreamer(const std::filesystem::path& folder);

// The same start in parts, so that nothing of it holds up the window or the page's start.
// `beginGStreamerStart()`, first thing in main() as above, makes the plugin links and finds out
// whether GStreamer would scan a plugin (a first start, a system upgrade). Once the page no
// longer waits, `continueGStreamerStart()` (main thread) starts the registry maker where a scan is
// needed and, when it has ended (at once without a scan), GStreamer is started on the main
// thread from the registry it made, without a scan. Its environment is swapped in for that while
// on the main thread, where WebKit starts its processes, so that none of them sees it. Whoever
// needs GStreamer earlier (ensureGStreamer) has the start finished at once: on the main thread
// there, from another thread by asking the main thread and waiting. `finishGStreamerStart()`
// finishes it so on the calling thread's behalf. Where the maker is missing, a copy of the
// process makes the registry at the begin; whatever is still to scan at the finish (the maker
// could not run, or failed) is scanned in this process. Without a begun start, continuing and
// finishing do nothing.
void beginGStreamerStart(const std::filesystem::path& folder);
void continueGStreamerStart();
Expected<void> finishGStreamerStart();
// Runs `work` on the main thread once the begun start has finished (at once when it has, or when
// no start was begun). Main thread.
void whenGStreamerStarted(std::function<void()> work);

// GStreamer, from any thread, for every user of it (sounds, the microphone, the camera): the
// answer of `startGStreamer()` when the program made it; otherwise (tests and benches) GStreamer
// started once with the environment as it is, any plugin scan made in this process, so that no
// scanner's pipes can leak into a child that another thread starts meanwhile. An error in
// CaptureErrorDomain (gstreamerUnavailable) when it cannot start.
Expected<void> ensureGStreamer();

// The plugins the program's GStreamer uses, by GStreamer's plugin name ("coreelements" is
// libgstcoreelements.so).
std::span<const std::string_view> programGStreamerPlugins();

}  // namespace platform
