// Loads a settings file holding any bytes. UserDefaults must either load it (a dictionary) or
// move it aside and start empty; then a change must be written as a readable file.
#include "platform/foundation/UserDefaults.h"

#include <glib.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fuzz/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    fuzzsupport::silenceLogs();
    const fs::path& folder = fuzzsupport::emptiedScratchFolder("user-defaults-fuzz");
    const fs::path file = folder / "defaults.plist";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    platform::UserDefaults defaults(file);
    defaults.registerDefaults(platform::PropertyList::Dictionary{{"registered", 1}});
    (void)defaults.boolForKey("flag");
    (void)defaults.integerForKey("count");
    (void)defaults.doubleForKey("alpha");
    (void)defaults.stringForKey("name");
    (void)defaults.urlForKey("url");
    if (defaults.integerForKey("registered") != 1 && !defaults.object("registered")) std::abort();

    defaults.setInteger("fuzz", 1);
    if (!defaults.synchronize()) std::abort();
    if (platform::UserDefaults(file).integerForKey("fuzz") != 1) std::abort();
    return 0;
}
