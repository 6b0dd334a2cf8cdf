// `cmake --install` into a fresh prefix gives a program that stands on its own. The installed
// files name nothing of the build tree; with the build and source trees hidden (a mount namespace
// of bubblewrap's, so parallel tests still see them), the installed executable finds its
// libraries and resources, reads the configuration payload installed beside it through its one
// client (a file: URL, verified) and shows its main window, and the installed LaunchHelper starts
// the installed program. Its desktop file and AppStream metadata validate.
//
// It is also what a distribution packages as it stands: the licence where users look for it, the
// program's private libraries in a folder of their own that every run path names, jQuery the
// system's own, and acknowledgments that name every library the installed programs and the
// programs they start load.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunLoop.h"
#include "tests/support/standin/Standin.h"
#include "tests/support/standin/VisibleWindow.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/GStreamer.h"

namespace fs = std::filesystem;
using testsupport::HostedProgram;
using testsupport::ProgramHome;

namespace {

constexpr const char* kBusName = "net.vantreo.mac.WhatsApp";

std::string contents(const fs::path& file) {
    std::stringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    return text.str();
}

// The pid owning `name` on the session bus, 0 while nobody does.
pid_t busNameOwner(const char* name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 0;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                  g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    guint32 pid = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
    }
    return pid_t(pid);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool isELF(const fs::path& file) {
    char magic[4] = {};
    std::ifstream(file, std::ios::binary).read(magic, 4);
    return std::string_view(magic, 4) == "\x7f" "ELF";
}

// Runs `argv` (argv[0] a path) to its end and reads all it prints, standard output and then
// standard error; its exit status (128 + the signal that ended it) and that text. (A program
// started with HostedProgram may be seen to end before its last lines are read.)
std::pair<int, std::string> runToEnd(const std::vector<std::string>& argv) {
    std::vector<gchar*> args;
    for (const auto& argument : argv) args.push_back(const_cast<gchar*>(argument.c_str()));
    args.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error)) {
        std::string message = "cannot start " + argv.front() + ": " + error->message;
        g_error_free(error);
        return {-1, message};
    }
    std::string text = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), std::move(text)};
}

std::string outputOf(const std::vector<std::string>& argv) { return runToEnd(argv).second; }

// The Debian source package of each file (a real path, no link), by the binary package that
// installed it; files no package installed are left out. /lib and /usr/lib are one folder on
// Debian 12, and the package database names whichever of the two the package used.
std::map<fs::path, std::string> debianSourcePackages(const std::set<fs::path>& files) {
    std::vector<std::string> query{"/usr/bin/dpkg-query", "-S"};
    std::map<std::string, fs::path> candidates;  // a name the database may use -> the file
    for (const auto& file : files) {
        const std::string text = file.string();
        for (const std::string& name : {text, text.starts_with("/usr/") ? text.substr(4) : "/usr" + text})
            if (candidates.emplace(name, file).second) query.push_back(name);
    }
    std::map<fs::path, std::string> binary;
    // "libc6:amd64: /lib/x86_64-linux-gnu/libc.so.6", "a, b: /path" for a file two packages
    // share; misses go to standard error as text, diversions are no owner.
    for (const auto& line : splitLines(outputOf(query))) {
        const size_t colon = line.find(": /");
        if (colon == std::string::npos || line.starts_with("diversion by ")) continue;
        if (auto it = candidates.find(line.substr(colon + 2)); it != candidates.end()) {
            const std::string owner = line.substr(0, std::min(line.find(','), colon));
            binary.emplace(it->second, owner.substr(0, owner.find(':')));
        }
    }

    std::vector<std::string> packages{"/usr/bin/dpkg-query", "-W", "-f=${Package} ${source:Package}\n"};
    std::set<std::string> names;
    for (const auto& [file, package] : binary)
        if (names.insert(package).second) packages.push_back(package);
    std::map<std::string, std::string> source;
    const std::regex pair(R"(^([a-z0-9][a-z0-9.+-]*) ([a-z0-9][a-z0-9.+-]*)$)");
    std::smatch match;
    for (const auto& line : splitLines(outputOf(packages)))
        if (std::regex_match(line, match, pair)) source[match[1]] = match[2];
    std::map<fs::path, std::string> result;
    for (const auto& [file, package] : binary)
        if (auto it = source.find(package); it != source.end()) result[file] = it->second;
    return result;
}

class InstalledProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        prefix_ = testsupport::makeTemporaryDirectory("installed-program");
        const std::string install = std::string(PARLIVO_CMAKE_COMMAND) + " --install " PARLIVO_BUILD_DIR " --prefix " +
                                    prefix_.string() + " >" + (prefix_ / "install.log").string() + " 2>&1";
        installed_ = std::system(install.c_str()) == 0;
        fs::remove(prefix_ / "install.log");
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(prefix_, ignored);
    }
    void SetUp() override {
        ASSERT_TRUE(installed_) << "cmake --install into " << prefix_ << " failed";
        ASSERT_EQ(std::getenv("PARLIVO_RESOURCE_DIR"), nullptr) << "the test's environment names a resource folder";
    }

    static fs::path program() { return prefix_ / "bin" / "parlivo-for-whatsapp"; }
    static fs::path resources() { return prefix_ / "share" / "parlivo-for-whatsapp"; }
    static fs::path privateLibraries() { return prefix_ / "lib" / "parlivo-for-whatsapp"; }

    // Every ELF file of the install.
    static std::vector<fs::path> installedELFFiles() {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(prefix_))
            if (entry.is_regular_file() && !entry.is_symlink() && isELF(entry.path())) files.push_back(entry.path());
        return files;
    }

    // `argv` run where neither the source tree nor the build tree exists: each is an empty
    // folder in a mount namespace of its own.
    static std::vector<std::string> withoutTheTrees(std::vector<std::string> argv) {
        gchar* bwrap = g_find_program_in_path("bwrap");
        std::vector<std::string> line{bwrap ? bwrap : "bwrap", "--dev-bind", "/", "/",
                                      "--tmpfs", PARLIVO_SOURCE_DIR, "--tmpfs", PARLIVO_BUILD_DIR, "--"};
        g_free(bwrap);
        line.insert(line.end(), argv.begin(), argv.end());
        return line;
    }
    // Runs `argv` to its end with the trees hidden; its status and output.
    static std::pair<int, std::string> runWithoutTheTrees(std::vector<std::string> argv) {
        return runToEnd(withoutTheTrees(std::move(argv)));
    }

    static inline fs::path prefix_;
    static inline bool installed_ = false;
};

}  // namespace

TEST_F(InstalledProgram, InstallsOnlyWhatAUserRunsAndNothingNamesTheBuildTree) {
    std::set<std::string> programs;
    for (const auto& entry : fs::directory_iterator(prefix_ / "bin")) programs.insert(entry.path().filename());
    EXPECT_EQ(programs, std::set<std::string>{"parlivo-for-whatsapp"}) << "the maker's tools stay in the build tree";
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "libexec" / "parlivo-for-whatsapp" / "LaunchHelper"));
    // The photo conversion's decoder, where the program looks for it (beside bin/).
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "libexec" / "parlivo-for-whatsapp" / "parlivo-heif-decoder"));
    // The maker of GStreamer's registry for a first start, where the program looks for it.
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "libexec" / "parlivo-for-whatsapp" / "parlivo-gstreamer-registry"));
    // The module WebKit loads into its web processes, where the program looks for it (beside the
    // platform library).
    EXPECT_TRUE(fs::is_regular_file(prefix_ / "lib" / "parlivo-for-whatsapp" / "web-process" / "libparlivo-web-process.so"));

    // Binaries keep their debug information (which names the sources); every other file is read
    // as text, the Info.plist among them.
    for (const auto& entry : fs::recursive_directory_iterator(prefix_)) {
        if (!entry.is_regular_file()) continue;
        const std::string bytes = contents(entry.path());
        if (bytes.starts_with("\x7f" "ELF")) continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(bytes.find(PARLIVO_BUILD_DIR), std::string::npos);
        EXPECT_EQ(bytes.find(PARLIVO_SOURCE_DIR "/"), std::string::npos);
    }
    // A packaged or installed program trusts the system's certificate store only.
    const platform::Bundle bundle(resources());
    EXPECT_EQ(bundle.infoString("ParlivoConfigurationCAFile").value_or("?"), "");
    EXPECT_EQ(bundle.infoString("ParlivoConfigurationServerCertificate").value_or("?"), "");
    // The user guide the Help menu opens comes along.
    EXPECT_NE(contents(resources() / "help" / "index.html").find("Parlivo for WhatsApp Help"), std::string::npos);
}

TEST_F(InstalledProgram, StartsFromItsOwnFilesWithTheBuildTreeHidden) {
    // The hiding works: the build tree's program is not there.
    EXPECT_NE(runWithoutTheTrees({"/bin/test", "-e", PARLIVO_BIN_DIR "/parlivo-for-whatsapp"}).first, 0);

    // Its libraries load and its Info.plist is read: the version comes from there.
    const std::string version = platform::Bundle(resources()).infoString("CFBundleShortVersionString").value_or("?");
    const auto [status, answer] = runWithoutTheTrees({program().string(), "--version"});
    EXPECT_EQ(status, 0) << answer;
    EXPECT_NE(answer.find("Parlivo for WhatsApp " + version), std::string::npos) << answer;

    const fs::path payload = resources() / "config" / "default.payload";
    ProgramHome home;
    auto run = HostedProgram::launch(withoutTheTrees({program().string()}), home.options({{"-de"}, {}, {}}));
    EXPECT_TRUE(run->waitForOutput("DynamicData ===> Downloading Data from file://" + payload.string(), 90)) << run->output();
    EXPECT_TRUE(run->waitForOutput("DynamicData ===> Downloaded data verified successfully", 60)) << run->output();
    EXPECT_TRUE(run->waitForOutput("DynamicData ===> Load Values:", 60)) << run->output();
    // The configured page is loaded in the web view (with no network here it fails and the
    // configuration's could-not-connect page takes its place; either way the window is up).
    EXPECT_TRUE(run->waitForOutput("PageLoader ===> DEFAULT LOADING", 60) ||
                run->waitForOutput("PageLoader ===> CUSTOM LOADING", 0))
        << run->output();
    EXPECT_EQ(run->output().find("Error Downloading"), std::string::npos) << run->output();
    EXPECT_NE(testsupport::waitForVisibleWindow("--name 'Parlivo'"), "") << "no main window";
    // A clean quit. The signal goes to the program itself (the owner of its bus name): bwrap,
    // its parent, passes on no signal, only the program's exit status.
    const pid_t pid = busNameOwner(kBusName);
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    ASSERT_TRUE(run->process().waitForExit(60)) << run->output();
    EXPECT_EQ(run->process().exitStatus(), 0) << run->output();
}

TEST_F(InstalledProgram, ItsLaunchHelperStartsTheInstalledProgram) {
    ProgramHome home;
    auto helper = HostedProgram::launch(
        withoutTheTrees({(prefix_ / "libexec" / "parlivo-for-whatsapp" / "LaunchHelper").string()}), home.options({}));
    pid_t started = 0;
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return (started = busNameOwner(kBusName)) > 0; }, 90)) << helper->output();
    // The program the login item started (in a session of its own) is the installed one.
    std::error_code error;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(started) + "/exe", error), program()) << error.message();
    kill(started, SIGTERM);
    EXPECT_TRUE(testsupport::runLoopUntil([] { return busNameOwner(kBusName) == 0; }, 60));
    EXPECT_TRUE(helper->process().waitForExit(60)) << helper->output();
}

TEST_F(InstalledProgram, ItsDesktopFileAndAppStreamMetadataValidate) {
    const fs::path desktop = prefix_ / "share" / "applications" / "net.vantreo.mac.WhatsApp.desktop";
    const fs::path metainfo = prefix_ / "share" / "metainfo" / "net.vantreo.mac.WhatsApp.metainfo.xml";
    auto validate = HostedProgram::launch({"/usr/bin/desktop-file-validate", desktop.string()});
    ASSERT_TRUE(validate->process().waitForExit(60));
    EXPECT_EQ(validate->process().exitStatus(), 0) << validate->output();
    EXPECT_EQ(validate->output(), "");

    // Every hint, pedantic ones included, but the one for the id's upper-case letters: the id is
    // the bundle id that names the desktop file, the icon, the settings and the bus name.
    auto appstream = HostedProgram::launch({"/usr/bin/appstreamcli", "validate", "--pedantic", "--no-net", metainfo.string()});
    ASSERT_TRUE(appstream->process().waitForExit(60));
    EXPECT_EQ(appstream->process().exitStatus(), 0) << appstream->output();
    const std::regex issue(R"(^[EWIP]: [^ ]+ ([a-z0-9-]+))");
    std::smatch match;
    for (const auto& line : appstream->process().lines())
        if (std::regex_search(line, match, issue)) {
            EXPECT_EQ(match[1], "cid-contains-uppercase-letter") << line;
        }

    // What a software centre shows beyond what the validator asks for.
    const std::string text = contents(metainfo);
    for (const char* element : {"<url type=\"homepage\">https://", "<content_rating type=\"oars-1.1\">",
                                "<screenshot type=\"default\">", "<releases>"})
        EXPECT_NE(text.find(element), std::string::npos) << element;
    // The newest release is this version.
    const std::string version = platform::Bundle(resources()).infoString("CFBundleShortVersionString").value_or("?");
    ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(<release version="([^"]+)\")")));
    EXPECT_EQ(match[1], version) << "a release entry for the project's version goes first";
    // Each screenshot is a picture of the repository, of the size the metadata gives.
    const std::regex image(R"re(<image type="source" width="(\d+)" height="(\d+)">https://[^<]*/([^/<]+)</image>)re");
    int screenshots = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), image); it != std::sregex_iterator(); ++it, ++screenshots) {
        const fs::path png = fs::path(PARLIVO_SOURCE_DIR) / "app/resources/desktop/screenshots" / (*it)[3].str();
        SCOPED_TRACE(png.string());
        const std::string bytes = contents(png);
        ASSERT_GE(bytes.size(), 24u);
        ASSERT_TRUE(bytes.starts_with("\x89PNG"));
        const auto be32 = [&](size_t at) {
            return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
                   (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
        };
        EXPECT_EQ(be32(16), std::stoul((*it)[1])) << "width";
        EXPECT_EQ(be32(20), std::stoul((*it)[2])) << "height";
    }
    EXPECT_GE(screenshots, 1);
}

TEST_F(InstalledProgram, IsReleasedUnderTheGPLVersion3OrLater) {
    // The licence text beside the program's other documents, where users of an installed program
    // look for it, and the one of the repository.
    const fs::path licence = prefix_ / "share" / "doc" / "parlivo-for-whatsapp" / "LICENSE";
    ASSERT_TRUE(fs::is_regular_file(licence));
    const std::string text = contents(licence);
    EXPECT_EQ(text, contents(fs::path(PARLIVO_SOURCE_DIR) / "LICENSE"));
    EXPECT_TRUE(text.find("GNU GENERAL PUBLIC LICENSE") != std::string::npos &&
                text.find("Version 3, 29 June 2007") != std::string::npos)
        << "not the GPL version 3";

    // What a software centre shows; the metadata itself stays free to reuse.
    const std::string metainfo = contents(prefix_ / "share" / "metainfo" / "net.vantreo.mac.WhatsApp.metainfo.xml");
    EXPECT_NE(metainfo.find("<project_license>GPL-3.0-or-later</project_license>"), std::string::npos);
    EXPECT_NE(metainfo.find("<metadata_license>CC0-1.0</metadata_license>"), std::string::npos);
    // The about window's copyright line says so too.
    EXPECT_NE(platform::Bundle(resources()).infoString("NSHumanReadableCopyright").value_or("").find("GNU GPL"),
              std::string::npos);
}

TEST_F(InstalledProgram, ItsLibrariesArePrivateAndEveryRunPathFindsThem) {
    // Nothing of ours directly in lib/, where a library of another package could have its name.
    for (const auto& entry : fs::directory_iterator(prefix_ / "lib")) {
        EXPECT_TRUE(entry.is_directory() && entry.path().filename() == "parlivo-for-whatsapp")
            << entry.path() << " directly in lib/";
    }
    const std::set<std::string> ours{"libparlivo-platform.so", "libparlivo-platform-desktop.so", "libtovak.so",
                                     "libparlivo-app.so"};
    for (const auto& name : ours) EXPECT_TRUE(fs::is_regular_file(privateLibraries() / name)) << name;

    const auto files = installedELFFiles();
    EXPECT_EQ(files.size(), ours.size() + 5)
        << "the program, LaunchHelper, the HEIF decoder, the registry maker, the web-process module and our "
           "libraries";
    const std::regex dynamicPath(R"(\((RPATH|RUNPATH)\)\s+Library r(?:un)?path: \[(.*)\])");
    std::smatch match;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        // Each run path is the file's own folder or one relative to it (the install can move), and
        // names a folder of the install. RUNPATH, not the older RPATH: LD_LIBRARY_PATH comes first.
        for (const auto& line : splitLines(outputOf({"/usr/bin/readelf", "-d", file.string()}))) {
            if (!std::regex_search(line, match, dynamicPath)) continue;
            EXPECT_EQ(match[1], "RUNPATH") << line;
            std::istringstream entries(match[2].str());
            for (std::string entry; std::getline(entries, entry, ':');) {
                ASSERT_TRUE(entry.starts_with("$ORIGIN")) << entry;
                const fs::path folder = fs::weakly_canonical(file.parent_path() / ("." + entry.substr(7)));
                EXPECT_TRUE(fs::is_directory(folder)) << entry;
                EXPECT_TRUE(folder.string().starts_with(fs::weakly_canonical(prefix_).string() + "/")) << entry << " leaves the install";
            }
        }
        // The dynamic loader finds every library with the build and source trees gone, and ours
        // in the private folder.
        const auto [status, text] = runWithoutTheTrees({"/usr/bin/ldd", file.string()});
        EXPECT_EQ(status, 0) << text;
        EXPECT_EQ(text.find("not found"), std::string::npos) << text;
        const std::regex ourLibrary(R"(^\s+(libparlivo-app\.so|libparlivo-platform\.so|libparlivo-platform-desktop\.so|libtovak\.so) => (/\S+) )");
        for (const auto& line : splitLines(text))
            if (std::regex_search(line, match, ourLibrary)) {
                EXPECT_EQ(fs::weakly_canonical(match[2].str()), fs::weakly_canonical(privateLibraries() / match[1].str())) << line;
            }
    }
}

TEST_F(InstalledProgram, ItsStartLoadsNeitherTheHTTPClientNorATLSLibrary) {
    // libcurl and GnuTLS are opened at their first use, so that every start does without them,
    // and OpenSSL is not the program's at all.
    const auto [status, text] = runWithoutTheTrees({"/usr/bin/ldd", program().string()});
    ASSERT_EQ(status, 0) << text;
    for (const char* library : {"libcurl", "libgnutls", "libcrypto", "libssl."})
        EXPECT_EQ(text.find(library), std::string::npos) << library << " is loaded with the program:\n" << text;
}

TEST_F(InstalledProgram, UsesTheSystemsJQuery) {
    // The bundle's jQuery.js is a link to libjs-jquery's file, not a copy of it.
    const fs::path link = resources() / "jQuery.js";
    ASSERT_TRUE(fs::is_symlink(link));
    const fs::path target = fs::read_symlink(link);
    EXPECT_EQ(target, "/usr/share/javascript/jquery/jquery.min.js");
    EXPECT_NE(outputOf({"/usr/bin/dpkg-query", "-S", target.string()}).find("libjs-jquery"), std::string::npos);
    // The program reads the page's jQuery through it.
    const auto path = platform::Bundle(resources()).pathForResource("jQuery", "js");
    ASSERT_TRUE(path);
    const auto script = platform::FileManager::contentsAtPath(*path, 4u << 20);
    ASSERT_TRUE(script);
    EXPECT_EQ(*script, contents(target));
    // And no file of the install carries a jQuery of its own.
    for (const auto& entry : fs::recursive_directory_iterator(prefix_)) {
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        const std::string bytes = contents(entry.path());
        EXPECT_FALSE(bytes.find("jQuery v") != std::string::npos && bytes.find("jquery.org/license") != std::string::npos)
            << entry.path();
    }
}

TEST_F(InstalledProgram, ItsAcknowledgmentsNameEveryLibraryThatItsProgramsLoad) {
    // What the installed programs and libraries link, the programs the video conversion runs, and
    // the GStreamer plugins the program's own GStreamer loads, with all they link in turn.
    std::vector<fs::path> loaders = installedELFFiles();
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        gchar* found = g_find_program_in_path(name);
        ASSERT_NE(found, nullptr) << name;
        loaders.emplace_back(found);
        g_free(found);
    }
    for (const auto plugin : platform::programGStreamerPlugins()) {
        const fs::path file = fs::path(PARLIVO_GST_PLUGIN_DIR) / ("libgst" + std::string(plugin) + ".so");
        if (fs::exists(file)) loaders.push_back(file);
    }
    // "libz.so.1 => /lib/x86_64-linux-gnu/libz.so.1 (0x...)", or the loader's own line
    // "/lib64/ld-linux-x86-64.so.2 (0x...)".
    const std::regex resolved(R"(^\s+(?:\S+ => )?(/\S+) \(0x[0-9a-f]+\)$)");
    std::smatch match;
    std::set<fs::path> libraries;
    for (const auto& file : loaders) {
        const auto [status, text] = runWithoutTheTrees({"/usr/bin/ldd", file.string()});
        ASSERT_EQ(status, 0) << file << ": " << text;
        for (const auto& line : splitLines(text))
            if (std::regex_match(line, match, resolved)) {
                const fs::path library = fs::weakly_canonical(match[1].str());
                if (!library.string().starts_with(fs::weakly_canonical(prefix_).string() + "/")) libraries.insert(library);
            }
    }
    for (const char* expected : {"libheif.so", "libde265.so", "libx265.so", "libdav1d.so", "libaom.so", "libavcodec.so"})
        EXPECT_TRUE(std::any_of(libraries.begin(), libraries.end(),
                                [&](const fs::path& p) { return p.filename().string().starts_with(expected); }))
            << expected << " is not among what the programs load: " << libraries.size() << " libraries";

    // Each line of the acknowledgments ends with the Debian source packages it stands for:
    // "x265 — GPL-2.0-or-later (Debian: x265)".
    std::set<std::string> acknowledged;
    const std::regex packages(R"(\(Debian: ([^)]+)\)$)");
    for (const auto& line : splitLines(contents(resources() / "Acknowledgments.txt")))
        if (std::regex_search(line, match, packages)) {
            std::istringstream names(match[1].str());
            for (std::string name; std::getline(names, name, ',');) acknowledged.insert(name.substr(name.find_first_not_of(' ')));
        }
    const auto sources = debianSourcePackages(libraries);
    for (const auto& library : libraries) {
        const auto it = sources.find(library);
        if (it == sources.end()) {
            ADD_FAILURE() << library << " comes from no Debian package";
            continue;
        }
        EXPECT_TRUE(acknowledged.contains(it->second)) << library << " (Debian: " << it->second << ") is not acknowledged";
    }
    // FFmpeg as Debian builds it, with its GPL parts; the HEIF codecs with their own licences.
    const std::string text = contents(resources() / "Acknowledgments.txt");
    for (const char* line : {"— GPL-2.0-or-later (Debian: ffmpeg)", "— LGPL-3.0-or-later (Debian: libheif)",
                             "— LGPL-3.0-or-later (Debian: libde265)", "— GPL-2.0-or-later (Debian: x265)",
                             "— BSD-2-Clause (Debian: dav1d)", "— BSD-2-Clause (Debian: aom)"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}
