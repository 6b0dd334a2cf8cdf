#include "platform/web/GraphicsDriver.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <link.h>
#include <pthread.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "platform/foundation/LibraryLoading.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StartTimeline.h"

namespace platform {

namespace {

// The names of every object the process has mapped.
std::set<std::string> loadedObjects() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name) static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

bool hasExtension(const char* extensions, std::string_view name) {
    if (!extensions) return false;
    std::string_view rest(extensions);
    while (!rest.empty()) {
        const auto end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// NVIDIA's X driver serves GL itself; an EGL display of ours on its server could end in Mesa's
// software driver, which WebKit's display would not use.
bool serverHasOwnGL(xcb_connection_t* connection) {
    static constexpr std::string_view name = "NV-GLX";
    auto* reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

// Opens an EGL display on the X server `displayName` and closes it again, keeping every library
// the opening loaded. Runs on the loading thread.
bool load(const std::string& displayName) {
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(displayName.c_str(), &screen);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    bool loaded = false;
    const std::set<std::string> before = loadedObjects();
    // The dispatcher WebKit's EGL calls go through (libepoxy opens the same file).
    void* egl = serverHasOwnGL(connection) ? nullptr : dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    auto* getProcAddress = egl ? reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(egl, "eglGetProcAddress")) : nullptr;
    if (getProcAddress) {
        auto* queryString = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(getProcAddress("eglQueryString"));
        auto* getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(getProcAddress("eglGetPlatformDisplayEXT"));
        auto* initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(getProcAddress("eglInitialize"));
        auto* terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(getProcAddress("eglTerminate"));
        const char* clientExtensions = queryString ? queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS) : nullptr;
        if (getPlatformDisplay && initialize && terminate && hasExtension(clientExtensions, "EGL_EXT_platform_xcb")) {
            const EGLint attributes[] = {EGL_PLATFORM_XCB_SCREEN_EXT, screen, EGL_NONE};
            EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_XCB_EXT, connection, attributes);
            EGLint major = 0, minor = 0;
            if (display != EGL_NO_DISPLAY && initialize(display, &major, &minor)) {
                // Closing the display unloads the driver: every library the opening brought is
                // opened once more first, and those handles are never closed.
                for (const auto& name : loadedObjects())
                    if (!before.contains(name)) (void)dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
                terminate(display);
                loaded = true;
            }
        }
    }
    xcb_disconnect(connection);
    return loaded;
}

// The loading's state: begun once, and what it found. Whether it still runs is LibraryLoading's
// to know, as it is for whoever else waits for it.
struct Loading {
    std::mutex mutex;
    bool begun = false;
    bool loaded = false;
};

Loading& loading() {
    static auto* instance = new Loading();
    return *instance;
}

// WebKit draws without the GPU's help when the user asks it to: then it opens no display.
bool webKitDrawsWithoutGL() {
    for (const char* name : {"WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_DISABLE_DMABUF_RENDERER"}) {
        const char* value = std::getenv(name);
        if (value && *value && std::string_view(value) != "0") return true;
    }
    return false;
}

}  // namespace

void GraphicsDriver::beginLoading() {
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) beginLoading(gdk_display_get_name(display));
}

void GraphicsDriver::beginLoading(const std::string& displayName) {
    Loading& state = loading();
    std::lock_guard lock(state.mutex);
    if (state.begun || displayName.empty() || webKitDrawsWithoutGL()) return;
    state.begun = true;
    // Announced before the thread runs, so that a library opened on first use meanwhile waits
    // for it rather than splitting the loader's lock with it, and so that the program's end
    // finds it under way.
    LibraryLoading::begin();
    // Detached, so that its stack goes as soon as it is done; the program's end waits for it.
    std::thread([&state, displayName] {
        pthread_setname_np(pthread_self(), "graphics-load");
        const bool loaded = load(displayName);
        {
            std::lock_guard lock(state.mutex);
            state.loaded = loaded;
        }
        StartTimeline::mark("graphics-driver-loaded");
        LibraryLoading::end();
    }).detach();
}

bool GraphicsDriver::finishLoading(double seconds) {
    if (!LibraryLoading::waitForLoadingAhead(seconds)) {
        systemLog("The graphics driver is still loading; not waiting for it any longer", LogLevel::warning);
        return false;
    }
    Loading& state = loading();
    std::lock_guard lock(state.mutex);
    return state.loaded;
}

}  // namespace platform
