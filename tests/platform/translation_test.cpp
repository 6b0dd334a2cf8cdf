// The program's texts in the user's language: the catalogs the build compiled (build/share/locale)
// answer texts and plural forms by each language's rule, and a catalog that is damaged or not a
// catalog at all is refused (glibc would read past its end): the program stays English.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/foundation/Translation.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

const fs::path kBuiltCatalogs = PARLIVO_BUILD_DIR "/share/locale";

// The tests run in C.UTF-8 (tests/isolated), where glibc takes the language from LANGUAGE.
class Translation : public ::testing::Test {
protected:
    void use(const std::string& language, const fs::path& folder) {
        setenv("LANGUAGE", language.c_str(), 1);
        platform::startTranslations(folder);
    }
    void TearDown() override {
        unsetenv("LANGUAGE");
        platform::startTranslations(kBuiltCatalogs);
    }

    static std::string bytesOf(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(Translation, TextsAndPluralFormsComeFromTheUsersLanguage) {
    ASSERT_TRUE(fs::exists(kBuiltCatalogs / "ar" / "LC_MESSAGES" / "parlivo-for-whatsapp.mo"));
    use("de", kBuiltCatalogs);
    EXPECT_STREQ(_("Quit"), "Beenden");
    EXPECT_EQ(platform::translatedPlural("%@ second", "%@ seconds", 1), "%@ Sekunde");
    EXPECT_EQ(platform::translatedPlural("%@ second", "%@ seconds", 5), "%@ Sekunden");
    EXPECT_STREQ(_("A text no catalog has"), "A text no catalog has");
    EXPECT_STREQ(_(""), "") << "the empty text is not the catalog's header";

    // Arabic has six forms: zero, one, two, three to ten, eleven to ninety-nine, and the rest.
    use("ar", kBuiltCatalogs);
    const std::pair<unsigned long, const char*> arabic[] = {
        {0, "%@ ثانية"}, {1, "%@ ثانية"}, {2, "%@ ثانيتان"}, {3, "%@ ثوانٍ"}, {10, "%@ ثوانٍ"},
        {11, "%@ ثانية"}, {99, "%@ ثانية"}, {103, "%@ ثوانٍ"}};
    for (const auto& [count, form] : arabic)
        EXPECT_EQ(platform::translatedPlural("%@ second", "%@ seconds", count), form) << count;

    // French counts 0 and 1 as one.
    use("fr", kBuiltCatalogs);
    EXPECT_EQ(platform::translatedPlural("%@ minute", "%@ minutes", 0), "%@ minute");
    EXPECT_EQ(platform::translatedPlural("%@ minute", "%@ minutes", 2), "%@ minutes");

    // A language without a catalog stays English, in English's plural rule.
    use("ja", kBuiltCatalogs);
    EXPECT_STREQ(_("Quit"), "Quit");
    EXPECT_EQ(platform::translatedPlural("%@ second", "%@ seconds", 1), "%@ second");
    EXPECT_EQ(platform::translatedPlural("%@ second", "%@ seconds", 0), "%@ seconds");
}

TEST_F(Translation, ADamagedCatalogLeavesTheProgramInEnglish) {
    const std::string good = bytesOf(kBuiltCatalogs / "de" / "LC_MESSAGES" / "parlivo-for-whatsapp.mo");
    ASSERT_GT(good.size(), 1000u);
    std::string swappedOffsets = good;
    // The offset of the table of translations points far past the end.
    swappedOffsets.replace(16, 4, std::string("\xF0\xFF\xFF\x7F", 4));
    std::string hugeCount = good;
    hugeCount.replace(8, 4, std::string("\xFF\xFF\xFF\x0F", 4));  // number of strings
    const std::pair<const char*, std::string> damaged[] = {
        {"empty", ""},
        {"not a catalog", "this is not a message catalog at all, just some text\n"},
        {"the magic number alone", good.substr(0, 4)},
        {"cut in the middle", good.substr(0, good.size() / 2)},
        {"offsets past the end", swappedOffsets},
        {"too many strings", hugeCount},
    };
    const fs::path base = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "damaged-catalogs";
    int index = 0;
    // The same catalog, whole, in a folder of its own, is read: the refusals are the damage's.
    fs::create_directories(base / "whole" / "de" / "LC_MESSAGES");
    testsupport::writeFile(base / "whole" / "de" / "LC_MESSAGES" / "parlivo-for-whatsapp.mo", good);
    use("de", base / "whole");
    EXPECT_STREQ(_("Quit"), "Beenden");
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        // A folder of its own for each, so no catalog read before is reused.
        const fs::path folder = base / std::to_string(index++);
        fs::create_directories(folder / "de" / "LC_MESSAGES");
        testsupport::writeFile(folder / "de" / "LC_MESSAGES" / "parlivo-for-whatsapp.mo", bytes);
        use("de", folder);
        EXPECT_STREQ(_("Quit"), "Quit");
        EXPECT_EQ(platform::translatedPlural("%@ second", "%@ seconds", 3), "%@ seconds");
        EXPECT_STREQ(_(""), "");
    }
    fs::remove_all(base);
}

}  // namespace
