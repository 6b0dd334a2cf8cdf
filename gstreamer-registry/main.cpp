// parlivo-gstreamer-registry: makes the program's GStreamer plugin registry and ends. Started by
// the program's start when its registry is missing or older than a plugin (platform/media/
// GStreamer.cpp), so that GStreamer's scan of the plugins runs beside the program's start in a
// small process of its own, started without copying the program. Not meant to be started by hand.
//
//   parlivo-gstreamer-registry REGISTRY_FILE PLUGIN_FOLDER
//
// REGISTRY_FILE is the registry to make, PLUGIN_FOLDER the folder of links to the plugins the
// program uses: GStreamer sees those alone. Exit status: 0 with the registry made, 1 when
// GStreamer could not start, 64 for a wrong call.
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3 || !*argv[1] || !*argv[2]) {
        std::fputs("usage: parlivo-gstreamer-registry REGISTRY_FILE PLUGIN_FOLDER\n", stderr);
        return 64;
    }
    // GStreamer takes both from the environment; this process has no other thread yet.
    setenv("GST_REGISTRY_1_0", argv[1], 1);
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", argv[2], 1);
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        std::fprintf(stderr, "parlivo-gstreamer-registry: GStreamer did not start: %s\n",
                     error ? error->message : "no reason given");
        if (error) g_error_free(error);
        return 1;
    }
    gst_deinit();
    return 0;
}
