/*
 * Stores or removes the user's wallpaper file, then asks the web-view delegate found at that
 * moment to load the result into the page.
 */
#include "app/web/Wallpaper.h"

#include <string>
#include <string_view>
#include <system_error>

#include "kit/DebugPrint.h"
#include "kit/WQDirectory.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace parlivo {

std::filesystem::path Wallpaper::file() { return tovak::WQDirectory::userContentDirectory() / "wallpaper.jpg"; }

void Wallpaper::set(const std::optional<std::vector<std::uint8_t>>& jpegData) {
    const std::filesystem::path path = file();
    if (!jpegData) {
        std::error_code error;
        // A file that was already gone also makes remove return false and is logged. The
        // error_code overload reports failures instead of throwing.
        if (!std::filesystem::remove(path, error) || error) tovak::debugPrint("Wallpaper", "Could not delete wallpaper file");
    } else {
        // Mode 0600 limits the file to its owner.
        const auto written = platform::FileManager::writeAtomically(
            path, std::string_view(reinterpret_cast<const char*>(jpegData->data()), jpegData->size()), 0600);
        if (!written)
            platform::systemLog("Could not write wallpaper file, the previous one is kept: " + written.error().message,
                                platform::LogLevel::warning);
    }
    // The page is told even after a failed write or delete, so it shows whatever file is on disk.
    // Nothing happens when there is no source or no current delegate.
    if (auto web = webView_ ? webView_() : nullptr) web->updateWallpaper();
}

}  // namespace parlivo
