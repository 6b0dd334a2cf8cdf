#pragma once

#include "platform/system/Expected.h"

namespace platform {

// GStreamer, started once per process, from any thread: every user of GStreamer in the program
// (sounds, the microphone, the camera) starts it through here. An error in CaptureErrorDomain
// (gstreamerUnavailable) when it cannot start.
//
// Starting GStreamer brings its plugin registry up to date, and a new or changed plugin is loaded
// for that in a scanner process that GStreamer starts with GLib's spawn, whose pipes are
// inheritable. A start on a worker thread while WebKit starts one of its processes (which
// inherit every such descriptor) left the scanner's pipes in WebKit's process, and the start
// waited for that process to end: recording and sounds never came, and quitting hung. So a
// program of ours (libexec/parlivo-for-whatsapp/parlivo-gstreamer-registry), started with
// nothing to inherit (ProgramSpawn.h), brings the registry up to date first; the start here then
// finds nothing to scan. Without that program (a test built elsewhere) GStreamer starts as it
// would by itself.
Expected<void> ensureGStreamer();

}  // namespace platform
