#pragma once

// The two hosts the web-host benches set side by side on the stand-in page: the program and a
// bare WebKitGTK window (bench/bare_webkit.cpp), served by one stand-in server for the whole run.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/foundation/PropertyList.h"
#include "tests/support/standin/Standin.h"

namespace bench {

enum Host { bare = 0, parlivo = 1 };

inline testsupport::StandinServer& server() {
    static auto* instance = new testsupport::StandinServer();
    return *instance;
}

// Both hosts get the same fresh XDG folders, kept for the whole run (`name` names the folder).
inline testsupport::HostedProgram::Options environment(const std::string& name) {
    static const std::filesystem::path base = testsupport::makeTemporaryDirectory(name);
    testsupport::HostedProgram::Options options;
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        std::filesystem::create_directories(base / variable);
        options.environment[variable] = (base / variable).string();
    }
    return options;
}

// Starts `host` on the stand-in page; the program without "-de" (debug off).
inline std::unique_ptr<testsupport::HostedProgram> start(Host host, const std::string& name) {
    if (host == parlivo) return testsupport::HostedProgram::parlivo(server(), environment(name));
    return testsupport::HostedProgram::launch(
        {PARLIVO_BUILD_DIR "/bench/bare_webkit", PARLIVO_BUILD_DIR "/config-tls/server.pem", server().pageURL()},
        environment(name));
}

// The program's resource folder, made once: the build's files linked in and an Info.plist that
// names the stand-in server (as HostedProgram::parlivo makes it for each start, here before a
// bench's clock starts).
inline const std::filesystem::path& parlivoResources() {
    namespace fs = std::filesystem;
    static const fs::path resources = [] {
        const fs::path folder = testsupport::makeTemporaryDirectory("bench-resources");
        const fs::path built(PARLIVO_RESOURCE_DIR);
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(built, ignored))
            if (entry.path().filename() != "Info.plist")
                fs::create_symlink(entry.path(), folder / entry.path().filename(), ignored);
        std::ifstream in(built / "Info.plist", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto info = platform::PropertyList::parse(bytes).value_or(platform::PropertyList::dictionary());
        const std::string port = std::to_string(server().port());
        info.set("ParlivoConfigurationHost", "127.0.0.1:" + port);
        info.set("ParlivoConfigurationHost2", "localhost:" + port);
        testsupport::writeText(folder / "Info.plist", info.toXml());
        return folder;
    }();
    return resources;
}

}  // namespace bench
