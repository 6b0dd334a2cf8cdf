#include "platform/media/GStreamer.h"

#include <gst/gst.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/media/CaptureSource.h"
#include "platform/system/ProgramSpawn.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// A first scan loads every plugin of the machine, one after another; a busy machine takes a while.
constexpr double kRegistryUpdateSeconds = 120;

// Beside the program in both trees: bin/, tests/ and bench/ all sit next to libexec/.
fs::path registryProgram() {
    return (fs::path(ProcessInfo::executablePath()).parent_path() / ".." / "libexec" / "parlivo-for-whatsapp" /
            "parlivo-gstreamer-registry")
        .lexically_normal();
}

void updateRegistry() {
    const fs::path program = registryProgram();
    if (::access(program.c_str(), X_OK) != 0) return;
    const auto spawned = spawnProgram(program.string(), {});
    if (!spawned) {
        systemLog("GStreamer: the plugin registry could not be brought up to date: " + spawned.error().message,
                  LogLevel::warning);
        return;
    }
    const auto timeout = std::chrono::duration<double>(kRegistryUpdateSeconds * ProcessInfo::testTimeScale());
    const ProgramExit exit = waitForProgram(*spawned, std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
    if (!exit.succeeded())
        systemLog(std::string("GStreamer: the plugin registry could not be brought up to date: ") +
                      (exit.timedOut ? "it took too long" : "its program failed"),
                  LogLevel::warning);
}

}  // namespace

Expected<void> ensureGStreamer() {
    struct Outcome {
        bool ok = false;
        std::string error;
    };
    static const Outcome outcome = [] {
        updateRegistry();
        Outcome result;
        GError* failure = nullptr;
        result.ok = gst_init_check(nullptr, nullptr, &failure);
        if (!result.ok) result.error = failure ? failure->message : "GStreamer could not be initialised";
        g_clear_error(&failure);
        return result;
    }();
    if (!outcome.ok) return captureFailure(CaptureErrorCode::gstreamerUnavailable, outcome.error);
    return {};
}

}  // namespace platform
