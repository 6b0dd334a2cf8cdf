#include "platform/media/GStreamer.h"

#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/media/CaptureSource.h"
#include "platform/system/ProgramSpawn.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 31> kProgramPlugins{
    // The pipelines' plumbing (capsfilter, queue, tee, valve, fakesink, filesink, filesrc,
    // typefind) and their ends in the program (appsrc, appsink).
    "coreelements", "app",
    // Samples and pictures into the shape asked for. GStreamer 1.22 has videoconvert and
    // videoscale in one plugin, earlier ones in two.
    "audioconvert", "audioresample", "volume", "videoconvertscale", "videoconvert", "videoscale", "videorate",
    // The stand-in microphone and camera.
    "audiotestsrc", "videotestsrc",
    // The devices: autoaudiosrc and autoaudiosink choose among the sound servers' and the sound
    // cards' elements, and the device monitor asks their providers and the cameras'.
    "autodetect", "pulseaudio", "pipewire", "alsa", "jack", "oss4", "ossaudio", "video4linux2",
    // The camera's live picture (gtksink).
    "gtk",
    // Camera recordings: x264enc, voaacenc, aacparse, mp4mux.
    "x264", "voaacenc", "audioparsers", "isomp4",
    // Sounds: playbin and the sound files' formats (WAV; Ogg with Vorbis, Opus or FLAC).
    "playback", "typefindfunctions", "wavparse", "ogg", "vorbis", "opus", "flac"};

struct Outcome {
    bool ok = false;
    std::string error;
};

Expected<void> answer(const Outcome& outcome) {
    if (!outcome.ok) return captureFailure(CaptureErrorCode::gstreamerUnavailable, outcome.error);
    return {};
}

Outcome initialise() {
    Outcome outcome;
    GError* failure = nullptr;
    outcome.ok = gst_init_check(nullptr, nullptr, &failure);
    if (!outcome.ok) outcome.error = failure ? failure->message : "GStreamer could not be initialised";
    g_clear_error(&failure);
    return outcome;
}

// The program's start, when it made one: read by ensureGStreamer() on any thread.
std::once_flag startOnce;
std::optional<Outcome> programStart;

std::vector<fs::path> splitSearchPath(const char* value) {
    std::vector<fs::path> folders;
    std::string_view rest(value);
    while (!rest.empty()) {
        const auto end = rest.find(G_SEARCHPATH_SEPARATOR);
        if (const auto folder = rest.substr(0, end); !folder.empty()) folders.emplace_back(folder);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return folders;
}

// Where GStreamer itself would look for the machine's plugins, in its order.
std::vector<fs::path> systemPluginFolders() {
    for (const char* variable : {"GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH"})
        if (const char* value = std::getenv(variable)) return splitSearchPath(value);
    return {fs::path(g_get_user_data_dir()) / "gstreamer-1.0" / "plugins", fs::path(PARLIVO_GST_PLUGIN_DIR)};
}

// Makes `plugins` hold one link for each of the program's plugins the machine has, to the file
// GStreamer would load, and nothing else (a plugin the machine no longer has, or one the program
// no longer uses, goes). Returns false on a failure.
bool linkProgramPlugins(const fs::path& plugins, std::string& failure) {
    std::error_code error;
    fs::create_directories(plugins, error);
    if (error) {
        failure = plugins.string() + ": " + error.message();
        return false;
    }
    const std::vector<fs::path> folders = systemPluginFolders();
    std::set<std::string> wanted;
    for (const std::string_view name : kProgramPlugins) {
        const std::string file = "libgst" + std::string(name) + ".so";
        std::optional<fs::path> found;
        for (const fs::path& folder : folders) {
            if (fs::is_regular_file(folder / file, error)) {
                found = fs::absolute(folder / file, error);
                break;
            }
        }
        if (!found) continue;
        wanted.insert(file);
        const fs::path link = plugins / file;
        if (fs::read_symlink(link, error) == *found && !error) continue;
        // Made beside it and renamed over it, so that a copy of the program starting at the same
        // time never finds the link missing.
        const fs::path fresh = plugins / (file + ".new");
        fs::remove(fresh, error);
        fs::create_symlink(*found, fresh, error);
        if (!error) fs::rename(fresh, link, error);
        if (error) {
            failure = link.string() + ": " + error.message();
            return false;
        }
    }
    std::vector<fs::path> unwanted;
    for (const auto& entry : fs::directory_iterator(plugins, error))
        if (!wanted.contains(entry.path().filename().string())) unwanted.push_back(entry.path());
    for (const fs::path& path : unwanted) fs::remove_all(path, error);
    return true;
}

// Runs `start` with `variables` set in the environment, then puts the environment back. The
// environment is swapped whole, a new array in and the old one back, each a single store, so a
// thread that reads it meanwhile (JavaScriptCore starts one as it loads) finds one complete
// environment or the other, never one that setenv() is reallocating. The new array is kept.
Outcome withEnvironment(const std::vector<std::pair<std::string, std::string>>& variables, Outcome (*start)()) {
    static std::vector<std::string> entries;
    static std::vector<char*> array;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const auto& variable) {
            return text.starts_with(variable.first) && text.size() > variable.first.size() &&
                   text[variable.first.size()] == '=';
        });
        if (!replaced) array.push_back(*entry);
    }
    entries.reserve(variables.size());  // the strings stay where `array` points
    for (const auto& [name, value] : variables) array.push_back(entries.emplace_back(name + "=" + value).data());
    array.push_back(nullptr);
    char** const before = environ;
    environ = array.data();
    Outcome outcome = start();
    environ = before;
    return outcome;
}

// The program that makes the registry (gstreamer-registry/), beside the program in both trees:
// bin/, tests/ and bench/ all sit next to libexec/.
fs::path registryMakerPath() {
    return (fs::path(ProcessInfo::executablePath()).parent_path() / ".." / "libexec" / "parlivo-for-whatsapp" /
            "parlivo-gstreamer-registry")
        .lexically_normal();
}

// The program's own plugin registry in `folder`, and the links to the plugins it lists.
std::vector<std::pair<std::string, std::string>> registryEnvironment(const fs::path& folder) {
    return {{"GST_REGISTRY_1_0", (folder / "registry.bin").string()},
            {"GST_PLUGIN_SYSTEM_PATH_1_0", (folder / "plugins").string()}};
}

Outcome startWithProgramRegistry(const fs::path& folder) {
    std::string failure;
    if (!linkProgramPlugins(folder / "plugins", failure)) {
        systemLog("GStreamer: started with the machine's plugin registry; the program's could not be made: " + failure,
                  LogLevel::warning);
        return initialise();
    }
    return withEnvironment(registryEnvironment(folder), initialise);
}

// A start begun in main() (beginGStreamerStart): its folder, and the process that brings the
// folder's registry up to date meanwhile.
struct Begun {
    fs::path folder;
    bool linked = false;
    std::string failure;
    pid_t scan = 0;
};
// Set in main(), before the program starts any thread of its own; read-only afterwards.
std::optional<Begun> begun;

// Whether GStreamer would scan a plugin to start with the folder's registry: there is none yet,
// or a plugin file is newer than it (GStreamer itself looks at each plugin's size and time).
bool registryNeedsScan(const fs::path& folder) {
    std::error_code error;
    const auto registryTime = fs::last_write_time(folder / "registry.bin", error);
    if (error) return true;
    for (const auto& entry : fs::directory_iterator(folder / "plugins", error)) {
        std::error_code fileError;
        const auto pluginTime = fs::last_write_time(entry.path(), fileError);  // the plugin, through the link
        if (fileError || pluginTime > registryTime) return true;
    }
    return error.operator bool();
}

// Waits for the scan of a begun start (bounded: a scan that hangs is ended), then starts
// GStreamer here with the registry it made. Whatever is still to scan then is scanned in this
// process: threads and children exist by now, and a scanner's pipes could go to one of them.
Outcome finishBegun() {
    Begun& start = *begun;
    if (start.scan > 0) {
        // On the main thread as a rule: the copy has had the window's making to end in.
        if (waitForProgram(start.scan, std::chrono::seconds(30)).timedOut)
            systemLog("GStreamer: the plugin scan did not end; scanning here", LogLevel::warning);
        start.scan = 0;
    }
    if (!start.linked) {
        systemLog("GStreamer: started with the machine's plugin registry; the program's could not be made: " +
                      start.failure,
                  LogLevel::warning);
        gst_registry_fork_set_enabled(FALSE);
        return initialise();
    }
    gst_registry_fork_set_enabled(FALSE);
    return withEnvironment(registryEnvironment(start.folder), initialise);
}

// The program's start, once made: a begun one is finished by whoever needs it first.
const std::optional<Outcome>& programOutcome() {
    if (begun) std::call_once(startOnce, [] { programStart = finishBegun(); });
    return programStart;
}

}  // namespace

Expected<void> startGStreamer(const fs::path& folder) {
    if (begun) return answer(*programOutcome());
    std::call_once(startOnce, [&] { programStart = startWithProgramRegistry(folder); });
    return answer(*programStart);
}

void beginGStreamerStart(const fs::path& folder) {
    if (begun || programStart) return;
    Begun start;
    start.folder = folder;
    start.linked = linkProgramPlugins(folder / "plugins", start.failure);
    if (start.linked && registryNeedsScan(folder)) {
        // The scan, by the program's registry maker: a small process that starts GStreamer on the
        // program's plugins, makes the registry and ends, its scanner's pipes its own. Started
        // without copying this process: a copy would cost the start the copying of every page
        // the start writes meanwhile (about 40 ms). Where the maker is missing (a partial tree),
        // a copy of this process makes it; without either, finishing scans here.
        const fs::path registry = folder / "registry.bin", plugins = folder / "plugins";
        auto scan = spawnProgram(registryMakerPath().string(), {registry.string(), plugins.string()});
        if (!scan) {
            scan = runInProcessCopy([&folder] {
                return withEnvironment(registryEnvironment(folder), initialise).ok ? 0 : 1;
            });
        }
        if (scan) start.scan = *scan;
    }
    begun = std::move(start);
}

Expected<void> finishGStreamerStart() {
    const auto& outcome = programOutcome();
    if (!outcome) return {};
    return answer(*outcome);
}

Expected<void> ensureGStreamer() {
    static const Outcome outcome = [] {
        // Set once by the program's start, begun before the program started any thread of its own.
        if (const auto& start = programOutcome()) return *start;
        // Any scan is made in this process: a scanner process's pipes could be inherited by a
        // child another thread starts meanwhile (WebKit starts its processes so), and the start
        // would wait until that child ended.
        gst_registry_fork_set_enabled(FALSE);
        return initialise();
    }();
    return answer(outcome);
}

std::span<const std::string_view> programGStreamerPlugins() {
    return kProgramPlugins;
}

}  // namespace platform
