// The README's run command, twice: the first serves the configuration on a free port and the
// program asks it there; the second reaches the running program and leaves the first one running.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/RunLoop.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

bool programRuns() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "net.vantreo.mac.WhatsApp"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    g_object_unref(bus);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

pid_t startRun(const fs::path& log, const std::string& arguments = "") {
    const std::string command =
        "exec bash " PARLIVO_SOURCE_DIR "/scripts/run --no-build " + arguments + " >" + log.string() + " 2>&1";
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string contents(const fs::path& file) {
    std::stringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

}  // namespace

TEST(RunScript, ASecondRunReachesTheRunningProgram) {
    setenv("PARLIVO_BUILD_DIR", PARLIVO_BUILD_DIR, 1);
    const fs::path folder = std::getenv("TMPDIR");
    const pid_t first = startRun(folder / "first.log");
    ASSERT_GT(first, 0);
    ASSERT_TRUE(testsupport::runLoopUntil(programRuns, 60)) << contents(folder / "first.log");
    // The program asks the run's own server, on the free port it took, for its configuration.
    EXPECT_TRUE(testsupport::runLoopUntil(
        [&] { return contents(folder / "first.log").find("POST /ParlivoForWhatsApp/") != std::string::npos; }, 60))
        << contents(folder / "first.log");

    const pid_t second = startRun(folder / "second.log");
    ASSERT_GT(second, 0);
    EXPECT_EQ(waitFor(second), 0) << contents(folder / "second.log");
    EXPECT_NE(contents(folder / "second.log").find("already running"), std::string::npos);
    EXPECT_EQ(kill(first, 0), 0) << "the first run goes on";
    EXPECT_TRUE(programRuns());

    kill(first, SIGTERM);
    waitFor(first);
    EXPECT_FALSE(programRuns());
}

// A start at login would have neither the configuration server nor the environment of the run,
// so a development run leaves the login item alone: an entry that starts the installed program
// goes on starting it; the run does not point it at the build tree (whose helper would start the
// program without its server: "Error connecting to server" after every login).
TEST(RunScript, ADevelopmentRunLeavesTheLoginItemAsItIs) {
    setenv("PARLIVO_BUILD_DIR", PARLIVO_BUILD_DIR, 1);
    const fs::path folder = std::getenv("TMPDIR");
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    // Launch at login switched on by the installed program, some starts ago.
    const fs::path entry = config / "autostart" / "net.vantreo.mac.WhatsApp-Helper.desktop";
    fs::create_directories(entry.parent_path());
    const std::string installed =
        "[Desktop Entry]\nType=Application\nName=Parlivo for WhatsApp\n"
        "Exec=\"/opt/parlivo/libexec/parlivo-for-whatsapp/LaunchHelper\"\nIcon=net.vantreo.mac.WhatsApp\n";
    std::ofstream(entry) << installed;
    fs::create_directories(config / "net.vantreo.mac.WhatsApp");
    std::ofstream(config / "net.vantreo.mac.WhatsApp" / "defaults.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>Tovak.LaunchAtLoginManager</key><true/>"
           "<key>Tovak.LaunchAtLoginManagerLaunchCount</key><integer>5</integer>"
           "</dict></plist>\n";

    const pid_t run = startRun(folder / "run.log", "-de");
    ASSERT_GT(run, 0);
    // The launch-at-login set-up has run (this line comes after it looked at the login item).
    EXPECT_TRUE(testsupport::runLoopUntil(
        [&] { return contents(folder / "run.log").find("App Launched Automatically: false") != std::string::npos; }, 60))
        << contents(folder / "run.log");
    EXPECT_EQ(contents(entry), installed) << "the installed program's login item was pointed at the build tree";

    kill(run, SIGTERM);
    waitFor(run);
}
