#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/web/DownloadController.h"
#include "platform/system/Expected.h"

namespace parlivo {

class Settings;

// The domain of a download that cannot be given a place in the downloads folder.
inline constexpr const char* DownloadFolderErrorDomain = "parlivo.DownloadFolder";

// Where a download goes, as "downloadsAskWhereToSave" says at the moment it comes: asked each
// time (the panel it wraps), or straight into the downloads folder under the suggested name. A
// name that is taken gets a number ("report (1).pdf", "report (2).pdf"...): nothing is ever
// overwritten. The name is held by making the file there at once (empty, never through a link),
// so that neither another download nor another program takes it before the data is written; a
// save that does not complete takes it back. When the folder cannot take the file, the panel
// asks after all. Main thread.
class DownloadDestination : public SavePanel {
public:
    DownloadDestination(const Settings& settings, std::shared_ptr<SavePanel> ask);

    void run(const Options& options, std::function<void(std::optional<std::filesystem::path>)> done) override;
    void finished(const std::filesystem::path& path, bool saved) override;

    // Makes the first free one of `name`, "name (1)", "name (2)"... (the number before the
    // extension) in `folder`, as an empty file, and answers its path. `name` is a plain file name
    // (no folder in it). Fails when the folder is none, or no name is free among the first
    // thousand.
    static platform::Expected<std::filesystem::path> reserveFreeName(const std::filesystem::path& folder,
                                                                     std::string_view name);
    // "name (n).ext": "report.pdf" 2 gives "report (2).pdf", "archive.tar.gz" "archive (2).tar.gz",
    // ".profile" ".profile (2)"; 0 gives the name itself.
    static std::string numberedName(std::string_view name, int number);

private:
    const Settings& settings_;
    std::shared_ptr<SavePanel> ask_;
    // The files made to hold a name whose save has not ended yet.
    std::vector<std::filesystem::path> held_;
};

}  // namespace parlivo
