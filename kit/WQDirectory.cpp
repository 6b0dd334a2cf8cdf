/*
 * Builds the program's lasting folders under the application support directory.
 * folderNameForIdentifier turns the bundle identifier into a folder name, and makeDirectory
 * creates each folder before its path is returned.
 */
#include "kit/WQDirectory.h"

#include "kit/DebugPrint.h"
#include "kit/WQApplicationInfo.h"
#include "platform/foundation/FileManager.h"

#include <system_error>

namespace tovak {

namespace fs = std::filesystem;

namespace {

// The identifier becomes a folder name: one that would leave the Vantreo folder counts as none.
std::string folderNameForIdentifier(const platform::Bundle& bundle) {
    // For example, "a/b" or ".." falls back to "default", so the folder can never be outside
    // Vantreo.
    std::string identifier = WQApplicationInfo::bundleIdentifier(bundle);
    if (identifier == "." || identifier == ".." || identifier.find('/') != std::string::npos ||
        identifier.find('\0') != std::string::npos)
        return "default";
    return identifier;
}

// create_directories gives false when the folder already exists, so success is judged by the error
// code and then by whether a directory is really there.
bool makeDirectory(const fs::path& path) {
    std::error_code error;
    fs::create_directories(path, error);
    // A plain file at the path gives no error here, but is_directory makes the result false.
    return !error && fs::is_directory(path, error);
}

}  // namespace

fs::path WQDirectory::appDirectory(const platform::Bundle& bundle) {
    const fs::path directory =
        platform::FileManager::applicationSupportDirectory() / "Vantreo" / folderNameForIdentifier(bundle);
    if (!makeDirectory(directory)) debugPrint(kClassName, "Error creating App Directory");
    return directory;
}

fs::path WQDirectory::userContentDirectory(const platform::Bundle& bundle) {
    // Going through appDirectory also creates the parent folder first.
    const fs::path directory = appDirectory(bundle) / "UserContent";
    if (!makeDirectory(directory)) debugPrint(kClassName, "Error creating UserContent Directory");
    return directory;
}

}  // namespace tovak
