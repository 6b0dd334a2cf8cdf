// The program's GStreamer start: a registry of the program's own plugins alone (not the
// machine's 2.5 MiB of them), every element the program makes found in it, the environment put
// back for WebKit's processes, and no plugin scanner or its pipes left behind. Where that registry
// cannot be had, GStreamer starts with the machine's.
#include <fcntl.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/GStreamer.h"
#include "tests/support/RunLoop.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "(unset)";
}

// This process's descriptors that are pipes a child would inherit.
std::vector<std::string> inheritablePipes() {
    std::vector<std::string> pipes;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) continue;
        if (!(::fcntl(fd, F_GETFD) & FD_CLOEXEC)) pipes.push_back(entry.path().filename().string());
    }
    return pipes;
}

std::string children() {
    std::string all;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        std::string line;
        std::getline(in, line);
        all += line;
    }
    return all;
}

// How many of this process's children, beyond those in `before`, are the registry maker (by the
// name it runs under, which a child that has ended keeps until it is reaped).
int makers(const std::string& before) {
    std::istringstream now(children()), earlier(before);
    std::set<std::string> old{std::istream_iterator<std::string>(earlier), {}};
    int count = 0;
    for (std::string pid; now >> pid;) {
        if (old.count(pid)) continue;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == std::string("parlivo-gstreamer-registry").substr(0, 15)) ++count;
    }
    return count;
}

std::vector<std::string> pluginFiles() {
    std::vector<std::string> files;
    GList* plugins = gst_registry_get_plugin_list(gst_registry_get());
    for (GList* item = plugins; item; item = item->next)
        if (const char* file = gst_plugin_get_filename(GST_PLUGIN(item->data))) files.emplace_back(file);
    gst_plugin_list_free(plugins);
    return files;
}

bool hasFactory(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (factory) gst_object_unref(factory);
    return factory != nullptr;
}

}  // namespace

TEST(GStreamerStart, TheProgramsRegistryHoldsItsOwnPluginsAndLeavesNothingBehind) {
    const fs::path folder = fs::temp_directory_path() / "gstreamer-start";
    // What an earlier copy of the program left: a link to a plugin it no longer uses, and a stray file.
    fs::create_directories(folder / "plugins");
    fs::create_symlink(fs::path(PARLIVO_GST_PLUGIN_DIR) / "libgstlibav.so", folder / "plugins" / "libgstlibav.so");
    testsupport::writeFile(folder / "plugins" / "stray", "x");
    const std::string registryBefore = environment("GST_REGISTRY_1_0");
    const std::string childrenBefore = children();
    const auto pipesBefore = inheritablePipes();
    ASSERT_EQ(environment("GST_PLUGIN_SYSTEM_PATH_1_0"), "(unset)");

    const auto started = platform::startGStreamer(folder);
    ASSERT_TRUE(started) << started.error().message;

    EXPECT_EQ(environment("GST_REGISTRY_1_0"), registryBefore);
    EXPECT_EQ(environment("GST_PLUGIN_SYSTEM_PATH_1_0"), "(unset)");
    EXPECT_TRUE(fs::exists(folder / "registry.bin"));
    for (const char* gone : {"libgstlibav.so", "stray"})
        EXPECT_EQ(fs::symlink_status(folder / "plugins" / gone).type(), fs::file_type::not_found) << gone;
    // The registry was made by a scanner process now (the folder's was new): it has ended, and
    // none of its pipes is open here.
    EXPECT_EQ(children(), childrenBefore);
    EXPECT_EQ(inheritablePipes(), pipesBefore);

    const auto files = pluginFiles();
    EXPECT_GT(files.size(), 10u);
    for (const std::string& file : files)
        EXPECT_EQ(fs::path(file).parent_path(), folder / "plugins") << file << " is not one of the program's plugins";
    EXPECT_LE(files.size(), platform::programGStreamerPlugins().size());

    // Every element the program makes, and the decoders of the sound files it plays.
    for (const char* factory :
         {"appsrc", "appsink", "capsfilter", "queue", "tee", "valve", "fakesink", "filesink", "audioconvert",
          "audioresample", "audiotestsrc", "autoaudiosrc", "autoaudiosink", "pulsesrc", "videotestsrc", "videoconvert",
          "videoscale", "videorate", "v4l2src", "gtksink", "x264enc", "voaacenc", "aacparse", "mp4mux", "playbin",
          "typefind", "wavparse", "oggdemux", "vorbisdec", "opusdec", "flacdec", "volume"})
        EXPECT_TRUE(hasFactory(factory)) << factory;
    EXPECT_FALSE(hasFactory("avenc_aac")) << "the registry holds plugins the program does not use";
}

TEST(GStreamerStart, WithoutAFolderForItsRegistryTheProgramStartsWithTheMachines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a process of its own. The machine's registry (the test run's, made by ctest) has the
    // plugins the program does not use.
    const auto startsWithTheMachinesRegistry = [](const fs::path& folder) {
        const auto started = platform::startGStreamer(folder);
        const bool machines = started && hasFactory("fakesink") && hasFactory("avenc_aac") &&
                              environment("GST_PLUGIN_SYSTEM_PATH_1_0") == "(unset)";
        std::exit(machines ? 0 : 1);
    };
    const fs::path file = fs::temp_directory_path() / "not-a-folder";
    testsupport::writeFile(file, "x");
    EXPECT_EXIT(startsWithTheMachinesRegistry(file), testing::ExitedWithCode(0), "could not be made");
}

// The program's start in parts: the begin starts nothing beside the window and the page's start;
// going on, a first start's registry is made by the registry maker and GStreamer then starts on
// the main thread from it without a scan; a returning start (the registry made) starts no
// process. A thread that needs GStreamer before the start went on has the main thread finish it
// and waits for it. Each start in a process of its own, as the program's start is once a process.
TEST(GStreamerStart, BegunInMainItGoesOnLaterAndLeavesNothingBehind) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path folder = fs::temp_directory_path() / "gstreamer-begun";
    enum class Start { first, returning, askedByAThread };
    const auto startsInParts = [](const fs::path& folder, Start kind) {
        const auto fail = [](const char* why) {
            std::fprintf(stderr, "%s\n", why);
            std::exit(2);
        };
        const std::string childrenBefore = children();
        const auto pipesBefore = inheritablePipes();
        platform::beginGStreamerStart(folder);
        if (children() != childrenBefore) fail("the begin started a process");
        bool started = false;
        platform::whenGStreamerStarted([&] { started = true; });
        std::optional<bool> threadReady;
        std::thread asking;
        if (kind == Start::askedByAThread) {
            asking = std::thread([&] { threadReady = bool(platform::ensureGStreamer()); });
        } else {
            platform::continueGStreamerStart();
            // The registry maker makes a first start's registry, not a copy of this process (whose
            // making costs the start the copying of every page it writes meanwhile).
            if (kind == Start::first && makers(childrenBefore) != 1) fail("the registry maker did not run");
            if (kind == Start::returning && children() != childrenBefore) fail("a returning start started a process");
        }
        if (!testsupport::runLoopUntil([&] { return started; }, 60)) fail("the start did not finish");
        if (asking.joinable()) asking.join();
        if (kind == Start::askedByAThread && threadReady != true) fail("the thread found no GStreamer");
        const auto files = pluginFiles();
        const bool own = !files.empty() && std::all_of(files.begin(), files.end(), [&](const std::string& file) {
            return fs::path(file).parent_path() == folder / "plugins";
        });
        const bool ok = platform::finishGStreamerStart() && fs::exists(folder / "registry.bin") && own &&
                        hasFactory("playbin") && hasFactory("autoaudiosrc") && !hasFactory("avenc_aac") &&
                        environment("GST_PLUGIN_SYSTEM_PATH_1_0") == "(unset)" && children() == childrenBefore &&
                        inheritablePipes() == pipesBefore && platform::ensureGStreamer();
        std::fprintf(stderr, "start %s\n", ok ? "fine" : "wrong");
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(startsInParts(folder, Start::first), testing::ExitedWithCode(0), "start fine");
    EXPECT_EXIT(startsInParts(folder, Start::returning), testing::ExitedWithCode(0), "start fine");
    fs::remove_all(folder);
    EXPECT_EXIT(startsInParts(folder, Start::askedByAThread), testing::ExitedWithCode(0), "start fine");
    fs::remove_all(folder);
}
