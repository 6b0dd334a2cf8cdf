// Rules of the code that the compiler does not keep (docs/architecture.md, docs/settings.md):
// every child program starts through platform::spawnProgram, never through GLib's spawn
// functions; the program and its tools report a failure in what they return, not through a
// std::string* out-parameter; a setting reaches every reader outside app/settings through the
// settings object, never from the user defaults directly; and only the composition files (the
// start: Application, the model's parts, main) reach the settings model as Trellik::shared() or
// the settings as Settings::standard(), everyone else is handed them. The checks read the
// sources as they are, no build needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

struct Rule {
    std::vector<std::string> folders;     // from the repository root
    std::vector<std::string> extensions;  // the files it reads
    std::function<bool(const std::string& line)> breaks;
    // Inside `folders`, where the rule does not hold: a folder, or one file.
    std::vector<std::string> exceptPaths = {};
};

// GLib's spawn functions, in any of their spellings (C, glibmm, GIO); GIO's launchers and GTK's
// show_uri, which start the handler of a file or an address by the same spawn; and the C
// library's own ways. ProgramSpawn starts programs, and the platform's Workspace opens addresses
// and files with the desktop's handlers: nothing else starts one.
const Rule kOneWayToStart = {
    {"platform", "kit", "app", "helper", "heif-decoder", "gstreamer-registry"},
    {".h", ".cpp"},
    [](const std::string& line) {
        static const std::regex spawn(
            R"(g_spawn|Glib::spawn|GSubprocess|g_subprocess|g_app_info_launch|g_desktop_app_info_launch|AppInfo::launch|\blaunch_(default_for_)?uris?\b|show_uri|posix_spawn|\bfork\(|\bexec[lv]p?e?\(|\bpopen\(|\bsystem\()");
        return std::regex_search(line, spawn);
    },
    {"platform/system/Workspace.cpp", "platform/system/ProgramSpawn.cpp"}};
// A parameter `std::string* error` (or unnamed, or defaulted to nullptr); a const one is an input.
const Rule kNoErrorOutParameters = {{"app", "tools"}, {".h"}, [](const std::string& line) {
                                        static const std::regex parameter(
                                            R"((\w+\s+)?std::string\s*\*\s*\w*\s*(=\s*nullptr\s*)?[,)])");
                                        for (std::sregex_iterator match(line.begin(), line.end(), parameter), end;
                                             match != end; ++match)
                                            if ((*match)[1].str().rfind("const", 0) != 0) return true;
                                        return false;
                                    }};

// The user defaults read or written directly: the standard store, or a typed reading of any.
const Rule kSettingsThroughTheSettingsObject = {
    {"app"},
    {".h", ".cpp"},
    [](const std::string& line) {
        static const std::regex direct(
            R"(UserDefaults::standard\(\)|\b(bool|integer|double|string|data|array|dictionary|url)ForKey\()");
        return std::regex_search(line, direct);
    },
    {"app/settings"}};
// The settings model's shared instance and the standard settings, outside the files that make
// and hand them on (and those that define them); and a shared instance of what the start makes
// once and hands on: the configuration, the diagnosis, the privacy gate, a page's alert centre. A
// comment may name them.
const Rule kTheModelIsHandedOver = {
    {"app", "tools"},
    {".h", ".cpp"},
    [](const std::string& line) {
        const auto code = line.find_first_not_of(" \t");
        if (code != std::string::npos && line.compare(code, 2, "//") == 0) return false;
        static const std::regex taken(
            R"(\b(Trellik|DynamicData|WQDiagnosis|PrivacyGate|WQAlertCenter|WQWindowNotificationController)::shared\(\)|\bSettings::standard\(\))");
        return std::regex_search(line, taken);
    },
    {// The composition files: the start makes the model and its parts and hands them on.
     "app/main.cpp", "app/shell/Application.cpp", "app/shell/TrellikParts.cpp",
     // Where the two are defined.
     "app/settings/Trellik.cpp", "app/settings/Settings.cpp"}};
// The lock's state read or written other than through its owner: the stored key, by its accessor
// or its name. The privacy lock keeps it; the key is declared in two places.
const Rule kOneOwnerOfTheLock = {
    {"app"},
    {".h", ".cpp"},
    [](const std::string& line) {
        static const std::regex stored(R"(\.privacyLockdown\.|keys::privacyLockdown\b)");
        return std::regex_search(line, stored);
    },
    {"app/privacy/PrivacyLock.cpp", "app/settings/Settings.h", "app/settings/Keys.h"}};

// "file:line: the line" for every line under `root` that breaks `rule`, sorted.
std::vector<std::string> breaches(const fs::path& root, const Rule& rule) {
    std::vector<std::string> found;
    for (const auto& folder : rule.folders) {
        if (!fs::is_directory(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto extension = entry.path().extension().string();
            if (!entry.is_regular_file() ||
                std::find(rule.extensions.begin(), rule.extensions.end(), extension) == rule.extensions.end())
                continue;
            const std::string relative = entry.path().lexically_relative(root).generic_string();
            if (std::any_of(rule.exceptPaths.begin(), rule.exceptPaths.end(), [&](const std::string& path) {
                    return relative == path || relative.starts_with(path + "/");
                }))
                continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number)
                if (rule.breaks(line)) found.push_back(relative + ":" + std::to_string(number) + ": " + line);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

TEST(SourceRules, EveryChildProgramStartsThroughSpawnProgram) {
    for (const auto& line : breaches(PARLIVO_SOURCE_DIR, kOneWayToStart))
        ADD_FAILURE() << line
                      << "\n  A child program starts through platform::spawnProgram (Subprocess for its output, "
                         "Workspace::launchApplication for a program that outlives us): GLib's spawn leaves its "
                         "pipes inheritable, and WebKit's processes keep them.";
}

TEST(SourceRules, NoStringErrorOutParameters) {
    for (const auto& line : breaches(PARLIVO_SOURCE_DIR, kNoErrorOutParameters))
        ADD_FAILURE() << line
                      << "\n  A call that can fail returns platform::Expected<T> (the value or the error), not "
                         "a std::string* for the error.";
}

TEST(SourceRules, SettingsAreReadThroughTheSettingsObject) {
    for (const auto& line : breaches(PARLIVO_SOURCE_DIR, kSettingsThroughTheSettingsObject))
        ADD_FAILURE() << line
                      << "\n  Outside app/settings a setting is read and written through parlivo::Settings (its "
                         "typed accessor and its change signal), not from the user defaults.";
}

TEST(SourceRules, OnlyTheCompositionRootReachesTheSharedSettingsModel) {
    for (const auto& line : breaches(PARLIVO_SOURCE_DIR, kTheModelIsHandedOver))
        ADD_FAILURE() << line
                      << "\n  The settings model, the settings and the objects made around them are handed over by "
                         "whoever makes the object (the start: app/shell/Application.cpp, TrellikParts), not "
                         "taken as Trellik::shared() or Settings::standard(); the configuration, the diagnosis, the "
                         "privacy gate, a page's alert centre and a window's in-window notifications have no shared "
                         "instance.";
}

TEST(SourceRules, TheLockStateHasOneOwner) {
    for (const auto& line : breaches(PARLIVO_SOURCE_DIR, kOneOwnerOfTheLock))
        ADD_FAILURE() << line
                      << "\n  Whether the program is locked is the privacy lock's to say: ask the PrivacyLock handed "
                         "over (privacyLockdown, observePrivacyLockdown, setPrivacyLockdown), not the stored key.";
}

// The checks themselves, on a small tree: each finds what it is for and nothing else.
TEST(SourceRules, TheChecksFindWhatTheyAreFor) {
    const fs::path root = fs::path(::testing::TempDir()) / "source-rules";
    fs::remove_all(root);
    for (const char* folder : {"platform/system", "app/media", "tools", "tests/platform", "app/settings", "app/shell",
                               "app/web", "app/privacy", "kit"})
        fs::create_directories(root / folder);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"platform/system/Start.cpp", "void start() {\n    g_spawn_async(nullptr);\n}\n"},
        // GIO's launchers in any spelling, outside the one place that opens addresses.
        {"platform/system/Mail.cpp", "g_app_info_launch_uris(handler, uris, nullptr, &error);\n"
                                     "auto found = g_app_info_get_default_for_uri_scheme(\"mailto\");\n"},
        {"app/media/Open.cpp", "Gio::AppInfo::launch_default_for_uri(uri);\n"
                               "info->launch_uris(uris);\n"
                               "gtk_show_uri_on_window(window, uri, 0, nullptr);\n"
                               "auto launched = platform::Workspace::openURL(uri);\n"},
        {"kit/Run.cpp", "const pid_t child = fork();\nif (child == 0) execvp(argv[0], argv);\n"
                        "const bool launchedAtLogin = manager.launchAtLogin();\n"},
        {"platform/system/Workspace.cpp", "g_app_info_launch_default_for_uri(uri, nullptr, &error);\n"},
        {"platform/system/ProgramSpawn.cpp", "posix_spawn(&pid, path, &actions, &attributes, argv, envp);\n"},
        {"app/media/Convert.h",
         "Expected<Bytes> convert(Bytes input);\n"
         "std::optional<Bytes> pack(const Path& p, std::string* error = nullptr);\n"
         "bool bind(std::string*);\n"
         "void message(std::string_view name, const std::string* body);\n"
         "void sent(const std::string *text, int count);\n"},
        {"app/media/Convert.cpp", "std::optional<Bytes> pack(const Path& p, std::string* error) {}\n"},
        {"tools/Server.h", "std::optional<int> bind(int port,\n                        std::string* error);\n"},
        {"tests/platform/Spawn_test.cpp", "g_spawn_sync(nullptr);\n"},
        {"app/settings/Settings.cpp", "return store.boolForKey(key);\nauto& s = UserDefaults::standard();\n"
                                      "Trellik& Trellik::shared() {\n"},
        {"app/shell/Application.cpp", "Trellik& model = Trellik::shared();\nSettings::standard().synchronize();\n"},
        // The shell below its composition files is handed the model as well; a comment may name it.
        {"app/shell/Menu.cpp", "auto& t = Trellik::shared();\n"
                               "    // Made over Trellik::shared() by the start.\n"
                               "const bool quiet = Settings::standard().doNotDisturbEnabled.get();\n"},
        {"app/web/Page.cpp", "const bool on = platform::UserDefaults::standard().boolForKey(k);\n"
                             "auto size = defaults_.integerForKey(keys::kFontSize);\n"
                             "const bool quiet = settings.doNotDisturbEnabled.get();\n"
                             "auto& t = Trellik::shared();\n"
                             "auto faq = DynamicData::shared().FAQ();\n"
                             "WQAlertCenter::shared().setWindow(window_);\n"
                             "const auto json = WQDiagnosis::shared().systemInfoJSON();\n"
                             "const auto preset = configuration_.movieRecordPreset();\n"
                             "lock_ = PrivacyGate::shared().closeOnLock(\"camera\", close);\n"
                             "lock_ = gate_.closeOnLock(\"camera\", close);\n"
                             "WQWindowNotificationController::shared().addNotification(reminder);\n"
                             "windowNotifications_->addNotification(reminder);\n"},
        {"app/web/Lock.cpp", "if (settings.privacyLockdown.get()) return;\n"
                             "const bool locked = lock_.privacyLockdown();\n"
                             "defaults.remove(std::string(keys::privacyLockdown));\n"},
        {"app/privacy/PrivacyLock.cpp", "settings_.privacyLockdown.set(value);\n"},
    };
    for (const auto& [path, text] : files) testsupport::writeFile(root / path, text);
    EXPECT_EQ(breaches(root, kOneWayToStart),
              (std::vector<std::string>{
                  "app/media/Open.cpp:1: Gio::AppInfo::launch_default_for_uri(uri);",
                  "app/media/Open.cpp:2: info->launch_uris(uris);",
                  "app/media/Open.cpp:3: gtk_show_uri_on_window(window, uri, 0, nullptr);",
                  "kit/Run.cpp:1: const pid_t child = fork();",
                  "kit/Run.cpp:2: if (child == 0) execvp(argv[0], argv);",
                  "platform/system/Mail.cpp:1: g_app_info_launch_uris(handler, uris, nullptr, &error);",
                  "platform/system/Start.cpp:2:     g_spawn_async(nullptr);",
              }));
    EXPECT_EQ(breaches(root, kNoErrorOutParameters),
              (std::vector<std::string>{
                  "app/media/Convert.h:2: std::optional<Bytes> pack(const Path& p, std::string* error = nullptr);",
                  "app/media/Convert.h:3: bool bind(std::string*);",
                  "tools/Server.h:2:                         std::string* error);",
              }));
    EXPECT_EQ(breaches(root, kSettingsThroughTheSettingsObject),
              (std::vector<std::string>{
                  "app/web/Page.cpp:1: const bool on = platform::UserDefaults::standard().boolForKey(k);",
                  "app/web/Page.cpp:2: auto size = defaults_.integerForKey(keys::kFontSize);",
              }));
    EXPECT_EQ(breaches(root, kTheModelIsHandedOver),
              (std::vector<std::string>{
                  "app/shell/Menu.cpp:1: auto& t = Trellik::shared();",
                  "app/shell/Menu.cpp:3: const bool quiet = Settings::standard().doNotDisturbEnabled.get();",
                  "app/web/Page.cpp:11: WQWindowNotificationController::shared().addNotification(reminder);",
                  "app/web/Page.cpp:4: auto& t = Trellik::shared();",
                  "app/web/Page.cpp:5: auto faq = DynamicData::shared().FAQ();",
                  "app/web/Page.cpp:6: WQAlertCenter::shared().setWindow(window_);",
                  "app/web/Page.cpp:7: const auto json = WQDiagnosis::shared().systemInfoJSON();",
                  "app/web/Page.cpp:9: lock_ = PrivacyGate::shared().closeOnLock(\"camera\", close);",
              }));
    EXPECT_EQ(breaches(root, kOneOwnerOfTheLock),
              (std::vector<std::string>{
                  "app/web/Lock.cpp:1: if (settings.privacyLockdown.get()) return;",
                  "app/web/Lock.cpp:3: defaults.remove(std::string(keys::privacyLockdown));",
              }));
    fs::remove_all(root);
}
