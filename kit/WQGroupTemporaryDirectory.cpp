/*
 * Places a WQTemporaryDirectory in an application group's container, or in the temporary folder
 * when that container cannot be had.
 */
#include "kit/WQGroupTemporaryDirectory.h"

#include "kit/DebugPrint.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace tovak {

namespace {

// A missing container is logged as a warning, and the per-user temporary directory is used as the
// base instead.
std::filesystem::path containerOrTemporaryBase(std::string_view appGroup) {
    if (auto container = platform::FileManager::groupContainer(appGroup)) return *container;
    platform::systemLog("No container for app group \"" + std::string(appGroup) + "\"; using the temporary folder",
                        platform::LogLevel::warning);
    return platform::FileManager::temporaryDirectory();
}

}  // namespace

// The base path is worked out inside the initializer, before the base class is built.
WQGroupTemporaryDirectory::WQGroupTemporaryDirectory(std::string_view appGroup)
    : WQTemporaryDirectory(containerOrTemporaryBase(appGroup), kClassName) {}

}  // namespace tovak
