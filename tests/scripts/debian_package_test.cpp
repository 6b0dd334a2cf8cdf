// The Debian package agrees with the project. debian/changelog's newest entry is the project's
// version (project() in CMakeLists.txt), and debian/control's Build-Depends and Depends are the
// "[build]" and "[run]" sections of scripts/debian-packages.txt, from which scripts/install-deps
// sets a machine up: a package the build or the program comes to need is added in one place, and
// the other is held to it here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << file;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// The fields of each paragraph of a Debian control file, continuation lines joined.
std::vector<std::map<std::string, std::string>> controlParagraphs(const std::string& text) {
    std::vector<std::map<std::string, std::string>> paragraphs(1);
    std::string field;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with('#')) continue;
        if (trimmed(line).empty()) {
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
            continue;
        }
        if (line.starts_with(' ') || line.starts_with('\t')) {
            paragraphs.back()[field] += "\n" + line;
        } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            field = line.substr(0, colon);
            paragraphs.back()[field] = line.substr(colon + 1);
        }
    }
    if (paragraphs.back().empty()) paragraphs.pop_back();
    return paragraphs;
}

// The package names of a relationship field: versions, architectures and build profiles left
// out, each alternative counted, substitution variables ("${shlibs:Depends}") skipped.
std::set<std::string> relationNames(const std::string& field) {
    std::set<std::string> names;
    const std::regex name(R"(^\s*([a-z0-9][a-z0-9+.-]+))");
    std::smatch match;
    std::istringstream relations(field);
    for (std::string relation; std::getline(relations, relation, ',');) {
        std::istringstream alternatives(relation);
        for (std::string alternative; std::getline(alternatives, alternative, '|');) {
            if (trimmed(alternative).empty() || trimmed(alternative).starts_with("${")) continue;
            if (std::regex_search(alternative, match, name)) names.insert(match[1]);
            else ADD_FAILURE() << "not a relation: \"" << alternative << "\"";
        }
    }
    return names;
}

}  // namespace

TEST(DebianPackage, ChangelogNamesTheProjectsVersion) {
    const std::string changelog = contents(PARLIVO_SOURCE_DIR "/debian/changelog");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(changelog, match, std::regex(R"(^([a-z0-9.+-]+) \(([^)]+)\) [a-z-]+; urgency=)")))
        << changelog.substr(0, 200);
    EXPECT_EQ(match[1], "parlivo-for-whatsapp");
    // A native package's version is the project's; a later Debian revision ("-1") may follow it.
    const std::string version = match[2];
    EXPECT_TRUE(version == PARLIVO_PROJECT_VERSION || version.starts_with(PARLIVO_PROJECT_VERSION "-"))
        << "debian/changelog's newest entry is " << version << ", the project is " PARLIVO_PROJECT_VERSION
        << ": a new version comes with its changelog entry";
}

TEST(DebianPackage, ControlRelationsAreTheProjectsPackageList) {
    // The list's sections, each line checked as install-deps will hand it to apt.
    std::map<std::string, std::set<std::string>> sections;
    std::string section;
    std::istringstream list(contents(PARLIVO_SOURCE_DIR "/scripts/debian-packages.txt"));
    const std::regex packageName(R"([a-z0-9][a-z0-9+.-]+)");
    for (std::string line; std::getline(list, line);) {
        line = trimmed(line);
        if (line.empty() || line.starts_with('#')) continue;
        if (line.starts_with('[')) {
            section = line;
            EXPECT_TRUE(section == "[build]" || section == "[run]" || section == "[development]") << "unknown section " << line;
            continue;
        }
        EXPECT_FALSE(section.empty()) << line << " stands in no section";
        EXPECT_TRUE(std::regex_match(line, packageName)) << "not one package name: \"" << line << "\"";
        sections[section].insert(line);
    }

    const auto paragraphs = controlParagraphs(contents(PARLIVO_SOURCE_DIR "/debian/control"));
    ASSERT_EQ(paragraphs.size(), 2u) << "the source and one binary package";
    std::set<std::string> buildDepends = relationNames(paragraphs[0].at("Build-Depends"));
    // The compatibility level's virtual package is debhelper's.
    ASSERT_EQ(buildDepends.erase("debhelper-compat"), 1u);
    buildDepends.insert("debhelper");
    EXPECT_EQ(buildDepends, sections["[build]"]);

    EXPECT_EQ(trimmed(paragraphs[1].at("Package")), "parlivo-for-whatsapp");
    const std::string depends = paragraphs[1].at("Depends");
    for (const char* generated : {"${shlibs:Depends}", "${misc:Depends}"})
        EXPECT_NE(depends.find(generated), std::string::npos) << generated;
    EXPECT_EQ(relationNames(depends), sections["[run]"]);
}
