// Notification sounds: the menu list from the bundle's list, the stored selection, importing a
// custom sound (the 15-second limit, a failed import keeping the previous file) and previews.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/RunLoop.h"
#include "kit/WQDirectory.h"
#include "kit/WQTempFile.h"
#include "tests/support/WavFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Sound.h"
#include "app/notifications/WQNotificationSound.h"
#include "app/settings/Settings.h"
#include "tests/support/StandardDefaults.h"

using namespace parlivo;
namespace fs = std::filesystem;
using testsupport::runLoopUntil;

namespace {

using testsupport::defaults;

// Reads a file whole in binary mode, so a stored copy can be compared with its source byte for
// byte.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Names are taken in the manager's list order, which is the order the menu shows.
std::vector<std::string> soundNames(const WQNotificationSoundManager& manager) {
    std::vector<std::string> list;
    for (const auto& sound : manager.soundList) list.push_back(sound->name);
    return list;
}

class NotificationSoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The third argument 1 replaces any value the variable already has in the environment.
        setenv("PARLIVO_AUDIO_SINK", "fakesink", 1);
        // All three keys the selection is stored under are removed, so no test sees a selection
        // left by an earlier one.
        for (auto key : {WQNotificationSoundManager::keyFileName, WQNotificationSoundManager::keyCustomSound,
                         WQNotificationSoundManager::keyURL})
            defaults().remove(std::string(key));
        // Each test works in its own folder under the temporary directory, named after the running
        // test.
        folder = fs::temp_directory_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder);
        // Emptying the user content directory lets the import test count exactly one file in it
        // afterwards.
        fs::remove_all(tovak::WQDirectory::userContentDirectory());
    }
    void TearDown() override { fs::remove_all(folder); }

    // importCustomSound answers through a callback, so the run loop is spun for up to 30 seconds
    // until result is set; a time-out fails the expectation and counts as a refused import.
    bool import(WQNotificationSound& sound, const fs::path& file) {
        std::optional<bool> result;
        sound.importCustomSound(file, [&](bool imported) { result = imported; });
        EXPECT_TRUE(runLoopUntil([&] { return result.has_value(); }, 30.0));
        return result.value_or(false);
    }

    fs::path folder;
};

}  // namespace

// The menu opens with Default and ends with Custom; the bundle's theme sounds come between them,
// in the list's order.
TEST_F(NotificationSoundsTest, TheMenuListsDefaultTheBundlesThemeSoundsAndCustom) {
    WQNotificationSoundManager manager(parlivo::Settings::standard());
    EXPECT_EQ(soundNames(manager), (std::vector<std::string>{"Default", "Message", "Bell", "Complete", "Information",
                                                        "Attention", "Question", "Custom"}));
    EXPECT_EQ(manager.soundList.front(), manager.defaultSound);
    EXPECT_EQ(manager.defaultSound->fileName, "message-new-instant");
    EXPECT_FALSE(manager.defaultSound->url);
    EXPECT_FALSE(manager.defaultSound->customSound);
    EXPECT_EQ(manager.soundList.back(), manager.userSelectedSound);
    EXPECT_EQ(manager.userSelectedSound->fileName, "UserSelectedSoundFileName");
    EXPECT_TRUE(manager.userSelectedSound->customSound);
    EXPECT_TRUE(manager.userSelectedSound->isUserSelectedCustomSound());
    // The custom entry is skipped because it has no file until something is imported; every other
    // entry must resolve to a playable sound.
    for (const auto& sound : manager.soundList) {
        if (sound == manager.userSelectedSound) continue;
        EXPECT_TRUE(sound->sound()) << sound->name;
    }

    // Both lookups return defaultSound when no entry matches, and the file-name lookup is
    // case-sensitive: "Bell" finds nothing.
    EXPECT_EQ(manager.soundForFileName("bell")->name, "Bell");
    EXPECT_EQ(manager.soundForName("Question")->fileName, "window-question");
    EXPECT_EQ(manager.soundForName("No such sound"), manager.defaultSound);
    EXPECT_EQ(manager.soundForFileName("Bell"), manager.defaultSound);  // exact match only
}

TEST_F(NotificationSoundsTest, ListEntriesOfTheWrongShapeOrWithoutASoundAreLeftOut) {
    fs::create_directories(folder / "bundle");
    // An empty bundle folder has no list file, so only the two built-in entries remain.
    platform::Bundle empty(folder / "bundle");
    EXPECT_EQ(soundNames(WQNotificationSoundManager(parlivo::Settings::standard(), empty)), (std::vector<std::string>{"Default", "Custom"}));

    // Of the seven items, only Bell and Mine may pass: Texty gives CustomSound as a string, the
    // third has no Name, Gone names no existing sound, Escape's file name has a parent step, and
    // one item is not a dictionary.
    std::ofstream(folder / "bundle" / "WQNotificationSoundList.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
  <dict><key>Name</key><string>Bell</string><key>FileName</key><string>bell</string><key>CustomSound</key><false/></dict>
  <dict><key>Name</key><string>Texty</string><key>FileName</key><string>bell</string><key>CustomSound</key><string>NO</string></dict>
  <dict><key>FileName</key><string>complete</string><key>CustomSound</key><false/></dict>
  <dict><key>Name</key><string>Gone</string><key>FileName</key><string>no-such-sound</string><key>CustomSound</key><false/></dict>
  <dict><key>Name</key><string>Escape</string><key>FileName</key><string>../stereo/bell</string><key>CustomSound</key><false/></dict>
  <string>not a dictionary</string>
  <dict><key>Name</key><string>Mine</string><key>FileName</key><string>complete</string><key>CustomSound</key><true/></dict>
</array></plist>)";
    platform::Bundle bundle(folder / "bundle");
    WQNotificationSoundManager manager(parlivo::Settings::standard(), bundle);
    // Index 2 is "Mine", placed between Bell and the built-in Custom.
    EXPECT_EQ(soundNames(manager), (std::vector<std::string>{"Default", "Bell", "Mine", "Custom"}));
    EXPECT_TRUE(manager.soundList[2]->customSound);
    // Told apart by its file name, the list's "Mine" is no custom entry.
    EXPECT_FALSE(manager.soundList[2]->isUserSelectedCustomSound());
}

TEST_F(NotificationSoundsTest, TheSelectionIsStoredUnderItsThreeKeys) {
    // Nothing stored: the default entry and the desktop's default message sound.
    {
        WQNotificationSoundManager manager(parlivo::Settings::standard());
        EXPECT_EQ(manager.currentSound(), manager.defaultSound);
        auto settings = WQNotificationSoundManager::currentSoundSettings(parlivo::Settings::standard());
        EXPECT_EQ(settings.fileName, "message-new-instant");
        EXPECT_FALSE(settings.url);
        EXPECT_FALSE(settings.customSound);
        // The keys are read after this manager is gone, so both the raw defaults and a fresh
        // manager must see Bell.
        manager.saveCurrentSound(*manager.soundForName("Bell"));
    }
    EXPECT_EQ(defaults().stringForKey("WQNotificationSound.FileName"), "bell");
    EXPECT_FALSE(defaults().boolForKey("WQNotificationSound.CustomSound"));
    // A sound that is not custom stores no URL at all.
    EXPECT_FALSE(defaults().object("WQNotificationSound.URL"));
    EXPECT_EQ(WQNotificationSoundManager(parlivo::Settings::standard()).currentSound()->name, "Bell");

    // The custom entry with its file.
    const fs::path file = tovak::WQDirectory::userContentDirectory() / "UserSelectedSoundFileName.wav";
    ASSERT_TRUE(testsupport::writeWavFile(file, 1.0));
    // The last argument marks the entry as custom; its file lies in the user content folder under
    // the custom entry's file name.
    WQNotificationSound custom("Custom", "UserSelectedSoundFileName", file, true);
    WQNotificationSoundManager(parlivo::Settings::standard()).saveCurrentSound(custom);
    auto settings = WQNotificationSoundManager::currentSoundSettings(parlivo::Settings::standard());
    EXPECT_EQ(settings.fileName, "UserSelectedSoundFileName");
    EXPECT_EQ(settings.url, file);
    EXPECT_TRUE(settings.customSound);
    WQNotificationSoundManager reloaded(parlivo::Settings::standard());
    EXPECT_EQ(reloaded.currentSound(), reloaded.userSelectedSound);
    EXPECT_EQ(reloaded.userSelectedSound->url, file);

    // A name that no entry has any more: the menu shows the default, notifications keep the name.
    defaults().setString("WQNotificationSound.FileName", "removed-sound");
    // currentSound falls back to Default for a name no entry has, while currentSoundSettings hands
    // back the stored name unchanged.
    EXPECT_EQ(WQNotificationSoundManager(parlivo::Settings::standard()).currentSound()->name, "Default");
    EXPECT_EQ(WQNotificationSoundManager::currentSoundSettings(parlivo::Settings::standard()).fileName, "removed-sound");
    // A URL that is no local file is no custom sound file.
    defaults().setURL("WQNotificationSound.URL", "https://example.org/sound.wav");
    // The stored URL is remote, so the settings carry no url, even though the key is set.
    EXPECT_FALSE(WQNotificationSoundManager::currentSoundSettings(parlivo::Settings::standard()).url);
}

TEST_F(NotificationSoundsTest, ImportAcceptsUpToFifteenSecondsAndAFailureKeepsThePreviousFile) {
    WQNotificationSoundManager manager(parlivo::Settings::standard());
    auto& custom = *manager.userSelectedSound;
    const fs::path stored = tovak::WQDirectory::userContentDirectory() / "UserSelectedSoundFileName.wav";

    struct Case {
        double seconds;
        bool accepted;
    };
    // The 15-second limit is inclusive. The cases run in order because the refused 15.1 case
    // relies on the 15.0 file that the previous case stored.
    for (const Case& c : {Case{14.9, true}, Case{15.0, true}, Case{15.1, false}}) {
        SCOPED_TRACE(c.seconds);
        const fs::path chosen = folder / "chosen.wav";
        ASSERT_TRUE(testsupport::writeWavFile(chosen, c.seconds));
        // When nothing has been stored yet, before is empty.
        const std::string before = fs::exists(stored) ? contents(stored) : "";
        EXPECT_EQ(import(custom, chosen), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(custom.url, stored);
            EXPECT_EQ(contents(stored), contents(chosen));
        } else {
            // The 15.0-second file of the case before is still there and still selected.
            EXPECT_EQ(custom.url, stored);
            EXPECT_EQ(contents(stored), before);
        }
    }

    // Not a sound, and a file that does not exist: refused, the previous sound stays.
    const std::string kept = contents(stored);
    // The text file gets a .wav name, so the extension alone must not make it acceptable.
    std::ofstream(folder / "notes.wav") << "not a sound";
    EXPECT_FALSE(import(custom, folder / "notes.wav"));
    EXPECT_FALSE(import(custom, folder / "missing.wav"));
    EXPECT_EQ(custom.url, stored);
    EXPECT_EQ(contents(stored), kept);
    // Only the stored sound is in the folder, and no temporary copy is left behind.
    auto content = fs::directory_iterator(tovak::WQDirectory::userContentDirectory());
    // Exactly one entry remains, the .wav from the last accepted import; refused imports add
    // nothing.
    EXPECT_EQ(std::distance(content, fs::directory_iterator()), 1);
    // The temporary directory need not exist if no import made one; when it does, it must be
    // empty.
    if (fs::exists(tovak::WQTempFile::commonDirectory())) {
        auto temporary = fs::directory_iterator(tovak::WQTempFile::commonDirectory());
        EXPECT_EQ(std::distance(temporary, fs::directory_iterator()), 0);
    }
}

TEST_F(NotificationSoundsTest, AnImportWithAnotherExtensionLeavesTheOtherFileWhereItIs) {
    WQNotificationSoundManager manager(parlivo::Settings::standard());
    auto& custom = *manager.userSelectedSound;
    // The theme's bell sound is copied under an .oga name, so the import keeps that extension.
    auto themed = platform::Sound::pathForSoundNamed("bell", platform::Bundle::main());
    ASSERT_TRUE(themed);
    fs::copy_file(*themed, folder / "bell.oga");
    ASSERT_TRUE(import(custom, folder / "bell.oga"));
    ASSERT_TRUE(testsupport::writeWavFile(folder / "tone.wav", 2.0));
    ASSERT_TRUE(import(custom, folder / "tone.wav"));
    const fs::path content = tovak::WQDirectory::userContentDirectory();
    // Each import is stored under the chosen file's extension, so the .oga copy stays beside the
    // new .wav, and the entry's url points at the newest one.
    EXPECT_TRUE(fs::exists(content / "UserSelectedSoundFileName.oga"));
    EXPECT_TRUE(fs::exists(content / "UserSelectedSoundFileName.wav"));
    EXPECT_EQ(custom.url, content / "UserSelectedSoundFileName.wav");
}

TEST_F(NotificationSoundsTest, PreviewsPlayTheEntryOrTheBundlesDefaultSound) {
    std::vector<std::string> played;
    // Each start-of-playback notification carries the played path under "path"; only its file name
    // is recorded.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::Sound::didStartPlayingNotification,
        [&](const platform::Notification& n) { played.push_back(fs::path(*n.info<std::string>("path")).filename()); });

    WQNotificationSoundManager manager(parlivo::Settings::standard());
    manager.soundForName("Bell")->play();
    // Waiting for each start before playing the next keeps the order of played fixed.
    ASSERT_TRUE(runLoopUntil([&] { return played.size() == 1; }));
    // A file name that matches no theme sound plays the bundle's defaultSound.wav, and so does a
    // custom entry whose file is gone.
    WQNotificationSound unknown("Unknown", "no-such-sound", std::nullopt, false);
    unknown.play();
    ASSERT_TRUE(runLoopUntil([&] { return played.size() == 2; }));
    WQNotificationSound lost("Lost", "UserSelectedSoundFileName", folder / "deleted.wav", true);
    lost.play();
    ASSERT_TRUE(runLoopUntil([&] { return played.size() == 3; }));
    EXPECT_EQ(played, (std::vector<std::string>{"bell.oga", "defaultSound.wav", "defaultSound.wav"}));
}
