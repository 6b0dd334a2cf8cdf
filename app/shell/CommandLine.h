#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Translation.h"

namespace parlivo {

// What the command line asks for, read before GTK or GApplication sees it: an answer (help,
// the version), a start, or nothing but a usage error. The program's own launch arguments are
// whole single-dash words; everything that does not start with "-" is a URL or file to open.
class CommandLine {
public:
    enum class Request { start, help, version, unknownOptions };

    struct LaunchArgument {
        std::string_view name;
        std::string_view description;  // empty: accepted, but not listed by the help
    };
    // Every launch argument the program understands, in the order the help lists them. "-beta"
    // asks an updater for beta versions; Linux has no such updater (the package manager updates
    // the program), so it is accepted and does nothing anyone would look up in the help.
    static constexpr std::array<LaunchArgument, 5> launchArguments{{
        {"-de", N_("Write the debug log to standard output")},
        {"-beta", ""},
        {"-alternate", N_("Fetch the alternate remote configuration")},
        {"-server2", N_("Fetch the remote configuration from the second server")},
        {"-launchedAtLogin", N_("Started by the login item: a copy that already runs is left as it is")},
    }};

    // `arguments` as main() got them, the program's path first.
    explicit CommandLine(const std::vector<std::string>& arguments);

    // Help or the version anywhere on the line wins, so "--help" always answers; otherwise an
    // option that is none of ours stops the start.
    Request request() const { return request_; }
    const std::vector<std::string>& unknownOptions() const { return unknown_; }
    // "--account NAME" or "--account=NAME": the account to show, by its name or its id (the last
    // one given counts). Without a value it is a usage error.
    const std::optional<std::string>& account() const { return account_; }
    // What GApplication is handed: the program's path, then every URL or file to open (no
    // option, and no option's value).
    const std::vector<std::string>& openableArguments() const { return openable_; }

    static std::string helpText(std::string_view applicationName);
    // What standard error says for the unknown options.
    std::string unknownOptionsText() const;

private:
    Request request_ = Request::start;
    std::string program_ = "parlivo-for-whatsapp";
    std::vector<std::string> unknown_;
    std::optional<std::string> account_;
    std::vector<std::string> openable_;
    bool accountWithoutValue_ = false;
};

}  // namespace parlivo
