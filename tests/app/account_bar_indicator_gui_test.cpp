// The account bar's buttons are radio buttons drawn as plain buttons: the theme's image for the
// round indicator they do not draw must not be loaded either. That image is an SVG, and loading it
// maps librsvg into the program (0.7 MiB of memory and 5 MiB of code that nothing else of the
// program needs) as soon as a second account shows the bar. A file of its own: each file's cases
// run in a process of their own, so no other case has drawn anything before.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/accounts/AccountBar.h"
#include "app/accounts/AccountStore.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/MappedFiles.h"
#include "tests/support/RunLoop.h"

namespace fs = std::filesystem;
using parlivo::AccountBar;
using parlivo::AccountStore;

namespace {

bool svgRendererLoaded() { return testsupport::mapsFileContaining("librsvg"); }

TEST(AccountBarIndicator, AShownBarLoadsNoImageForTheIndicatorsItDoesNotDraw) {
    gtk_init(nullptr, nullptr);
    Gtk::Main::init_gtkmm_internals();
    const fs::path root = platform::FileManager::temporaryDirectory() / "account-bar-indicator";
    fs::remove_all(root);
    {
        AccountStore store(AccountStore::Locations{
            root / "Accounts.plist", root, root / "cache", {root / "WebsiteData", root / "cache" / "WebKit"}});
        ASSERT_TRUE(store.add("Work"));
        ASSERT_TRUE(store.add("Home"));
        // Drawn as the window draws it: styled, laid out and painted, the shown account checked.
        Gtk::Window window;
        AccountBar bar(store, [](const std::string&) {});
        window.add(bar);
        if (svgRendererLoaded()) GTEST_SKIP() << "librsvg was loaded before the bar was shown";
        bool drawn = false;
        window.signal_draw().connect(
            [&](const Cairo::RefPtr<Cairo::Context>&) {
                drawn = true;
                return false;
            },
            true);
        window.show_all();
        ASSERT_TRUE(bar.get_visible());
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return drawn; }, 10));
        ASSERT_TRUE(testsupport::drainIdleWork());
        EXPECT_FALSE(svgRendererLoaded());
        window.remove();
    }
    fs::remove_all(root);
}

}  // namespace
