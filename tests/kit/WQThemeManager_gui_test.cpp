/*
 * Tests WQThemeManager, which stores a visual style as a raw integer in a UserDefaults store and
 * posts visualStyleDidChangeNotification with itself as the object, and the free functions that
 * map styles to appearance names, raw values and titles. Each test starts from an emptied plist
 * file and an observer that collects the object of every post. The tests run under a real GTK
 * display on a private session bus with a fake desktop portal, so desktop color-scheme switches
 * can be driven and then waited for through the run loop. Raw values 0, 1 and 2 are auto, light
 * and dark, and any other stored value reads as auto.
 */
#include "kit/WQThemeManager.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/FakeDesktopPortal.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Appearance.h"

namespace fs = std::filesystem;
using tovak::VisualStyle;
using tovak::WQThemeManager;

namespace {

// Names and broadcasts of this program's tests stay on a bus of their own.
[[maybe_unused]] const bool privateBus = testsupport::usePrivateSessionBus();

class WQThemeManagerTest : public ::testing::Test {
protected:
    // gtk_init_check fails without a display; asserting here reports that reason once, before any
    // test runs.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display"; }

    // One path in the temp dir, shared by every test; SetUp deletes it first so no style stored by
    // an earlier test carries over.
    fs::path file = fs::path(g_get_tmp_dir()) / "theme-defaults.plist";
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<WQThemeManager> manager;
    std::vector<const void*> posts;
    platform::ObserverToken observer;

    void SetUp() override {
        // The file is removed before the store is constructed, because the store would otherwise
        // load whatever the previous test left in it.
        fs::remove(file);
        defaults = std::make_unique<platform::UserDefaults>(file);
        // Each post's object is recorded, so tests can compare it with the manager's address to
        // see who posted and how often.
        observer = platform::NotificationCenter::defaultCenter().addObserver(
            WQThemeManager::visualStyleDidChangeNotification,
            [this](const platform::Notification& n) { posts.push_back(n.object); });
    }
    // The manager is built only when a test asks, after SetUp has emptied the store and registered
    // the observer; the fixture owns it so a test can release it with manager.reset().
    WQThemeManager& makeManager() {
        manager = std::make_unique<WQThemeManager>(*defaults);
        return *manager;
    }
};

}  // namespace

TEST_F(WQThemeManagerTest, TheStoredValueReadsAsAStyleAndAnythingElseAsAuto) {
    auto& theme = makeManager();
    EXPECT_EQ(theme.visualStyle(), VisualStyle::automatic);  // nothing stored
    // Every value is written straight into the store and read back through the same manager, so
    // visualStyle() reflects the store at each read rather than at construction. Out-of-range
    // values such as 3, 7 and -1 all read as automatic.
    for (auto [stored, style] : {std::pair{0, VisualStyle::automatic}, {1, VisualStyle::light}, {2, VisualStyle::dark},
                                 {3, VisualStyle::automatic}, {7, VisualStyle::automatic}, {-1, VisualStyle::automatic}}) {
        defaults->setInteger(WQThemeManager::kWQThemeManagerUserDefaultsKey, stored);
        EXPECT_EQ(theme.visualStyle(), style) << stored;
    }
    // Writing to the store directly posts nothing.
    EXPECT_TRUE(posts.empty());
}

TEST_F(WQThemeManagerTest, EveryWriteStoresTheRawValueAndPostsOnce) {
    auto& theme = makeManager();
    theme.setVisualStyle(VisualStyle::dark);
    EXPECT_EQ(defaults->integerForKey("Tovak.WQThemeManagerTheme"), 2);
    // Setting the same style again still posts: two identical writes give two posts, because no
    // check is made for an unchanged value.
    theme.setVisualStyle(VisualStyle::dark);
    EXPECT_EQ(posts, (std::vector<const void*>{&theme, &theme}));
    // Another store over the same file sees it.
    ASSERT_TRUE(defaults->synchronize());
    platform::UserDefaults again(file);
    EXPECT_EQ(WQThemeManager(again).visualStyle(), VisualStyle::dark);
}

TEST_F(WQThemeManagerTest, ADesktopSwitchIsAnnouncedOnlyWhileTheStyleIsAuto) {
    using platform::Appearance;
    // The desktop's scheme as this program has heard it: observers have run once it reads so.
    auto heard = [](unsigned scheme) {
        // Returns false on timeout, and each caller turns that into a fatal assert.
        return testsupport::runLoopUntil([scheme] { return Appearance::portalColorScheme() == scheme; });
    };
    // The fake portal starts out reporting scheme 2, and the manager is created only after that,
    // so its first view of the desktop is already settled.
    auto portal = testsupport::FakeDesktopPortal::start(2);
    ASSERT_TRUE(portal);
    auto& theme = makeManager();
    ASSERT_TRUE(heard(2));
    theme.setVisualStyle(VisualStyle::light);
    // Clears the post made by setVisualStyle itself, so only posts caused by the desktop switch
    // are counted.
    posts.clear();
    // With a fixed light style, a desktop switch changes nothing the manager reports, so no post
    // is expected.
    portal->setColorScheme(1);
    ASSERT_TRUE(heard(1));
    EXPECT_TRUE(posts.empty());

    theme.setVisualStyle(VisualStyle::automatic);
    posts.clear();
    portal->setColorScheme(2);
    ASSERT_TRUE(heard(2));
    // Under auto each switch gives exactly one post, and the next switch adds exactly one more.
    EXPECT_EQ(posts.size(), 1u);
    portal->setColorScheme(1);  // one post per switch, none twice
    ASSERT_TRUE(heard(1));
    EXPECT_EQ(posts.size(), 2u);
    // Announcing a desktop switch does not write to the store: it still holds 0 from the auto
    // setting.
    EXPECT_EQ(defaults->integerForKey("Tovak.WQThemeManagerTheme"), 0);

    // A released manager no longer listens.
    manager.reset();
    // The fixture's observer is still registered, so an empty list after this switch shows that a
    // destroyed manager stops reacting to the portal.
    posts.clear();
    portal->setColorScheme(2);
    ASSERT_TRUE(heard(2));
    EXPECT_TRUE(posts.empty());
}

TEST_F(WQThemeManagerTest, AutoFollowsTheDesktopAndTheOthersAreFixed) {
    using platform::Appearance;
    auto portal = testsupport::FakeDesktopPortal::start(1);
    ASSERT_TRUE(portal);
    // getAppearanceName for auto depends on the scheme the program has heard, so the test waits
    // for the portal's first value to arrive before reading.
    ASSERT_TRUE(testsupport::runLoopUntil([] { return Appearance::portalColorScheme() == 1u; }));
    EXPECT_EQ(getAppearanceName(VisualStyle::automatic), Appearance::kVibrantDark);
    portal->setColorScheme(2);
    ASSERT_TRUE(testsupport::runLoopUntil([] { return Appearance::portalColorScheme() == 2u; }));
    EXPECT_EQ(getAppearanceName(VisualStyle::automatic), Appearance::kVibrantLight);
    EXPECT_EQ(getAppearanceName(VisualStyle::light), Appearance::kVibrantLight);
    EXPECT_EQ(getAppearanceName(VisualStyle::dark), Appearance::kVibrantDark);
    // Stopping the fake portal leaves no scheme known: portalColorScheme() then reads as zero.
    portal.reset();
    ASSERT_TRUE(testsupport::runLoopUntil([] { return !Appearance::portalColorScheme(); }));
    // No portal: the theme name decides, and a plain theme is light.
    EXPECT_EQ(getAppearanceName(VisualStyle::automatic), Appearance::kVibrantLight);

    // The chosen style reaches GTK.
    EXPECT_TRUE(Appearance::apply(getAppearanceName(VisualStyle::dark)));
    // apply is expected to succeed, and prefersDarkTheme then reads GTK's dark preference back as
    // set by the chosen style.
    EXPECT_TRUE(Appearance::prefersDarkTheme());
    EXPECT_TRUE(Appearance::apply(getAppearanceName(VisualStyle::light)));
    EXPECT_FALSE(Appearance::prefersDarkTheme());
}

TEST_F(WQThemeManagerTest, TheStylesListRawValuesAndTitles) {
    using tovak::allVisualStyles;
    // The styles are listed in raw-value order: 0, 1, 2.
    EXPECT_EQ(allVisualStyles(), (std::vector{VisualStyle::automatic, VisualStyle::light, VisualStyle::dark}));
    // Out-of-range raw values give nullopt here, whereas the manager's read in the first test
    // turns the same values into automatic.
    EXPECT_EQ(tovak::visualStyleFromRawValue(3), std::nullopt);
    EXPECT_EQ(tovak::visualStyleFromRawValue(-1), std::nullopt);
    EXPECT_EQ(tovak::visualStyleFromRawValue(1), VisualStyle::light);
    EXPECT_EQ(tovak::getLocalizedName(VisualStyle::automatic), "Auto");
    EXPECT_EQ(tovak::getLocalizedName(VisualStyle::light), "Light");
    EXPECT_EQ(tovak::getLocalizedName(VisualStyle::dark), "Dark");
}
