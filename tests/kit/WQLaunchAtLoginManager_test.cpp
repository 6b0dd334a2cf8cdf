/*
 * Tests WQLaunchAtLoginManager without a session bus. The function that switches the login item is
 * injected as a lambda returning scripted results, and settings live in a UserDefaults file in the
 * temp directory that SetUp deletes first. Debug lines are read from captured stdout. The tests
 * pin down the retry order of setLaunchAtLogin and what it stores, and the autostart entry the
 * default setter writes. They also cover the start counter and reminder flag across two starts,
 * the login-item refresh at each start, and the abort when the helper identifier was never set.
 */
#include "kit/WQLaunchAtLoginManager.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <sstream>

#include "kit/WQDebugController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/LoginItems.h"

namespace fs = std::filesystem;
using tovak::WQLaunchAtLoginManager;

namespace {

constexpr const char* kHelperId = "net.vantreo.mac.WhatsApp-Helper";

class WQLaunchAtLoginManagerTest : public ::testing::Test {
protected:
    fs::path file = fs::path(g_get_tmp_dir()) / "login-defaults.plist";
    std::unique_ptr<platform::UserDefaults> defaults;

    void SetUp() override {
        fs::remove(file);
        defaults = std::make_unique<platform::UserDefaults>(file);
    }
};

// Splits on newlines; getline yields no empty last element for a trailing newline, so each printed
// line becomes one entry and empty output gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST_F(WQLaunchAtLoginManagerTest, TheRetryLadderStoresWhatTheLastSuccessfulCallSet) {
    // Each row scripts one ladder: a call for the requested state; if that fails, a call for the
    // opposite; if that succeeds, the requested state once more. In row three, true is asked for
    // and the results false, true, true give the calls true, false, true, ending stored as true.
    // When the first two calls fail, the stored value ends false in either direction.
    struct Row {
        bool requested;
        std::vector<bool> results;          // of the calls, in order
        std::vector<bool> expectedCalls;    // the state each call asked for
        std::vector<std::string> messages;  // debug lines, without the class prefix
        // In rows four and eight the store already holds the opposite value at the third call,
        // which shows it is written as soon as the second call succeeds.
        bool storedBeforeThirdCall;         // only for three-call rows
        bool finalStored;
    };
    const std::string enabled = "Launch at login: enabled", disabled = "Launch at login: disabled";
    const std::string problemEnabling = "Launch at login: Problem enabling... First trying to disable...";
    const std::string problemDisabling = "Launch at login: Problem disabling... First trying to enable...";
    const std::string tempDisabled = "Launch at login: Temporary disabled... Now trying to enable...";
    const std::string tempEnabled = "Launch at login: Temporary enabled... Now trying to disable...";
    const Row rows[] = {
        {true, {true}, {true}, {enabled}, false, true},
        {true, {false, false}, {true, false}, {problemEnabling, "Launch at Login: Could neither enable, nor disable..."},
         false, false},
        {true, {false, true, true}, {true, false, true}, {problemEnabling, tempDisabled, enabled}, false, true},
        {true, {false, true, false}, {true, false, true},
         {problemEnabling, tempDisabled, "Launch at login: Not enabled on second try... Giving up"}, false, false},
        {false, {true}, {false}, {disabled}, false, false},
        {false, {false, false}, {false, true},
         {problemDisabling, "Launch at Login: Could neither disable, nor enable..."}, false, false},
        {false, {false, true, true}, {false, true, false}, {problemDisabling, tempEnabled, disabled}, true, false},
        {false, {false, true, false}, {false, true, false},
         {problemDisabling, tempEnabled, "Launch at login: Not disabled on second try... Giving up"}, true, true},
    };
    // The controller is shared across tests, so debug mode is switched off again after the loop.
    tovak::WQDebugController::sharedInstance().setDebug(true);
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(index++);
        fs::remove(file);
        platform::UserDefaults store(file);
        // The opposite of the final value, so every row has to write it.
        store.setBool(WQLaunchAtLoginManager::kLaunchAtLoginUserDefaultsKey, !row.finalStored);
        std::deque<bool> results(row.results.begin(), row.results.end());
        std::vector<bool> calls;
        std::vector<bool> storedAtCall;
        WQLaunchAtLoginManager manager(store, [&](const std::string& id, bool on) {
            EXPECT_EQ(id, kHelperId);
            calls.push_back(on);
            storedAtCall.push_back(store.boolForKey(WQLaunchAtLoginManager::kLaunchAtLoginUserDefaultsKey));
            // Any call beyond the scripted results reports failure.
            bool result = !results.empty() && results.front();
            if (!results.empty()) results.pop_front();
            return result;
        });
        manager.setLaunchAtLoginHelperBundleId(kHelperId);
        // Debug lines go to stdout; each must match its row exactly and in order, with the class
        // prefix added below.
        testing::internal::CaptureStdout();
        manager.setLaunchAtLogin(row.requested);
        const auto output = lines(testing::internal::GetCapturedStdout());
        EXPECT_EQ(calls, row.expectedCalls);
        std::vector<std::string> expected;
        for (const auto& m : row.messages) expected.push_back("WQLaunchAtLoginManager ===> " + m);
        EXPECT_EQ(output, expected);
        // Only three-call rows record a third stored state to compare.
        if (calls.size() == 3) {
            EXPECT_EQ(storedAtCall[2], row.storedBeforeThirdCall);
        }
        EXPECT_EQ(manager.launchAtLogin(), row.finalStored);
    }
    tovak::WQDebugController::sharedInstance().setDebug(false);
}

TEST_F(WQLaunchAtLoginManagerTest, TheLadderRunsAgainForTheSameValueAndPrintsNothingOutOfDebugMode) {
    int calls = 0;
    // Asking twice for true makes two calls, so the manager does not skip a request that equals
    // its stored value; outside debug mode nothing is printed.
    WQLaunchAtLoginManager manager(*defaults, [&](const std::string&, bool) { return ++calls, true; });
    manager.setLaunchAtLoginHelperBundleId(kHelperId);
    testing::internal::CaptureStdout();
    manager.setLaunchAtLogin(true);
    manager.setLaunchAtLogin(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(manager.launchAtLogin());
}

TEST_F(WQLaunchAtLoginManagerTest, SwitchingOnWritesTheAutostartEntryForTheBundledHelperAndOffRemovesIt) {
    // Without an injected setter the manager uses its default, which writes a desktop autostart
    // entry for the helper; the test is skipped when no LaunchHelper executable is in
    // PARLIVO_LIBEXEC_DIR.
    WQLaunchAtLoginManager manager(*defaults);
    manager.setLaunchAtLoginHelperBundleId(kHelperId);
    const fs::path entry = platform::LoginItems::entryPath(kHelperId);
    const fs::path helper = fs::path(PARLIVO_LIBEXEC_DIR) / "LaunchHelper";
    if (!fs::exists(helper)) GTEST_SKIP() << "LaunchHelper is not built";
    manager.setLaunchAtLogin(true);
    EXPECT_TRUE(manager.launchAtLogin());
    ASSERT_TRUE(fs::exists(entry));
    GKeyFile* keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
    // The Exec value is the helper's weakly canonical path in double quotes, so a path containing
    // spaces stays one argument.
    EXPECT_EQ(std::string(exec), "\"" + fs::weakly_canonical(helper).string() + "\"");
    g_free(exec);
    g_key_file_free(keys);

    manager.setLaunchAtLogin(false);
    EXPECT_FALSE(manager.launchAtLogin());
    EXPECT_FALSE(fs::exists(entry));
    // Removed behind the manager's back: the stored choice stays what was last set.
    manager.setLaunchAtLogin(true);
    fs::remove(entry);
    // launchAtLogin does not look at the entry file.
    EXPECT_TRUE(manager.launchAtLogin());
}

TEST_F(WQLaunchAtLoginManagerTest, StartsAreCountedAndTheReminderDefaultsToOn) {
    {
        WQLaunchAtLoginManager manager(*defaults, [](const std::string&, bool) { return true; });
        // The count rises when the helper identifier is set, not at construction: 0 before and 1
        // after. firstLaunch is true at a count of 1 and false at 2.
        EXPECT_EQ(manager.launchCount(), 0);
        EXPECT_TRUE(manager.showReminder());
        manager.setLaunchAtLoginHelperBundleId(kHelperId);
        EXPECT_EQ(manager.launchCount(), 1);
        EXPECT_TRUE(manager.firstLaunch());
        manager.setShowReminder(false);
        // synchronize writes the file, so a second UserDefaults on the same path reads the count
        // and the reminder flag back.
        ASSERT_TRUE(defaults->synchronize());
    }
    // The next start, from the settings file.
    platform::UserDefaults nextStart(file);
    WQLaunchAtLoginManager manager(nextStart, [](const std::string&, bool) { return true; });
    EXPECT_FALSE(manager.showReminder());
    manager.setLaunchAtLoginHelperBundleId(kHelperId);
    EXPECT_EQ(manager.launchCount(), 2);
    EXPECT_FALSE(manager.firstLaunch());
    // A negative count is stored as given, without clamping.
    manager.setLaunchCount(-5);
    EXPECT_EQ(manager.launchCount(), -5);
}

// The program may have moved since launch at login was switched on: each start with it on points
// the login item at this program's helper; with it off nothing is touched, and neither does a run
// that could not be started at login (a development run): the item may be the installed program's.
TEST_F(WQLaunchAtLoginManagerTest, EachStartWithLaunchAtLoginOnRefreshesTheLoginItem) {
    for (bool on : {true, false}) {
        for (bool startableAtLogin : {true, false}) {
            SCOPED_TRACE(std::string(on ? "on" : "off") + (startableAtLogin ? "" : ", a development run"));
            defaults->setBool(WQLaunchAtLoginManager::kLaunchAtLoginUserDefaultsKey, on);
            std::vector<std::string> refreshed;
            // The third argument records each refresh. The record stays empty until the helper
            // identifier is set, and then gains one entry only when the stored setting is on and
            // no unavailable reason was given.
            WQLaunchAtLoginManager manager(*defaults, [](const std::string&, bool) { return true; },
                                           [&](const std::string& identifier) { refreshed.push_back(identifier); });
            if (!startableAtLogin) manager.setLoginItemUnavailableReason("a development run");
            EXPECT_TRUE(refreshed.empty()) << "not before the helper is known";
            manager.setLaunchAtLoginHelperBundleId(kHelperId);
            EXPECT_EQ(refreshed, on && startableAtLogin ? std::vector<std::string>{kHelperId} : std::vector<std::string>{});
        }
    }
}

TEST_F(WQLaunchAtLoginManagerTest, UseBeforeTheHelperIdentifierIsSetStopsTheProgram) {
    // The threadsafe style makes each death test's child re-execute the test binary rather than
    // inherit the parent's current state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* message = "launchAtLoginHelperBundleId must be set before using `WQLaunchAtLoginManager`";
    WQLaunchAtLoginManager manager(*defaults, [](const std::string&, bool) { return true; });
    // A manager constructed without the helper identifier aborts with the same message from each
    // of these four calls.
    EXPECT_DEATH(manager.launchAtLoginHelperBundleId(), message);
    EXPECT_DEATH(manager.launchAtLogin(), message);
    EXPECT_DEATH(manager.setLaunchAtLogin(true), message);
    EXPECT_DEATH(manager.automaticallyLaunched(), message);
}
