// Downloads straight into the chosen folder: under the page's plain name, numbered when the name
// is taken, never over an existing file nor through a link, the name held while the data comes and
// given back when the save fails; asked each time while the setting says so.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/RunLoop.h"
#include "platform/foundation/FileManager.h"
#include "app/settings/Settings.h"
#include "app/web/DownloadController.h"
#include "app/web/DownloadDestination.h"

using namespace parlivo;
namespace fs = std::filesystem;

namespace {

// Answers every request at once with `answer`, where nullopt stands for a cancelled panel, and
// counts the requests in `asked`, so a test can tell whether DownloadDestination fell back to
// asking.
struct AskingPanel : SavePanel {
    int asked = 0;
    std::optional<fs::path> answer;
    void run(const Options&, std::function<void(std::optional<fs::path>)> done) override {
        ++asked;
        done(answer);
    }
};

class DownloadDestinationTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(g_get_tmp_dir()) / "destination";
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Downloads go straight into `folder` without asking; TearDown puts both settings back
        // because they live in the shared `Settings::standard()` object and would otherwise carry
        // over into other tests.
        settings.downloadsAskWhereToSave.set(false);
        settings.downloadsFolder.set(folder.string());
        // The panel passed to the controller is a DownloadDestination built from the settings and
        // `asking`, and every fetch completes immediately with `fetchResult`.
        controller = DownloadController::create(
            std::make_shared<DownloadDestination>(settings, asking), [this](const std::string& m) { reports.push_back(m); },
            [this](const std::string&, DownloadController::FetchCompletion done) { done(fetchResult); });
        controller->onFinished = [this](const fs::path& path, bool saved) { finished.emplace_back(path, saved); };
    }
    void TearDown() override {
        settings.downloadsAskWhereToSave.set(true);
        settings.downloadsFolder.set(std::nullopt);
    }
    // Wraps the base64 text in a data URL, then spins the run loop until one more `finished` entry
    // arrives. On timeout it returns an empty path with false, so the caller's checks fail instead
    // of reading past the vector.
    std::pair<fs::path, bool> save(const std::string& base64, const std::optional<std::string>& name) {
        const std::size_t before = finished.size();
        controller->saveDataURL("data:text/plain;base64," + base64, "text/plain", name);
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return finished.size() > before; }));
        return finished.size() > before ? finished.back() : std::pair<fs::path, bool>{};
    }
    static std::string contents(const fs::path& path) {
        return platform::FileManager::contentsAtPath(path, 1 << 20).value_or("<missing>");
    }

    const Settings& settings = Settings::standard();
    fs::path folder;
    std::shared_ptr<AskingPanel> asking = std::make_shared<AskingPanel>();
    std::shared_ptr<DownloadController> controller;
    std::vector<std::string> reports;
    std::vector<std::pair<fs::path, bool>> finished;
    SimpleGetHTTPRequest::Result fetchResult = std::vector<std::uint8_t>{'z', 'i', 'p'};
};

}  // namespace

TEST(DownloadDestinationNames, TheNumberGoesBeforeTheExtension) {
    struct Case {
        const char* name;
        const char* numbered;
    } cases[] = {{"report.pdf", "report (2).pdf"},       {"archive.tar.gz", "archive (2).tar.gz"},
                 {"photo.jpeg.zip", "photo.jpeg (2).zip"}, {".profile", ".profile (2)"},
                 {"README", "README (2)"},                  {"x.gz", "x (2).gz"}};
    // Per these cases the number lands before ".tar.gz" as a whole, but only before the last
    // extension of "photo.jpeg.zip". A name that is nothing but a leading-dot part, or has no
    // extension at all, gets the number at its end.
    for (const auto& c : cases) EXPECT_EQ(DownloadDestination::numberedName(c.name, 2), c.numbered);
    // A count of 0 leaves the name untouched.
    EXPECT_EQ(DownloadDestination::numberedName("report.pdf", 0), "report.pdf");
}

TEST_F(DownloadDestinationTest, FilesGoIntoTheFolderUnderFreeNamesAndNothingIsOverwritten) {
    std::ofstream(folder / "note.txt") << "mine";
    // A folder also occupies a name. With "note.txt" and "note (1).txt" both taken, the first free
    // choice is "note (2).txt".
    fs::create_directory(folder / "note (1).txt");
    auto first = save("bmV3", std::string("note.txt"));  // "new"
    EXPECT_TRUE(first.second);
    EXPECT_EQ(first.first, folder / "note (2).txt");
    EXPECT_EQ(contents(folder / "note (2).txt"), "new");
    EXPECT_EQ(contents(folder / "note.txt"), "mine");
    EXPECT_TRUE(fs::is_directory(folder / "note (1).txt"));

    // A link at the name is neither followed nor replaced: the file it points to stays as it was.
    const fs::path outside = fs::path(g_get_tmp_dir()) / "outside-the-folder.txt";
    std::ofstream(outside) << "elsewhere";
    fs::create_symlink(outside, folder / "link.txt");
    // The page's "../link.txt" is reduced to "link.txt". The symlink already there counts as
    // taken, so the data goes to "link (1).txt".
    auto second = save("bmV3", std::string("../link.txt"));
    EXPECT_TRUE(second.second);
    EXPECT_EQ(second.first, folder / "link (1).txt");
    EXPECT_EQ(contents(outside), "elsewhere");
    EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));

    // No name from the page: a plain one.
    auto third = save("bmV3", std::nullopt);
    EXPECT_EQ(third.first.parent_path(), folder);
    // Without a name from the page, "download" is used, and the panel is still never shown because
    // asking is off.
    EXPECT_EQ(third.first.filename(), "download");
    EXPECT_EQ(asking->asked, 0);
}

TEST_F(DownloadDestinationTest, AFailedSaveGivesTheNameBackAndAMissingFolderAsks) {
    // The fetch fails after the name is already reserved. `finished` still reports
    // folder/paper.pdf, but with false, and nothing remains at that path.
    fetchResult = platform::Error{"test", 1, "no network"};
    controller->downloadFile("https://files.example.org/paper.pdf");
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !finished.empty(); }));
    EXPECT_FALSE(finished[0].second);
    EXPECT_EQ(finished[0].first, folder / "paper.pdf");
    EXPECT_FALSE(fs::exists(folder / "paper.pdf"));
    EXPECT_EQ(reports.size(), 1u);

    // A downloads folder that does not exist makes the destination ask, so `asked` goes from 0 to
    // 1 and the panel's path is used.
    settings.downloadsFolder.set((folder / "gone").string());
    asking->answer = folder / "asked.txt";
    auto saved = save("bmV3", std::string("x.txt"));
    EXPECT_EQ(asking->asked, 1);
    EXPECT_EQ(saved.first, folder / "asked.txt");

    // Asking each time again: the panel decides.
    settings.downloadsFolder.set(folder.string());
    // With asking on, the panel's answer wins even though the folder now exists.
    settings.downloadsAskWhereToSave.set(true);
    asking->answer = folder / "chosen.txt";
    EXPECT_EQ(save("bmV3", std::string("x.txt")).first, folder / "chosen.txt");
    EXPECT_EQ(asking->asked, 2);
}
