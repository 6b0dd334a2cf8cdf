// The environment WebKit's web processes are started with is set once, before the program's
// threads that read the environment run: setting a variable can reallocate the environment under
// a thread reading it (a library's set-up, a transfer asking for its proxy), which then reads
// freed memory. So making a context, on the main thread while such threads run, must not set
// anything. A file of its own: each file's cases run in a process of their own.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/web/WebContext.h"

extern char** environ;

namespace fs = std::filesystem;
using platform::WebContext;

namespace {

std::vector<std::string> environmentNow() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

TEST(WebContextEnvironment, AContextMadeAfterThePreparationSetsNothing) {
    gtk_init(nullptr, nullptr);
    WebContext::prepareEnvironment();
    const char* address = g_getenv("WEBKIT_A11Y_BUS_ADDRESS");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(std::string(address).rfind("unix:path=", 0), 0u) << address;

    char** const array = environ;
    const auto entries = environmentNow();
    const fs::path root = platform::FileManager::temporaryDirectory() / "web-context-environment";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    {
        auto first = WebContext::make({root / "one" / "data", root / "one" / "cache"});
        auto second = WebContext::make({root / "two" / "data", root / "two" / "cache"});
        ASSERT_TRUE(first && second);
    }
    EXPECT_EQ(environ, array) << "the environment was reallocated";
    EXPECT_EQ(environmentNow(), entries);
    // A process of a context just let go may still be writing there.
    fs::remove_all(root, ignored);
}

}  // namespace
