#include "platform/media/GStreamer.h"

#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/WorkQueue.h"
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

// The program's start, when it made one: startGStreamer()'s (once), or the begun start's, which
// the main thread writes under outcomeMutex below.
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

// A start begun in main() (beginGStreamerStart): its folder, and the registry maker's run.
struct Begun {
    fs::path folder;
    bool linked = false;
    std::string failure;
    // A registry is to be made by the maker, not yet started (continueGStreamerStart starts it).
    bool makerWanted = false;
    // The maker's or the copy's process, started and not yet waited for.
    pid_t scan = 0;
    // Set by the worker that waits for a maker started by continueGStreamerStart().
    std::shared_future<void> scanEnded;
};
// Set in main(), before the program starts any thread of its own; afterwards the main thread's.
std::optional<Begun> begun;
// The main thread's: whether it has finished the begun start, and what runs once it has.
bool finished = false;
std::vector<std::function<void()>> whenStarted;
// The begun start's outcome, written once by the main thread: other threads wait for it.
std::mutex outcomeMutex;
std::condition_variable outcomeSet;
// How long a thread waits for the main thread to finish the start, and the maker for its scan.
constexpr std::chrono::seconds kScanPatience{30};
constexpr std::chrono::seconds kFinishPatience{60};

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

// The maker for the folder's registry; nothing when it cannot be started (finishing scans here).
std::optional<pid_t> startMaker(const fs::path& folder) {
    const fs::path registry = folder / "registry.bin", plugins = folder / "plugins";
    auto maker = spawnProgram(registryMakerPath().string(), {registry.string(), plugins.string()});
    if (!maker) {
        systemLog("GStreamer: the registry maker could not start: " + maker.error().message, LogLevel::warning);
        return std::nullopt;
    }
    return *maker;
}

// Main thread: waits for the scan of the begun start (a maker started now when none ran yet;
// one that hangs is ended), then starts GStreamer here with the registry it made. Whatever is
// still to scan then is scanned in this process: threads and children exist by now, and a
// scanner's pipes could go to one of them. GStreamer reads the registry's place from the
// environment, which is swapped for the while; on the main thread, where WebKit starts its
// processes, so that none of them is started with it.
void finishOnMainThread() {
    if (finished || !begun) return;
    Begun& start = *begun;
    if (start.makerWanted && !start.scanEnded.valid()) {
        start.makerWanted = false;
        if (auto maker = startMaker(start.folder)) start.scan = *maker;
    }
    if (start.scanEnded.valid()) start.scanEnded.wait();  // bounded by the waiting worker
    if (start.scan > 0) {
        if (waitForProgram(start.scan, kScanPatience).timedOut)
            systemLog("GStreamer: the plugin scan did not end; scanning here", LogLevel::warning);
        start.scan = 0;
    }
    gst_registry_fork_set_enabled(FALSE);
    Outcome outcome;
    if (!start.linked) {
        systemLog("GStreamer: started with the machine's plugin registry; the program's could not be made: " +
                      start.failure,
                  LogLevel::warning);
        outcome = initialise();
    } else {
        outcome = withEnvironment(registryEnvironment(start.folder), initialise);
    }
    {
        std::lock_guard lock(outcomeMutex);
        programStart = std::move(outcome);
    }
    outcomeSet.notify_all();
    finished = true;
    for (auto& work : std::exchange(whenStarted, {})) work();
}

// The begun start's outcome for any thread: the main thread finishes it at once; another asks
// the main thread to and waits (bounded: a main thread that is ending never answers).
Outcome begunOutcome() {
    if (MainQueue::isMainThread()) {
        finishOnMainThread();
        return *programStart;
    }
    std::unique_lock lock(outcomeMutex);
    if (!programStart) {
        MainQueue::async(finishOnMainThread);
        if (!outcomeSet.wait_for(lock, kFinishPatience, [] { return programStart.has_value(); }))
            return Outcome{false, "GStreamer is still starting"};
    }
    return *programStart;
}

}  // namespace

Expected<void> startGStreamer(const fs::path& folder) {
    if (begun) return answer(begunOutcome());
    std::call_once(startOnce, [&] { programStart = startWithProgramRegistry(folder); });
    return answer(*programStart);
}

void beginGStreamerStart(const fs::path& folder) {
    if (begun || programStart) return;
    Begun start;
    start.folder = folder;
    start.linked = linkProgramPlugins(folder / "plugins", start.failure);
    if (start.linked && registryNeedsScan(folder)) {
        // The scan is made by the program's registry maker: a small process that starts
        // GStreamer on the program's plugins, makes the registry and ends, its scanner's pipes its
        // own. It is started once the page no longer waits (continueGStreamerStart): beside the
        // window and the page's start, its loading of every plugin costs them about 50 ms. Where
        // the maker is missing (a partial tree), a copy of this process makes the registry now,
        // while the process has no other thread; without either, finishing scans here.
        std::error_code error;
        if (fs::is_regular_file(registryMakerPath(), error) && ::access(registryMakerPath().c_str(), X_OK) == 0) {
            start.makerWanted = true;
        } else if (auto copy = runInProcessCopy([&folder] {
                       return withEnvironment(registryEnvironment(folder), initialise).ok ? 0 : 1;
                   })) {
            start.scan = *copy;
        }
    }
    begun = std::move(start);
}

void continueGStreamerStart() {
    if (!begun || finished || begun->scanEnded.valid()) return;
    Begun& start = *begun;
    if (!start.makerWanted) {
        // Nothing to scan: GStreamer starts from its registry once the main loop is idle.
        MainQueue::async(finishOnMainThread);
        return;
    }
    start.makerWanted = false;
    auto maker = startMaker(start.folder);
    if (!maker) {
        MainQueue::async(finishOnMainThread);
        return;
    }
    // A worker waits for the maker; the main thread finishes once it has ended.
    auto ended = std::make_shared<std::promise<void>>();
    start.scanEnded = ended->get_future().share();
    WorkQueue::global().async([pid = *maker, ended] {
        if (waitForProgram(pid, kScanPatience).timedOut)
            systemLog("GStreamer: the plugin scan did not end; scanning here", LogLevel::warning);
        ended->set_value();
        MainQueue::async(finishOnMainThread);
    });
}

void whenGStreamerStarted(std::function<void()> work) {
    if (!work) return;
    if (!begun || finished) return work();
    whenStarted.push_back(std::move(work));
}

Expected<void> finishGStreamerStart() {
    if (!begun) return {};
    return answer(begunOutcome());
}

Expected<void> ensureGStreamer() {
    if (begun) return answer(begunOutcome());
    static const Outcome outcome = [] {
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
