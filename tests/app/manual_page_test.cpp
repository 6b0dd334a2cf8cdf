// The manual page (app/resources/parlivo-for-whatsapp.1) describes every option and launch
// argument that the program's --help lists, each as a paragraph of its own, so an option added to
// the program comes with its description there.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/shell/CommandLine.h"

namespace {

// The options a tagged paragraph (.TP) of the page names: roff's "\-" is a plain "-".
std::set<std::string> manualPageOptions() {
    std::ifstream in(PARLIVO_SOURCE_DIR "/app/resources/parlivo-for-whatsapp.1");
    EXPECT_TRUE(in);
    std::set<std::string> options;
    bool tag = false;
    for (std::string line; std::getline(in, line);) {
        if (line == ".TP") {
            tag = true;
            continue;
        }
        if (!tag) continue;
        tag = false;
        for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
        const std::regex option(R"((^|[ "])(--?[A-Za-z?][A-Za-z0-9-]*))");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), option); it != std::sregex_iterator(); ++it)
            options.insert((*it)[2]);
    }
    return options;
}

// The options the help lists: "  -h, --help          Show this help and exit".
std::set<std::string> helpOptions() {
    std::set<std::string> options;
    std::istringstream help(parlivo::CommandLine::helpText("Parlivo for WhatsApp"));
    const std::regex entry(R"(^  (-[^ ]+(?:, -[^ ]+)*)  )");
    std::smatch match;
    for (std::string line; std::getline(help, line);) {
        if (!std::regex_search(line, match, entry)) continue;
        std::istringstream names(match[1].str());
        for (std::string name; std::getline(names, name, ',');) options.insert(name.substr(name.find('-')));
    }
    return options;
}

}  // namespace

TEST(ManualPage, DescribesEveryOptionTheHelpLists) {
    const auto documented = manualPageOptions();
    const auto listed = helpOptions();
    ASSERT_GE(listed.size(), parlivo::CommandLine::launchArguments.size() + 2) << "the help's options were not read";
    for (const auto& option : listed) EXPECT_TRUE(documented.contains(option)) << option << " is not in the manual page";
    for (const auto& argument : parlivo::CommandLine::launchArguments)
        EXPECT_TRUE(documented.contains(std::string(argument.name))) << argument.name << " is not in the manual page";
}
