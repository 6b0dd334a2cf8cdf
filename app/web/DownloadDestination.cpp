#include "app/web/DownloadDestination.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "app/settings/Settings.h"
#include "app/web/NavigationPolicy.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"

namespace parlivo {

DownloadDestination::DownloadDestination(const Settings& settings, std::shared_ptr<SavePanel> ask)
    : settings_(settings), ask_(std::move(ask)) {}

std::string DownloadDestination::numberedName(std::string_view name, int number) {
    if (number <= 0) return std::string(name);
    // The extension stays at the end: after the last dot, or the last two for a compressed tar
    // archive; a name that only starts with a dot has none.
    std::size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string_view::npos) dot = name.size();
    static constexpr std::array compressed = {".gz", ".bz2", ".xz", ".zst", ".lz", ".Z"};
    const std::string_view extension = name.substr(dot);
    if (std::find(compressed.begin(), compressed.end(), extension) != compressed.end()) {
        const std::size_t inner = name.rfind('.', dot - 1);
        if (inner != std::string_view::npos && inner > 0 && name.substr(inner, dot - inner) == ".tar") dot = inner;
    }
    return std::string(name.substr(0, dot)) + " (" + std::to_string(number) + ")" + std::string(name.substr(dot));
}

platform::Expected<std::filesystem::path> DownloadDestination::reserveFreeName(const std::filesystem::path& folder,
                                                                               std::string_view name) {
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return platform::failure(DownloadFolderErrorDomain, errno,
                                 "The downloads folder " + folder.string() + " cannot be opened: " + std::strerror(errno));
    for (int number = 0; number < 1000; ++number) {
        const std::string candidate = numberedName(name, number);
        // Made here and now, or not at all: an existing file, folder or link of that name (a
        // link to anywhere) is never opened, so it is neither overwritten nor followed.
        const int file = ::openat(directory, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (file >= 0) {
            ::close(file);
            ::close(directory);
            return folder / candidate;
        }
        if (errno != EEXIST) {
            const int error = errno;
            ::close(directory);
            return platform::failure(DownloadFolderErrorDomain, error,
                                     "No file can be made in " + folder.string() + ": " + std::strerror(error));
        }
    }
    ::close(directory);
    return platform::failure(DownloadFolderErrorDomain, EEXIST,
                             "Every name for " + std::string(name) + " is taken in " + folder.string());
}

void DownloadDestination::run(const Options& options, std::function<void(std::optional<std::filesystem::path>)> done) {
    if (settings_.downloadsAskWhereToSave.get()) {
        if (ask_) ask_->run(options, std::move(done));
        return;
    }
    std::string name = navigation::plainBaseName(options.suggestedName, "");
    if (name.empty()) name = "download" + (options.extension && !options.extension->empty() ? "." + *options.extension : "");
    name = navigation::plainBaseName(name);
    auto reserved = reserveFreeName(settings_.downloadsFolderInEffect(), name);
    if (!reserved) {
        platform::systemLog(reserved.error().message + "; asking where to save instead", platform::LogLevel::warning);
        if (ask_) ask_->run(options, std::move(done));
        return;
    }
    held_.push_back(*reserved);
    // Answered later, as a panel answers.
    platform::MainQueue::async([done = std::move(done), path = *reserved] { done(path); });
}

void DownloadDestination::finished(const std::filesystem::path& path, bool saved) {
    const auto it = std::find(held_.begin(), held_.end(), path);
    if (it == held_.end()) {
        if (ask_) ask_->finished(path, saved);
        return;
    }
    held_.erase(it);
    if (saved) return;
    // Only the empty file made to hold the name, never what another program put there since.
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) ::unlink(path.c_str());
}

}  // namespace parlivo
