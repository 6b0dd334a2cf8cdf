// parlivo-gstreamer-registry: brings GStreamer's plugin registry up to date and ends, so that
// GStreamer in the program finds nothing to scan and starts no process of its own (see
// GStreamer.h beside this folder). The registry is the one GStreamer in the program reads: the same
// environment, the same file. Exits 0 when GStreamer started.
#include <gst/gst.h>

int main(int argc, char** argv) {
    GError* error = nullptr;
    const bool started = gst_init_check(&argc, &argv, &error);
    g_clear_error(&error);
    // What GStreamer keeps for the life of a process goes: a leak checker sees nothing left.
    if (started) gst_deinit();
    return started ? 0 : 1;
}
