/*
 * Takes over a share that another program leaves in a folder under the share root. processShare
 * checks the URL and the folder, moves the folder into a temporary directory, reads its keyed
 * archive, and passes the files or the text to share. Each reading step refuses by returning
 * nothing or an error, and any refusal ends the share. share hands the result to whatever web view
 * the source gives at that moment, or keeps the latest share pending for takePendingShare.
 */
#include "app/web/ShareHandoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "kit/DebugPrint.h"
#include "kit/WQTemporaryDirectory.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/URL.h"

namespace parlivo {

namespace {

namespace fs = std::filesystem;
using platform::equalsIgnoringCase;

// A single path component. Refusing "/", ".", ".." and NUL keeps folder / name inside the folder
// and keeps a C string from being cut short.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

constexpr std::string_view attributedStringRecord = "AttributedString";

// Only collection, string and URL classes are decoded. Both attributed-string classes are read as
// one generic record, which plainString then recognises.
platform::KeyedArchive::ReadOptions archiveOptions() {
    platform::KeyedArchive::ReadOptions options;
    options.allowedClasses = {"NSArray", "NSMutableArray", "NSDictionary", "NSMutableDictionary",
                              "NSString", "NSMutableString", "NSURL"};
    options.classNames = {{"NSAttributedString", std::string(attributedStringRecord)},
                          {"NSMutableAttributedString", std::string(attributedStringRecord)}};
    options.maxBytes = ShareHandoff::maxArchiveBytes;
    return options;
}

// The plain text of an attributed string, or none when the object is not one.
std::optional<std::string> plainString(const platform::KeyedArchive::Object& object) {
    using Kind = platform::KeyedArchive::Object::Kind;
    if (object.kind != Kind::record || object.className != attributedStringRecord) return std::nullopt;
    // The text sits under the record's NSString key; a record with no string there counts as not
    // attributed.
    const std::string* text = object["NSString"].asString();
    if (!text) return std::nullopt;
    return *text;
}

}  // namespace

std::optional<fs::path> ShareHandoff::archivePath(std::string_view url, std::string_view bundleIdentifier) {
    auto parsed = platform::URL::parse(url);
    if (!parsed) return std::nullopt;
    // For example, with the identifier app.example the scheme must be app.example.share, compared
    // without regard to case.
    const std::string expected = std::string(bundleIdentifier) + ".share";
    if (!equalsIgnoringCase(parsed->scheme(), expected)) return std::nullopt;
    // The path must start with "/", so a URL with only a host or a relative path is refused.
    if (parsed->path().empty() || parsed->path().front() != '/') return std::nullopt;
    return fs::path(parsed->path());
}

platform::Expected<fs::path> ShareHandoff::acceptedShareFolder(const fs::path& archivePath, const fs::path& root) {
    auto refuse = [](std::string why) { return platform::failure(ShareFolderErrorDomain, 0, std::move(why)); };
    // Normalised first, so "/r/a/../b/x" is judged as "/r/b/x", with the folder "/r/b".
    const fs::path normal = archivePath.lexically_normal();
    if (!normal.is_absolute()) return refuse("not an absolute path");
    if (!isPlainName(normal.filename().string())) return refuse("no archive file name");
    const fs::path folder = normal.parent_path();

    std::error_code error;
    // Both paths are made canonical, so links inside the root path itself are allowed, but the
    // folder must resolve to exactly one level below the root.
    const fs::path realRoot = fs::canonical(root, error);
    if (error) return refuse("no share root");
    const fs::path realFolder = fs::canonical(folder, error);
    if (error) return refuse("no such folder");
    if (realFolder.parent_path() != realRoot || realFolder == realRoot)
        return refuse("not a folder directly inside the share root");

    struct stat info {};
    // lstat on the unresolved path catches a folder that is itself a link, which canonical would
    // have followed without notice.
    if (lstat(folder.c_str(), &info) != 0) return refuse("no such folder");
    if (S_ISLNK(info.st_mode)) return refuse("the folder is a link");
    if (lstat(realFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return refuse("not a folder");
    // A folder belonging to another account is never moved or deleted.
    if (info.st_uid != geteuid()) return refuse("the folder belongs to another user");
    return realFolder;
}

std::optional<std::vector<std::uint8_t>> ShareHandoff::readArchiveFile(const fs::path& folder, const std::string& name) {
    if (!isPlainName(name)) return std::nullopt;
    // A link in the folder or a file above the size bound gives nothing.
    auto bytes = platform::FileManager::contentsAtPath(folder / name, maxArchiveBytes, platform::FileManager::Links::refuse);
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::optional<ShareHandoff::Content> ShareHandoff::readArchive(std::span<const std::uint8_t> bytes,
                                                               const fs::path& folder) {
    using Kind = platform::KeyedArchive::Object::Kind;
    auto root = platform::KeyedArchive::read(bytes, archiveOptions());
    if (!root || root->kind != Kind::array) return std::nullopt;

    std::vector<fs::path> files;
    for (const auto& item : root->elements) {
        if (item.kind == Kind::url) {
            const std::string absolute = item.absoluteURL();
            auto parsed = platform::URL::parse(absolute);
            if (parsed && parsed->scheme() == "file") {
                const std::string name = parsed->lastPathComponent();
                if (!isPlainName(name)) continue;
                struct stat info {};
                const fs::path file = folder / name;
                // Only a plain file of the share folder: never a link out of it.
                if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
                files.push_back(file);
                continue;
            }
            // Any URL that is not a file URL ends the loop and becomes the share's text. A file
            // URL is looked up by its name in the share folder, never at the path it names.
            return Content{std::nullopt, absolute};
        }
        if (item.kind == Kind::dictionary) {
            // A dictionary from strings to attributed strings, and nothing else.
            const bool allAttributed = std::all_of(item.entries.begin(), item.entries.end(),
                                                   [](const auto& entry) { return plainString(entry.second).has_value(); });
            // A dictionary with any value that is not attributed is skipped, not refused, and the
            // loop goes on.
            if (!allAttributed) continue;
            tovak::debugPrint("ShareHandoff", "Processing Strings!");
            // "content" is tried before "title"; a dictionary with neither falls through to the
            // next item.
            for (const char* key : {"content", "title"}) {
                auto found = item.entries.find(key);
                if (found != item.entries.end()) return Content{std::nullopt, *plainString(found->second)};
            }
        }
    }
    // Without an address or a text, the files gathered so far are the share, even when the list is
    // empty.
    return Content{std::move(files), std::nullopt};
}

// --- Taking a share over ---

void ShareHandoff::processShare(std::string_view url) {
    auto log = [](std::string_view message) { tovak::debugPrint("ShareHandoff", message); };
    std::string bundleIdentifier = platform::Bundle::main().bundleIdentifier();
    // An empty bundle identifier falls back to a fixed one, so share URLs still have a scheme to
    // match.
    if (bundleIdentifier.empty()) bundleIdentifier = "net.vantreo.mac.WhatsApp";
    auto archive = archivePath(url, bundleIdentifier);
    if (!archive) {
        platform::systemLog("Share refused: the URL names no archive", platform::LogLevel::warning);
        return;
    }
    log("Begin share: " + archive->string());

    // A root set through setShareRoot wins over the group container.
    auto root = shareRoot_ ? shareRoot_ : platform::FileManager::groupContainer();
    if (!root) {
        platform::systemLog("Share refused: there is no share folder", platform::LogLevel::warning);
        return;
    }
    auto folder = acceptedShareFolder(*archive, *root);
    if (!folder) {
        // Nothing outside the share root is ever moved or deleted.
        platform::systemLog("Share refused (" + folder.error().message + "): " + archive->string(),
                            platform::LogLevel::warning);
        return;
    }

    auto temporary = std::make_shared<tovak::WQTemporaryDirectory>();
    std::error_code error;
    // The temporary directory is removed so the folder can be renamed onto its path. The temporary
    // object still owns that path and deletes the moved folder when its last holder lets go.
    fs::remove(temporary->url(), error);
    if (!error) fs::rename(*folder, temporary->url(), error);
    if (error) {
        log("Error: " + error.message());
        std::error_code ignored;
        // If the move fails, the accepted folder is deleted where it is.
        fs::remove_all(*folder, ignored);
        return;
    }

    // Reads from the moved copy, where the archive keeps its own file name.
    if (auto bytes = readArchiveFile(temporary->url(), archive->filename().string()))
        if (auto content = readArchive(*bytes, temporary->url()))
            share(temporary, std::move(content->fileUrls), std::move(content->text));

    std::error_code ignored;
    // After a successful rename this path is normally gone; whatever is left there is cleared.
    fs::remove_all(*folder, ignored);
}

void ShareHandoff::share(std::shared_ptr<tovak::WQTemporaryDirectory> tempDirectory,
                         std::optional<std::vector<fs::path>> fileUrls, std::optional<std::string> text) {
    // The source is asked on each share, so a web view registered since the last share is used.
    auto web = webView_ ? webView_() : nullptr;
    if (!web) {
        // A newer pending share replaces the older one and drops its hold on the older temporary
        // directory.
        pendingShare_ = PendingShare{std::move(tempDirectory), std::move(fileUrls), std::move(text)};
        return;
    }
    web->showShareView(std::move(tempDirectory), std::move(fileUrls), std::move(text));
    pendingShare_.reset();
}

}  // namespace parlivo
