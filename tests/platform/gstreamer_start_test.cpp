// GStreamer's start in the program with a plugin registry that needs a full scan: the scan is
// made by the program's registry process, never by a plugin scanner this process starts (whose
// inheritable pipes a child that another thread starts meanwhile, as WebKit does, would keep
// open, and the start would wait for that child to end). GStreamer works afterwards.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/media/GStreamer.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

TEST(GStreamerStart, AFullScanIsMadeByTheRegistryProgramNotByAScannerOfThisProcess) {
    const fs::path folder = fs::temp_directory_path() / "gstreamer-start";
    fs::create_directories(folder);
    // A registry of this test's own that does not exist yet, and GStreamer's plugin scanner behind
    // a script that writes down which program started it (GStreamer names it after "-l").
    const fs::path starts = folder / "scanner-starts";
    const fs::path scanner = folder / "scanner";
    testsupport::writeFile(scanner, "#!/bin/sh\necho \"$2\" >> '" + starts.string() + "'\nexec '" +
                                        PARLIVO_GST_PLUGIN_SCANNER + "' \"$@\"\n");
    fs::permissions(scanner, fs::perms::owner_all);
    setenv("GST_REGISTRY_1_0", (folder / "registry.bin").c_str(), 1);
    setenv("GST_PLUGIN_SCANNER_1_0", scanner.c_str(), 1);

    const auto started = platform::ensureGStreamer();
    ASSERT_TRUE(started) << started.error().message;

    std::set<std::string> programs;
    std::ifstream in(starts);
    for (std::string line; std::getline(in, line);) programs.insert(fs::path(line).filename().string());
    EXPECT_EQ(programs, std::set<std::string>{"parlivo-gstreamer-registry"})
        << "the scan was not made by the registry program alone";
    EXPECT_TRUE(fs::exists(folder / "registry.bin"));
    GstElementFactory* sink = gst_element_factory_find("fakesink");
    EXPECT_TRUE(sink) << "the registry this process read has no plugins";
    if (sink) gst_object_unref(sink);
}
