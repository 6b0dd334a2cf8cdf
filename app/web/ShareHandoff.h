#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system/Expected.h"
#include "app/settings/TrellikWebViewDelegate.h"

namespace tovak {
class WQTemporaryDirectory;
}  // namespace tovak

namespace parlivo {

// A share that waits for the web view (see ShareHandoff::share). Whoever holds it owns the
// temporary directory; the directory removes itself when the last holder lets go.
struct PendingShare {
    std::shared_ptr<tovak::WQTemporaryDirectory> tempDirectory;
    std::optional<std::vector<std::filesystem::path>> fileUrls;
    std::optional<std::string> text;
};

// The domain of a share folder that is refused; the message says why.
inline constexpr const char* ShareFolderErrorDomain = "parlivo.ShareFolder";

// The share hand-off: another program shares files, a web address or a text by writing a share
// folder and opening a URL that names its archive. The folder is taken over into a temporary
// directory, its archive read, and the share handed to the web view, or kept (the latest one) until
// the web view takes it. Everything here comes from outside, so each step checks what it is given
// and refuses rather than guesses. The shell makes it beside the settings model and hands it to
// the application delegate (share URLs) and the view controller (each new web view takes a
// waiting share). Main thread only.
class ShareHandoff {
public:
    // `webView` finds the settings model's web-view delegate as it is at the moment.
    explicit ShareHandoff(WebViewDelegateSource webView) : webView_(std::move(webView)) {}
    ShareHandoff(const ShareHandoff&) = delete;
    ShareHandoff& operator=(const ShareHandoff&) = delete;

    // A share URL from outside ("net.vantreo.mac.whatsapp.share:<path of the archive>"). Only a
    // folder directly inside the share root is taken over; anything else is logged and ignored.
    void processShare(std::string_view url);
    // Hands a share to the web view, or keeps it pending until the web view registers and takes
    // it (takePendingShare); a newer one replaces it.
    void share(std::shared_ptr<tovak::WQTemporaryDirectory> tempDirectory,
               std::optional<std::vector<std::filesystem::path>> fileUrls, std::optional<std::string> text);
    const std::optional<PendingShare>& pendingShare() const { return pendingShare_; }
    // The share waiting for a web view, handed over and no longer kept here (nothing when none
    // waits): the web view that has just registered shows it itself.
    std::optional<PendingShare> takePendingShare() { return std::exchange(pendingShare_, std::nullopt); }
    // The folder share folders must lie directly in (tests point it elsewhere). By default the
    // app group container.
    void setShareRoot(std::optional<std::filesystem::path> root) { shareRoot_ = std::move(root); }

    // --- Reading, step by step ---

    // What a share offers: files (paths inside the share folder) or one text; exactly one is set.
    struct Content {
        std::optional<std::vector<std::filesystem::path>> fileUrls;
        std::optional<std::string> text;
    };

    // The archive path a share URL names: its path, percent-decoded. None when the text is not
    // a URL whose scheme is "<bundle identifier>.share" (in any case; the desktop hands schemes
    // over in lower case) or has no absolute path.
    static std::optional<std::filesystem::path> archivePath(std::string_view url, std::string_view bundleIdentifier);

    // The share folder of an archive path, resolved, when it is acceptable: a real folder (not a
    // link) directly inside `root`, owned by this user, and the archive's own name is a plain
    // file name. An error saying why otherwise.
    static platform::Expected<std::filesystem::path> acceptedShareFolder(const std::filesystem::path& archivePath,
                                                                         const std::filesystem::path& root);

    // The archive's items turned into a share: files are looked up by their last path component
    // directly in `folder` (names that are empty, ".", ".." or hold a "/", and anything that is
    // not a plain file there, are skipped); the first web address or text ends the list and
    // wins. None when the bytes are not a keyed archive of only the allowed classes whose root
    // is an array.
    static std::optional<Content> readArchive(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder);

    // Reads the archive file `name` in `folder` (a plain file, not followed through a link,
    // bounded in size). None when it cannot be read.
    static std::optional<std::vector<std::uint8_t>> readArchiveFile(const std::filesystem::path& folder,
                                                                    const std::string& name);

    // The largest archive file read.
    static constexpr std::size_t maxArchiveBytes = 16 * 1024 * 1024;

private:
    WebViewDelegateSource webView_;
    std::optional<PendingShare> pendingShare_;
    std::optional<std::filesystem::path> shareRoot_;
};

}  // namespace parlivo
