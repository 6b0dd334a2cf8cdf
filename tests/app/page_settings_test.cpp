// One change of a setting that something on screen follows reaches each of its readers once,
// whether the change comes through the settings model's setter, the store (another process, the
// preference panes' bindings) or the model's in-memory state: the page's readers (its appearance,
// do-not-disturb, the stealth mode's pointer rule) and the windows' appearance, which also gives
// the page's alert centre its style, all by the page's table; the main window's (its stealth
// opacity, keep-above for the window mode); and the tray item's (whether it is shown, its picture
// and badge, its menu). A table of changes against readers, each cell a counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/app/TrellikTestSupport.h"
#include "tests/support/StandardDefaults.h"
#include "platform/foundation/UserDefaults.h"
#include "app/settings/Keys.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "app/shell/MainWindowLogic.h"
#include "app/shell/TrellikStatusItem.h"
#include "app/web/PageSettings.h"

using namespace parlivo;
using pagesettings::Apply;
using mainwindow::WindowApply;
using TrayApply = TrellikStatusItem::SettingApply;

namespace {

// Every reader, by the name the failures give.
const std::vector<std::string> kReaders = {
    "page appearance", "windows and alert centre appearance", "page do not disturb", "page stealth mode",
    "window opacity",  "window keep-above",                    "tray shown",          "tray picture and badge",
    "tray menu"};

std::string reader(Apply apply) {
    switch (apply) {
    case Apply::pageAppearance: return "page appearance";
    case Apply::windowAppearance: return "windows and alert centre appearance";
    case Apply::doNotDisturb: return "page do not disturb";
    case Apply::stealthMode: return "page stealth mode";
    }
    return "?";
}
std::string reader(WindowApply apply) {
    return apply == WindowApply::stealthMode ? "window opacity" : "window keep-above";
}
std::string reader(TrayApply apply) {
    switch (apply) {
    case TrayApply::shown: return "tray shown";
    case TrayApply::picture: return "tray picture and badge";
    case TrayApply::menu: return "tray menu";
    }
    return "?";
}

struct Case {
    const char* change;
    std::function<void(Trellik&)> make;
    std::map<std::string, int> expected;  // readers not named: 0
};

std::vector<Case> cases() {
    auto store = [](std::string_view key, platform::PropertyList value) {
        return [key = std::string(key), value](Trellik&) { testsupport::defaults().set(key, value); };
    };
    const std::map<std::string, int> style = {{"page appearance", 1}, {"windows and alert centre appearance", 1}};
    const std::map<std::string, int> quiet = {
        {"page do not disturb", 1}, {"tray picture and badge", 1}, {"tray menu", 1}};
    const std::map<std::string, int> alpha = {{"page stealth mode", 1}, {"window opacity", 1}};
    return {
        {"setVisualStyle", [](Trellik& t) { t.setVisualStyle(VisualStyle::dark); }, style},
        {"kVisualStyle stored", store(keys::kVisualStyle, 1), style},
        {"setFontSize", [](Trellik& t) { t.setFontSize(18); }, {{"page appearance", 1}}},
        {"kFontSize stored", store(keys::kFontSize, 20), {{"page appearance", 1}}},
        {"setDoNotDisturbEnabled", [](Trellik& t) { t.setDoNotDisturbEnabled(true); }, quiet},
        {"doNotDisturbEnabled stored", store(keys::doNotDisturbEnabled, true), quiet},
        {"setPrivacyStealthModeShowContentOnMouseOver",
         [](Trellik& t) { t.setPrivacyStealthModeShowContentOnMouseOver(false); }, {{"page stealth mode", 1}}},
        {"privacyStealthModeShowContentOnMouseOver stored", store(keys::privacyStealthModeShowContentOnMouseOver, false),
         {{"page stealth mode", 1}}},
        {"setPrivacyStealthModeActive", [](Trellik& t) { t.setPrivacyStealthModeActive(true); }, alpha},
        {"setPrivacyStealthModeAlpha", [](Trellik& t) { t.setPrivacyStealthModeAlpha(0.4); }, alpha},
        {"privacyStealthModeAlpha stored", store(keys::privacyStealthModeAlpha, 0.3), alpha},
        {"setWindowMode", [](Trellik& t) { t.setWindowMode(WindowMode::alwaysOnTop); }, {{"window keep-above", 1}}},
        {"setMonochromeMenuBar", [](Trellik& t) { t.setMonochromeMenuBar(true); }, {{"tray picture and badge", 1}}},
        {"kMonochromeMenuBar stored", store(keys::kMonochromeMenuBar, true), {{"tray picture and badge", 1}}},
        {"menuBarShowsUnreadCount stored", store(keys::menuBarShowsUnreadCount, true), {{"tray picture and badge", 1}}},
        {"setShowMenuBarIcon", [](Trellik& t) { t.setShowMenuBarIcon(false); }, {{"tray shown", 1}}},
        {"showMenuBarIcon stored", store(keys::showMenuBarIcon, false), {{"tray shown", 1}}},
    };
}

}  // namespace

TEST(PageSettings, EachChangeOfAFollowedSettingReachesEachReaderOnce) {
    for (const auto& c : cases()) {
        trelliktest::clearSettings();
        Settings settings(platform::UserDefaults::standard());
        Trellik trellik(settings);
        std::map<std::string, int> counted;
        const auto page = pagesettings::follow(settings, trellik, [&](Apply apply) { ++counted[reader(apply)]; });
        const auto window = mainwindow::followSettings(trellik, [&](WindowApply apply) { ++counted[reader(apply)]; });
        const auto tray =
            TrellikStatusItem::followSettings(settings, [&](TrayApply apply) { ++counted[reader(apply)]; });
        c.make(trellik);
        for (const auto& name : kReaders) {
            const auto expected = c.expected.count(name) ? c.expected.at(name) : 0;
            const auto got = counted.count(name) ? counted.at(name) : 0;
            EXPECT_EQ(got, expected) << c.change << " -> " << name;
        }
        for (const auto& [name, count] : counted)
            EXPECT_NE(std::find(kReaders.begin(), kReaders.end(), name), kReaders.end()) << name;
    }
}

// Every row of the table names the setting it follows once: a setting followed twice would reach
// its readers twice.
TEST(PageSettings, TheTableFollowsEachSettingOnce) {
    trelliktest::clearSettings();
    Settings settings(platform::UserDefaults::standard());
    Trellik trellik(settings);
    std::vector<std::string> seen;
    for (const auto& row : pagesettings::table(settings, trellik)) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), std::string(row.setting)), 0) << row.setting;
        seen.emplace_back(row.setting);
        EXPECT_FALSE(row.applies.empty()) << row.setting;
    }
}
