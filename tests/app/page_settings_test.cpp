// One change of a setting the page follows reaches each of its readers once: the page's
// appearance, the windows' (and the alert centre's) appearance, do-not-disturb and the stealth
// mode's pointer rule, whether the change comes through the settings model's setter, the store
// (another process, the preference panes' bindings) or the in-memory stealth state. A table of
// settings against readers, each cell a counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "app/web/PageSettings.h"

using namespace parlivo;
using pagesettings::Apply;

namespace {

constexpr std::array kReaders = {Apply::pageAppearance, Apply::windowAppearance, Apply::doNotDisturb,
                                 Apply::stealthMode};

struct Case {
    const char* change;
    std::function<void(Trellik&)> make;
    std::map<Apply, int> expected;  // readers not named: 0
};

std::vector<Case> cases() {
    auto store = [](std::string_view key, platform::PropertyList value) {
        return [key = std::string(key), value](Trellik&) { testsupport::defaults().set(key, value); };
    };
    return {
        {"setVisualStyle", [](Trellik& t) { t.setVisualStyle(VisualStyle::dark); },
         {{Apply::pageAppearance, 1}, {Apply::windowAppearance, 1}}},
        {"kVisualStyle stored", store(keys::kVisualStyle, 1),
         {{Apply::pageAppearance, 1}, {Apply::windowAppearance, 1}}},
        {"setFontSize", [](Trellik& t) { t.setFontSize(18); }, {{Apply::pageAppearance, 1}}},
        {"kFontSize stored", store(keys::kFontSize, 20), {{Apply::pageAppearance, 1}}},
        {"setDoNotDisturbEnabled", [](Trellik& t) { t.setDoNotDisturbEnabled(true); }, {{Apply::doNotDisturb, 1}}},
        {"doNotDisturbEnabled stored", store(keys::doNotDisturbEnabled, true), {{Apply::doNotDisturb, 1}}},
        {"setPrivacyStealthModeShowContentOnMouseOver",
         [](Trellik& t) { t.setPrivacyStealthModeShowContentOnMouseOver(true); }, {{Apply::stealthMode, 1}}},
        {"setPrivacyStealthModeActive", [](Trellik& t) { t.setPrivacyStealthModeActive(true); },
         {{Apply::stealthMode, 1}}},
        // Settings the page does not follow reach none of its readers.
        {"setMonochromeMenuBar", [](Trellik& t) { t.setMonochromeMenuBar(true); }, {}},
        {"setPrivacyStealthModeAlpha (the window's)", [](Trellik& t) { t.setPrivacyStealthModeAlpha(0.4); },
         {{Apply::stealthMode, 1}}},
        {"setShowMenuBarIcon", [](Trellik& t) { t.setShowMenuBarIcon(false); }, {}},
    };
}

std::string name(Apply apply) {
    switch (apply) {
    case Apply::pageAppearance: return "page appearance";
    case Apply::windowAppearance: return "window appearance";
    case Apply::doNotDisturb: return "do not disturb";
    case Apply::stealthMode: return "stealth mode";
    }
    return "?";
}

}  // namespace

TEST(PageSettings, EachChangeOfAFollowedSettingReachesEachReaderOnce) {
    for (const auto& c : cases()) {
        trelliktest::clearSettings();
        Settings settings(platform::UserDefaults::standard());
        Trellik trellik(settings);
        std::map<Apply, int> counted;
        const auto tokens = pagesettings::follow(settings, trellik, [&](Apply apply) { ++counted[apply]; });
        c.make(trellik);
        for (const Apply reader : kReaders) {
            const auto expected = c.expected.count(reader) ? c.expected.at(reader) : 0;
            const auto got = counted.count(reader) ? counted.at(reader) : 0;
            EXPECT_EQ(got, expected) << c.change << " -> " << name(reader);
        }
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
