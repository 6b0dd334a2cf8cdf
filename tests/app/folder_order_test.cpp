// The code is layered (docs/architecture.md): platform/ (its display-free core below its desktop
// part) <- kit/ <- app/ <- tools/, with helper/ on the core alone, heif-decoder/ on kit's JPEG
// encoder alone (kit/jpeg/) and gstreamer-registry/ on nothing of ours; inside app/ the folders are layered too. Every project include names its layer, as a path from the repository root, the
// one include root. No files of app/ include each other, by any way round: a header and its source
// count as one part. The checks read the sources as they are, no build needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// The layers, each with the folders that hold it (from the repository root) and the layers its
// files may include besides its own. The tests and the benchmarks may include anything.
struct Layer {
    std::string name;
    std::vector<std::string> folders;
    std::vector<std::string> below;
};
// A folder inside another layer's folder comes before that layer.
const std::vector<Layer> kLayers = {
    {"the platform's core", {"platform/foundation", "platform/system"}, {}},
    {"the platform's desktop part",
     {"platform/ui", "platform/web", "platform/media", "platform/webprocess"},
     {"the platform's core"}},
    {"kit's JPEG encoder", {"kit/jpeg"}, {}},
    {"kit", {"kit"}, {"the platform's core", "the platform's desktop part", "kit's JPEG encoder"}},
    {"the HEIF decoder", {"heif-decoder"}, {"kit's JPEG encoder"}},
    {"the GStreamer registry maker", {"gstreamer-registry"}, {}},
    {"app",
     {"app"},
     {"the platform's core", "the platform's desktop part", "kit's JPEG encoder", "kit", "the HEIF decoder"}},
    {"helper", {"helper"}, {"the platform's core"}},
    {"tools",
     {"tools"},
     {"the platform's core", "the platform's desktop part", "kit's JPEG encoder", "kit", "the HEIF decoder", "app"}},
    {"the precompiled headers", {"cmake/pch"}, {}},
    {"tests",
     {"tests"},
     {"the platform's core", "the platform's desktop part", "kit's JPEG encoder", "kit", "the HEIF decoder", "app",
      "helper", "tools", "bench"}},
    {"bench",
     {"bench"},
     {"the platform's core", "the platform's desktop part", "kit's JPEG encoder", "kit", "the HEIF decoder", "app",
      "helper", "tools", "tests"}},
};
// The top folders that hold sources; a source in one of them outside every layer's folders has
// no place in the table.
const std::vector<std::string> kSourceFolders = {"platform", "kit", "heif-decoder", "gstreamer-registry", "app",
                                                 "helper", "tools", "tests", "bench", "cmake/pch"};

// The order of app/'s folders, from the bottom. Folders on one level may include each other.
const std::map<std::string, int> kLevel = {
    {"settings", 0},                                                 // the model
    {"config", 1},        {"controls", 1},   {"accounts", 1},        // the configuration, the widgets, the accounts
    {"notifications", 2}, {"media", 2}, {"privacy", 2}, {"web", 2},  // the features
    {"shell", 3},         {"preferences", 3},                        // what builds and wires them
};

// The path of a line `#include "path"`, none for any other line.
std::optional<std::string> quotedInclude(std::string_view line) {
    const auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skipBlanks();
    if (!line.starts_with('#')) return std::nullopt;
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with("include")) return std::nullopt;
    line.remove_prefix(7);
    skipBlanks();
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);
    const auto end = line.find('"');
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(line.substr(0, end));
}

bool inFolder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

const Layer* layerOf(const std::string& path) {
    for (const auto& layer : kLayers)
        for (const auto& folder : layer.folders)
            if (inFolder(path, folder)) return &layer;
    return nullptr;
}

// app/'s folder of a path in app/ ("web" for "app/web/ViewController.h"), none for app/main.cpp.
std::optional<std::string> appFolder(const std::string& path) {
    if (!inFolder(path, "app")) return std::nullopt;
    const auto slash = path.find('/', 4);
    if (slash == std::string::npos) return std::nullopt;
    return path.substr(4, slash - 4);
}

struct Findings {
    std::vector<std::string> violations;  // "file:line: what is wrong", sorted
    std::vector<std::string> unplaced;    // folders with sources but no place in a table
};

// One line per include of the tree under `root` that breaks the rules:
//   "kit/WQTempFile.cpp:1: \"WQTempFile.h\" does not name its layer: write \"kit/WQTempFile.h\""
//   "kit/Foo.cpp:3: kit includes app/web/ViewController.h, a layer above it"
//   "app/settings/Trellik.cpp:33: settings includes shell/TrellikStatusItem.h, a folder above it"
Findings checkIncludes(const fs::path& root) {
    Findings findings;
    for (const auto& top : kSourceFolders) {
        if (!fs::is_directory(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".c")) continue;
            const std::string from = entry.path().lexically_relative(root).generic_string();
            const Layer* fromLayer = layerOf(from);
            if (!fromLayer) {
                findings.unplaced.push_back(entry.path().parent_path().lexically_relative(root).generic_string());
                continue;
            }
            const auto fromFolder = appFolder(from);
            if (fromFolder && !kLevel.contains(*fromFolder)) findings.unplaced.push_back("app/" + *fromFolder);
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const auto include = quotedInclude(line);
                if (!include) continue;
                const std::string where = from + ":" + std::to_string(number) + ": ";
                const Layer* toLayer = layerOf(*include);
                if (!toLayer || !fs::is_regular_file(root / *include)) {
                    const fs::path sibling = entry.path().parent_path() / *include;
                    std::string hint = "write the path from the repository root, starting with its layer's folder";
                    if (fs::is_regular_file(sibling))
                        hint = "write \"" + sibling.lexically_normal().lexically_relative(root).generic_string() + "\"";
                    findings.violations.push_back(where + "\"" + *include + "\" does not name its layer: " + hint);
                    continue;
                }
                if (toLayer != fromLayer &&
                    std::find(fromLayer->below.begin(), fromLayer->below.end(), toLayer->name) == fromLayer->below.end()) {
                    findings.violations.push_back(where + fromLayer->name + " includes " + *include +
                                                  ", which is not below it");
                    continue;
                }
                const auto toFolder = appFolder(*include);
                if (!fromFolder || !toFolder) continue;
                const auto fromLevel = kLevel.find(*fromFolder);
                const auto toLevel = kLevel.find(*toFolder);
                if (fromLevel == kLevel.end() || toLevel == kLevel.end() || toLevel->second <= fromLevel->second)
                    continue;
                findings.violations.push_back(where + *fromFolder + " includes " + include->substr(4) +
                                              ", a folder above it");
            }
        }
    }
    std::sort(findings.violations.begin(), findings.violations.end());
    std::sort(findings.unplaced.begin(), findings.unplaced.end());
    findings.unplaced.erase(std::unique(findings.unplaced.begin(), findings.unplaced.end()), findings.unplaced.end());
    return findings;
}

// The circles of includes between the parts of `folder` under `root`, a part being a header and
// its source ("app/web/PageLoader" for PageLoader.h and PageLoader.cpp): one line per circle, its
// parts in order and the includes that close it, as
//   "app/web/A, app/web/B: app/web/A.cpp:3 includes app/web/B.h; app/web/B.cpp:2 includes app/web/A.h"
std::vector<std::string> includeCircles(const fs::path& root, const std::string& folder) {
    struct Include {
        std::string to;
        std::string where;  // "app/web/A.cpp:3 includes app/web/B.h"
    };
    std::map<std::string, std::vector<Include>> includes;  // part -> the parts it includes
    if (!fs::is_directory(root / folder)) return {};
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
        const std::string from = entry.path().lexically_relative(root).generic_string();
        const std::string part = fs::path(from).replace_extension().generic_string();
        auto& out = includes[part];
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const auto include = quotedInclude(line);
            if (!include || !inFolder(*include, folder)) continue;
            const std::string to = fs::path(*include).replace_extension().generic_string();
            if (to != part) out.push_back({to, from + ":" + std::to_string(number) + " includes " + *include});
        }
    }
    // Tarjan's strongly connected components: each of more than one part is a circle.
    std::map<std::string, int> index;
    std::map<std::string, int> lowest;
    std::vector<std::string> stack;
    std::map<std::string, bool> onStack;
    std::vector<std::vector<std::string>> components;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& part) {
        index[part] = lowest[part] = next++;
        stack.push_back(part);
        onStack[part] = true;
        for (const auto& include : includes[part]) {
            if (!index.contains(include.to)) {
                visit(include.to);
                lowest[part] = std::min(lowest[part], lowest[include.to]);
            } else if (onStack[include.to]) {
                lowest[part] = std::min(lowest[part], index[include.to]);
            }
        }
        if (lowest[part] != index[part]) return;
        std::vector<std::string> component;
        std::string member;
        do {
            member = stack.back();
            stack.pop_back();
            onStack[member] = false;
            component.push_back(member);
        } while (member != part);
        if (component.size() > 1) components.push_back(std::move(component));
    };
    std::vector<std::string> parts;
    for (const auto& [part, out] : includes) parts.push_back(part);
    for (const auto& part : parts)
        if (!index.contains(part)) visit(part);

    std::vector<std::string> circles;
    for (auto& component : components) {
        std::sort(component.begin(), component.end());
        std::string text;
        for (const auto& part : component) text += (text.empty() ? "" : ", ") + part;
        std::vector<std::string> closing;
        for (const auto& part : component)
            for (const auto& include : includes[part])
                if (std::binary_search(component.begin(), component.end(), include.to)) closing.push_back(include.where);
        std::sort(closing.begin(), closing.end());
        for (std::size_t i = 0; i < closing.size(); ++i) text += (i == 0 ? ": " : "; ") + closing[i];
        circles.push_back(std::move(text));
    }
    std::sort(circles.begin(), circles.end());
    return circles;
}

// Every folder of sources that is built: the platform, Tovak, the program, its own programs and
// the tools. (The tests and the benchmarks are no parts of one another.)
const std::vector<std::string> kCircleFreeFolders = {"platform", "kit", "app", "tools", "helper", "heif-decoder",
                                                     "gstreamer-registry"};

// The circles of every folder of `root` that must have none, in the order of the folders.
std::vector<std::string> includeCirclesOfEveryFolder(const fs::path& root) {
    std::vector<std::string> circles;
    for (const auto& folder : kCircleFreeFolders)
        for (auto& circle : includeCircles(root, folder)) circles.push_back(std::move(circle));
    return circles;
}

}  // namespace

TEST(FolderOrder, NoFilesIncludeEachOther) {
    for (const auto& circle : includeCirclesOfEveryFolder(PARLIVO_SOURCE_DIR))
        ADD_FAILURE() << "A circle of includes: " << circle
                      << "\n  One of them reaches the other through an interface it declares (or a narrower "
                         "header: the types both use, in a header of their own), which the one above hands it.";
}

TEST(FolderOrder, TheCircleCheckNamesEachCircleAndTheIncludesThatCloseIt) {
    const fs::path root = fs::temp_directory_path() / "include-circles";
    fs::remove_all(root);
    for (const char* folder : {"app/web", "app/shell", "kit", "platform/media", "tools", "helper", "heif-decoder", "tests/app"})
        fs::create_directories(root / folder);
    const std::vector<std::pair<std::string, std::string>> files = {
        // Two parts through their sources, as a loader and its services might.
        {"app/web/Loader.h", "#pragma once\n"},
        {"app/web/Loader.cpp", "#include \"app/web/Loader.h\"\n#include \"app/web/Services.h\"\n"},
        {"app/web/Services.h", "#pragma once\n#include <memory>\n"},
        {"app/web/Services.cpp", "#include \"app/web/Services.h\"\n#include \"app/web/Loader.h\"\n"},
        // Three headers round, across folders.
        {"app/web/A.h", "#include \"app/web/B.h\"\n"},
        {"app/web/B.h", "#include \"app/shell/C.h\"\n"},
        {"app/shell/C.h", "#include \"app/web/A.h\"\n#include \"kit/D.h\"\n"},
        // One way only: no circle.
        {"app/shell/Root.cpp", "#include \"app/web/Loader.h\"\n#include \"app/web/A.h\"\n"},
        // Circles in the other folders, as the camera's session, recording and device probe had.
        {"kit/D.h", "#include \"kit/E.h\"\n"},
        {"kit/E.h", "#include \"kit/D.h\"\n"},
        {"platform/media/Session.h", "#include \"platform/media/Devices.h\"\n"},
        {"platform/media/Session.cpp", "#include \"platform/media/Session.h\"\n#include \"platform/media/Recording.h\"\n"},
        {"platform/media/Recording.h", "#include \"platform/media/Session.h\"\n"},
        {"platform/media/Devices.cpp", "#include \"platform/media/Recording.h\"\n"},
        {"tools/Serve.h", "#include \"tools/Payload.h\"\n"},
        {"tools/Payload.cpp", "#include \"tools/Serve.h\"\n"},
        {"helper/Main.cpp", "#include \"helper/Ping.h\"\n"},
        {"helper/Ping.h", "#include \"helper/Main.h\"\n"},
        {"heif-decoder/Decode.cpp", "#include \"heif-decoder/Limits.h\"\n"},
        {"heif-decoder/Limits.cpp", "#include \"heif-decoder/Decode.h\"\n"},
        // The tests are not checked.
        {"tests/app/A_test.h", "#include \"tests/app/B_test.h\"\n"},
        {"tests/app/B_test.h", "#include \"tests/app/A_test.h\"\n"},
    };
    for (const auto& [path, text] : files) testsupport::writeFile(root / path, text);
    EXPECT_EQ(includeCirclesOfEveryFolder(root),
              (std::vector<std::string>{
                  "platform/media/Devices, platform/media/Recording, platform/media/Session: "
                  "platform/media/Devices.cpp:1 includes platform/media/Recording.h; platform/media/Recording.h:1 "
                  "includes platform/media/Session.h; platform/media/Session.cpp:2 includes "
                  "platform/media/Recording.h; platform/media/Session.h:1 includes platform/media/Devices.h",
                  "kit/D, kit/E: kit/D.h:1 includes kit/E.h; kit/E.h:1 includes kit/D.h",
                  "app/shell/C, app/web/A, app/web/B: app/shell/C.h:1 includes app/web/A.h; app/web/A.h:1 includes "
                  "app/web/B.h; app/web/B.h:1 includes app/shell/C.h",
                  "app/web/Loader, app/web/Services: app/web/Loader.cpp:2 includes app/web/Services.h; "
                  "app/web/Services.cpp:2 includes app/web/Loader.h",
                  "tools/Payload, tools/Serve: tools/Payload.cpp:1 includes tools/Serve.h; tools/Serve.h:1 includes "
                  "tools/Payload.h",
                  "helper/Main, helper/Ping: helper/Main.cpp:1 includes helper/Ping.h; helper/Ping.h:1 includes "
                  "helper/Main.h",
                  "heif-decoder/Decode, heif-decoder/Limits: heif-decoder/Decode.cpp:1 includes "
                  "heif-decoder/Limits.h; heif-decoder/Limits.cpp:1 includes heif-decoder/Decode.h",
              }));
    fs::remove_all(root);
}

TEST(FolderOrder, EveryIncludeNamesItsLayerAndNoneReachesUpward) {
    const auto findings = checkIncludes(PARLIVO_SOURCE_DIR);
    for (const auto& violation : findings.violations)
        ADD_FAILURE() << violation
                      << "\n  An include names its file from the repository root (\"platform/web/WebView.h\", "
                         "\"kit/DebugPrint.h\", \"app/web/ViewController.h\"). A layer includes only itself and those "
                         "below it: platform's core < its desktop part < kit < app < tools, helper on the core alone, "
                         "the HEIF decoder on kit's JPEG encoder alone; "
                         "in app/, settings < config, controls, accounts < notifications, media, privacy, web < shell, "
                         "preferences. A lower one reaches a higher one through an interface it declares, which the "
                         "higher one implements and hands down.";
    for (const auto& folder : findings.unplaced)
        ADD_FAILURE() << folder << "/ has sources but no place in the layers; add it to kLayers or kLevel here and "
                      << "to docs/architecture.md";
}

// The check itself, on a small tree: each kind of fault is reported with its file and line, and
// an include down or sideways is not.
TEST(FolderOrder, TheCheckNamesFileLineAndLayers) {
    const fs::path root = fs::temp_directory_path() / "folder-order";
    fs::remove_all(root);
    for (const char* folder : {"platform/system", "platform/web", "platform/gadgets", "kit/jpeg", "heif-decoder",
                               "helper", "app/settings", "app/web", "app/media", "app/shell", "app/resources",
                               "tests/support"})
        fs::create_directories(root / folder);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"platform/system/Error.h", "#pragma once\n"},
        {"platform/system/Error.cpp", "#include \"platform/system/Error.h\"\n#include \"platform/web/WebView.h\"\n"},
        {"platform/web/WebView.h", "#include \"platform/system/Error.h\"\n"},
        {"platform/gadgets/Gadget.h", "#pragma once\n"},
        {"kit/Debug.h", "#pragma once\n"},
        {"kit/Debug.cpp", "#include \"Debug.h\"\n#include \"web/WebView.h\"\n#include \"app/shell/Window.h\"\n"},
        {"kit/jpeg/Rows.h", "#pragma once\n"},
        {"kit/jpeg/Rows.cpp", "#include \"kit/jpeg/Rows.h\"\n#include \"kit/Debug.h\"\n"},
        {"heif-decoder/main.cpp", "#include \"kit/jpeg/Rows.h\"\n#include \"kit/Debug.h\"\n"},
        {"helper/main.cpp", "#include \"platform/system/Error.h\"\n#include \"kit/Debug.h\"\n"},
        {"app/shell/Window.h", "#pragma once\n"},
        {"app/media/Player.h", "#include \"app/web/Page.h\"\n"},
        {"app/settings/Model.h", "#pragma once\n"},
        {"app/settings/Model.cpp",
         "#include \"app/settings/Model.h\"\n\n  #  include \"app/shell/Window.h\"\n#include \"kit/Debug.h\"\n"},
        {"app/web/Page.h", "#include \"app/media/Player.h\"\n#include \"app/settings/Model.h\"\n"},
        {"app/resources/Data.cpp", "#include \"app/shell/Window.h\"\n"},
        {"tests/support/Fake.h", "#include \"app/shell/Window.h\"\n#include \"kit/Debug.h\"\n"},
    };
    for (const auto& [path, text] : files) testsupport::writeFile(root / path, text);
    const auto findings = checkIncludes(root);
    EXPECT_EQ(findings.violations,
              (std::vector<std::string>{
                  "app/settings/Model.cpp:3: settings includes shell/Window.h, a folder above it",
                  "heif-decoder/main.cpp:2: the HEIF decoder includes kit/Debug.h, which is not below it",
                  "helper/main.cpp:2: helper includes kit/Debug.h, which is not below it",
                  "kit/Debug.cpp:1: \"Debug.h\" does not name its layer: write \"kit/Debug.h\"",
                  "kit/Debug.cpp:2: \"web/WebView.h\" does not name its layer: write the path from the repository "
                  "root, starting with its layer's folder",
                  "kit/Debug.cpp:3: kit includes app/shell/Window.h, which is not below it",
                  "kit/jpeg/Rows.cpp:2: kit's JPEG encoder includes kit/Debug.h, which is not below it",
                  "platform/system/Error.cpp:2: the platform's core includes platform/web/WebView.h, which is not "
                  "below it",
              }));
    EXPECT_EQ(findings.unplaced, (std::vector<std::string>{"app/resources", "platform/gadgets"}));
    fs::remove_all(root);
}
