// The command line as the program reads it before GTK: what it asks for, the account to show,
// and what GApplication is handed to open.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shell/CommandLine.h"

using parlivo::CommandLine;
using Request = CommandLine::Request;

TEST(CommandLine, TheAccountToShowAndTheURLsToOpenAreToldApart) {
    struct Case {
        std::vector<std::string> arguments;
        Request request;
        std::optional<std::string> account;
        std::vector<std::string> openable;
    };
    const std::string program = "/usr/bin/parlivo-for-whatsapp";
    const std::string link = "whatsapp://send?phone=491701234567";
    const std::vector<Case> cases = {
        {{program}, Request::start, std::nullopt, {program}},
        {{program, "-de", link}, Request::start, std::nullopt, {program, link}},
        // The account's name is never a URL to open, whatever it looks like.
        {{program, "--account", "Work", link}, Request::start, "Work", {program, link}},
        {{program, "--account", "-de"}, Request::start, "-de", {program}},
        {{program, "--account=Büro Nord"}, Request::start, "Büro Nord", {program}},
        {{program, "--account", "a", "--account", "b"}, Request::start, "b", {program}},
        // Without a value: a usage error, not a start with the next word taken for a URL.
        {{program, "--account"}, Request::unknownOptions, std::nullopt, {program}},
        {{program, "--account="}, Request::unknownOptions, std::nullopt, {program}},
        {{program, "--account", "Work", "--help"}, Request::help, "Work", {program}},
        {{program, "--accounts", "Work"}, Request::unknownOptions, std::nullopt, {program, "Work"}},
    };
    for (const auto& [arguments, request, account, openable] : cases) {
        std::string line;
        for (const auto& argument : arguments) line += argument + " ";
        SCOPED_TRACE(line);
        const CommandLine read(arguments);
        EXPECT_EQ(read.request(), request);
        EXPECT_EQ(read.account(), account);
        EXPECT_EQ(read.openableArguments(), openable);
    }
    const CommandLine missing({program, "--account"});
    EXPECT_NE(missing.unknownOptionsText().find("--account"), std::string::npos);
    EXPECT_EQ(missing.unknownOptionsText().find("unknown option"), std::string::npos) << "it is ours, it wants a value";
}
