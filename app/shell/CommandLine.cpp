/*
 * Reads the argument vector in one pass in the constructor, which fills every field: the request,
 * the account, the unknown options and the words to hand on. The accessors only read that state
 * afterwards. The static helpText builds its option list from the launchArguments table.
 * unknownOptionsText uses unknown_ and accountWithoutValue_ to word each complaint.
 */
#include "app/shell/CommandLine.h"

#include <algorithm>
#include <filesystem>

#include "platform/foundation/Localized.h"
#include "platform/foundation/Translation.h"

namespace parlivo {
namespace {

// Matched whole, so "-hx" is not help: it falls through to the unknown-option check.
bool isHelp(std::string_view argument) {
    return argument == "--help" || argument == "-h" || argument == "-?" || argument == "--help-all";
}

// Exact match against the table, so a launch argument with something attached, such as "-de=1",
// counts as unknown.
bool isLaunchArgument(std::string_view argument) {
    return std::any_of(CommandLine::launchArguments.begin(), CommandLine::launchArguments.end(),
                       [&](const auto& known) { return known.name == argument; });
}

}  // namespace

CommandLine::CommandLine(const std::vector<std::string>& arguments) {
    // Messages use only the file name of argv[0]; with no argv[0], or an empty one, program_ keeps
    // its default.
    if (!arguments.empty() && !arguments.front().empty())
        program_ = std::filesystem::path(arguments.front()).filename().string();
    // The first openable entry is the program's path, so GApplication always gets a first element;
    // the default name stands in when argv[0] is missing or empty.
    openable_.push_back(arguments.empty() || arguments.front().empty() ? program_ : arguments.front());
    bool help = false, version = false;
    constexpr std::string_view accountOption = "--account";
    // Starts at 1 to skip the program's path.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (isHelp(argument)) help = true;
        else if (argument == "--version") version = true;
        else if (argument == accountOption) {
            // The next word is the account's, whatever it looks like: a name may start with "-".
            if (i + 1 < arguments.size()) account_ = arguments[++i];
            else accountWithoutValue_ = true;
        } else if (argument.starts_with(std::string(accountOption) + "=")) {
            // "--account=Work" gives "Work"; "--account=" gives an empty string, which the check
            // below turns into a usage error.
            account_ = argument.substr(accountOption.size() + 1);
        } else if (argument.starts_with('-') && !isLaunchArgument(argument)) unknown_.push_back(argument);
        else if (!argument.empty() && !argument.starts_with('-')) openable_.push_back(argument);
    }
    // An empty value counts as none, and since the last "--account" wins, "--account A --account="
    // ends as an error.
    if (account_ && account_->empty()) {
        account_.reset();
        accountWithoutValue_ = true;
    }
    // Added once, after the loop, so a bare "--account" given twice is reported once.
    if (accountWithoutValue_) unknown_.emplace_back(accountOption);
    // Help beats the version, which beats unknown options.
    if (help) request_ = Request::help;
    else if (version) request_ = Request::version;
    else if (!unknown_.empty()) request_ = Request::unknownOptions;
}

std::string CommandLine::helpText(std::string_view applicationName) {
    // Each sentence is one message, so translators see it whole; the option names stay as they are.
    std::string text = _("Usage:");
    text += "\n  parlivo-for-whatsapp ";
    text += _("[OPTION…] [URL…]");
    text += "\n\n";
    text += platform::localizedFormat(
        _("%@: a desktop host for the WhatsApp web client. A second start brings up the running\n"
          "copy; share URLs (net.vantreo.mac.whatsapp.share:…) are handed to it."),
        {applicationName});
    text += "\n\n";
    text += _("Options:");
    text += '\n';
    // Descriptions start 20 columns after the indent: "--account NAME" (14 characters) gets 6
    // spaces, and a name of 20 or more gets a single one.
    constexpr size_t kColumn = 20;
    const auto line = [&](std::string_view name, const char* description) {
        text += "  ";
        text.append(name);
        text.append(name.size() < kColumn ? kColumn - name.size() : 1, ' ');
        text += _(description);
        text += '\n';
    };
    line("-h, --help", N_("Show this help and exit"));
    line("--version", N_("Show the program's version and exit"));
    line("--account NAME", N_("Show this account (its name or its id); a running copy shows it too"));
    text += '\n';
    text += _("Launch arguments:");
    text += '\n';
    for (const auto& [name, description] : launchArguments) {
        if (description.empty()) continue;
        // The string_view is copied to get a NUL-terminated message id for _().
        line(name, std::string(description).c_str());
    }
    return text;
}

// One line per unknown option, with its own wording for a bare "--account", then the hint line.
std::string CommandLine::unknownOptionsText() const {
    std::string text;
    for (const auto& option : unknown_) {
        if (option == "--account" && accountWithoutValue_) {
            text += platform::localizedFormat(_("%@: \"--account\" needs the name or the id of an account"), {program_}) +
                    "\n";
            continue;
        }
        text += platform::localizedFormat(_("%1$@: unknown option \"%2$@\""), {program_, option}) + "\n";
    }
    text += platform::localizedFormat(_("Run \"%@ --help\" to see the options and launch arguments."), {program_});
    text += "\n";
    return text;
}

}  // namespace parlivo
