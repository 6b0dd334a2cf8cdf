// What the page may use: notifications and everything but the microphone and camera are refused;
// those two only for the page's main frame asking for its own document of the page's own origin,
// not while the main frame is between documents, never while locked, after the user's answer per
// kind.
#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>

#include "platform/foundation/UserDefaults.h"
#include "app/web/PagePermissions.h"
#include "app/web/WebClientCommands.h"

using namespace parlivo;
using namespace parlivo::pagepermissions;
using platform::PermissionKind;
using Answer = Decision::Answer;

namespace {

constexpr const char* kOrigin = "https://web.example.org";

class PagePermissionsTest : public ::testing::Test {
protected:
    Decision decide(PermissionKind kind, const std::string& document = "https://web.example.org/chat?x=1",
                    bool locked = false, bool mainFrame = true, bool navigating = false) {
        return pagepermissions::decide({kind, document, kOrigin, locked, mainFrame, navigating}, settings);
    }
    void answer(std::string_view key, bool agreed) { defaults.setBool(std::string(key), agreed); }

    // Each test starts with no answers.
    std::filesystem::path file = [] {
        auto path = std::filesystem::path(g_get_tmp_dir()) / "page-permissions.plist";
        std::filesystem::remove(path);
        return path;
    }();
    platform::UserDefaults defaults{file};
    Settings settings{defaults};
};

}  // namespace

TEST_F(PagePermissionsTest, EverythingButTheMicrophoneAndCameraIsRefused) {
    answer(settingKey(MediaKind::microphone), true);
    answer(settingKey(MediaKind::camera), true);
    for (auto kind : {PermissionKind::notifications, PermissionKind::screen, PermissionKind::geolocation,
                      PermissionKind::pointerLock, PermissionKind::deviceInfo, PermissionKind::mediaKeySystem,
                      PermissionKind::clipboard, PermissionKind::websiteDataAccess, PermissionKind::mediaPlugins,
                      PermissionKind::other})
        EXPECT_EQ(decide(kind).answer, Answer::deny) << platform::permissionKindName(kind);
}

TEST_F(PagePermissionsTest, TheMicrophoneAndCameraNeedThePagesOriginNoLockAndTheUsersAnswer) {
    // Not asked yet: the user is asked for exactly the kinds without an answer.
    auto asked = decide(PermissionKind::microphoneAndCamera);
    EXPECT_EQ(asked.answer, Answer::ask);
    EXPECT_EQ(asked.ask, (std::vector<MediaKind>{MediaKind::microphone, MediaKind::camera}));
    answer(settingKey(MediaKind::microphone), true);
    EXPECT_EQ(decide(PermissionKind::microphone).answer, Answer::allow);
    asked = decide(PermissionKind::microphoneAndCamera);
    EXPECT_EQ(asked.answer, Answer::ask);
    EXPECT_EQ(asked.ask, std::vector<MediaKind>{MediaKind::camera});
    // A refusal is kept like an agreement, and refuses a request for both.
    answer(settingKey(MediaKind::camera), false);
    EXPECT_EQ(decide(PermissionKind::camera).answer, Answer::deny);
    EXPECT_EQ(decide(PermissionKind::microphoneAndCamera).answer, Answer::deny);

    // An agreed kind is still refused to other origins, to anything but the main frame, while the
    // main frame is between documents and behind the lock, without asking.
    struct Case {
        std::string document;
        bool locked = false;
        bool mainFrame = true;
        bool navigating = false;
        const char* reason = "not the page's own origin";
    } refused[] = {
        {"https://web.example.org/", true, true, false, "the privacy lock is on"},
        {"https://web.example.org/", false, false, false, "not the page's main frame"},
        {"https://web.example.org/", false, true, true, "a navigation is under way"},
        {"https://other.example.org/"},
        {"http://web.example.org/"},
        {"https://web.example.org:8443/"},
        {"https://web.example.org.evil.test/"},
        {"file:///usr/share/parlivo-for-whatsapp/"},
        {"about:blank"},
        {""},
    };
    for (const auto& c : refused) {
        const auto decision = decide(PermissionKind::microphone, c.document, c.locked, c.mainFrame, c.navigating);
        EXPECT_EQ(decision.answer, Answer::deny) << c.document;
        EXPECT_EQ(decision.reason, c.reason) << c.document;
    }
    // The default port written out is the same origin.
    EXPECT_EQ(decide(PermissionKind::microphone, "https://web.example.org:443/a").answer, Answer::allow);
    // No configured page: nothing is the page's own.
    EXPECT_EQ(pagepermissions::decide({PermissionKind::microphone, "https://web.example.org/", "", false, true}, settings)
                  .answer,
              Answer::deny);
}

TEST(StealthMode, ThePageIsBlurredWhileActiveUnlessThePointerMayShowIt) {
    struct Case {
        bool active, showOnMouseOver, pointerInside, obscured;
    } cases[] = {
        {false, false, false, false}, {false, true, false, false}, {true, false, false, true},
        {true, false, true, true},    {true, true, false, true},   {true, true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebClientCommands::stealthObscuresContent(c.active, c.showOnMouseOver, c.pointerInside), c.obscured)
            << c.active << c.showOnMouseOver << c.pointerInside;
}
