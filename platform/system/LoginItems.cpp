#include "platform/system/LoginItems.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>
#include <system_error>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessInfo.h"

namespace fs = std::filesystem;

namespace platform {
namespace {


bool isPlainName(const std::string& identifier) {
    if (identifier.empty() || identifier == "." || identifier == "..") return false;
    for (unsigned char c : identifier)
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    return true;
}

// Escapes a value of type string (Desktop Entry Specification, "Possible value types").
std::string escapeStringValue(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// Reads a value of type string back: the reverse of escapeStringValue, and of \s, \n and \r.
std::string unescapeStringValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: out += value[i]; break;
        }
    }
    return out;
}

// An autostart entry is a few hundred bytes; anything much larger is not ours to rewrite.
constexpr std::uintmax_t kEntryMaxBytes = 64 * 1024;

std::string entryContents(const std::string& exec) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Parlivo for WhatsApp (login item)\n"
           "Exec=" + exec + "\n"
           "Icon=" + std::string(LoginItems::kIconName) + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// The program a login item may name: an absolute path to an executable file that a desktop entry
// can hold. Why not, when it may not.
std::optional<std::string> unusableProgram(const fs::path& executable) {
    std::error_code ec;
    if (executable.empty() || !executable.is_absolute() || !fs::is_regular_file(executable, ec) ||
        g_access(executable.c_str(), X_OK) != 0)
        return "LoginItems: login-item program not found: " + executable.string();
    if (LoginItems::execValue(executable).empty()) return std::string("LoginItems: login-item path cannot be written to a desktop entry");
    return std::nullopt;
}

// The key of a desktop entry's line ("Exec" of "Exec = ..."), empty for comments, groups and
// blank lines.
std::string_view keyOf(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || line.empty() || line.front() == '#' || line.front() == '[') return {};
    std::string_view key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    return key;
}

bool writeEntry(const fs::path& path, const std::string& contents) {
    const auto written = FileManager::writeAtomically(path, contents, 0644);
    if (!written)
        systemLog("LoginItems: cannot write " + path.string() + ": " + written.error().message, LogLevel::warning);
    return written.has_value();
}

}  // namespace

fs::path LoginItems::entryPath(const std::string& identifier) {
    if (!isPlainName(identifier)) return {};
    return FileManager::configDirectory() / "autostart" / (identifier + ".desktop");
}

fs::path LoginItems::bundledLoginItemExecutable() {
    const fs::path executable = ProcessInfo::executablePath();
    if (executable.empty()) return {};
    return (executable.parent_path() / ".." / "libexec" / "parlivo-for-whatsapp" / "LaunchHelper").lexically_normal();
}

std::string LoginItems::execValue(const fs::path& executable) {
    const std::string path = executable.string();
    if (path.find_first_of("\n\r") != std::string::npos) return {};
    // Quote the whole argument; inside quotes ", `, $ and \ take a backslash, and % is doubled
    // so it is not read as a field code. The result is then escaped once more as a string value.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeStringValue(quoted);
}

bool LoginItems::setEnabled(const std::string& identifier, bool enabled) {
    return setEnabled(identifier, bundledLoginItemExecutable(), enabled);
}

bool LoginItems::setEnabled(const std::string& identifier, const fs::path& executable, bool enabled) {
    const fs::path entry = entryPath(identifier);
    if (entry.empty()) {
        systemLog("LoginItems: not a usable login-item identifier", LogLevel::warning);
        return false;
    }
    std::error_code ec;
    if (!enabled) {
        fs::remove(entry, ec);  // an absent entry is the state we want
        if (ec) systemLog("LoginItems: cannot remove " + entry.string() + ": " + ec.message(), LogLevel::warning);
        return !ec;
    }

    // Like the system's login-item registration, enabling fails when the program is not there.
    if (auto why = unusableProgram(executable)) {
        systemLog(*why, LogLevel::warning);
        return false;
    }
    fs::create_directories(entry.parent_path(), ec);
    if (ec) {
        systemLog("LoginItems: cannot create " + entry.parent_path().string() + ": " + ec.message(), LogLevel::warning);
        return false;
    }
    return writeEntry(entry, entryContents(execValue(executable)));
}

fs::path LoginItems::programOfExecValue(std::string_view value) {
    // The string escapes first, then the quoting of the first argument.
    const std::string command = unescapeStringValue(value);
    std::size_t i = command.find_first_not_of(" \t");
    if (i == std::string::npos) return {};
    std::string program;
    if (command[i] == '"') {
        bool closed = false;
        for (++i; i < command.size(); ++i) {
            if (command[i] == '\\' && i + 1 < command.size()) {
                program += command[++i];
            } else if (command[i] == '"') {
                closed = true;
                break;
            } else {
                program += command[i];
            }
        }
        if (!closed) return {};
    } else {
        program = command.substr(i, command.find_first_of(" \t", i) - i);
    }
    // "%%" is a percent sign (the only field code a program's path may hold).
    std::string expanded;
    for (std::size_t k = 0; k < program.size(); ++k) {
        if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%') ++k;
        expanded += program[k];
    }
    return expanded;
}

bool LoginItems::refresh(const std::string& identifier) {
    return refresh(identifier, bundledLoginItemExecutable());
}

bool LoginItems::refresh(const std::string& identifier, const fs::path& executable) {
    const fs::path entry = entryPath(identifier);
    if (entry.empty()) return false;
    // The entry is the user's file as much as ours: read through the bounded reader, never
    // through a link.
    auto contents = FileManager::contentsAtPath(entry, kEntryMaxBytes, FileManager::Links::refuse);
    if (!contents) {
        if (contents.error().code != FileErrorCode::missing)
            systemLog("LoginItems: the autostart entry is left as it is: " + contents.error().message, LogLevel::warning);
        return false;
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= contents->size();) {
        const std::size_t end = std::min(contents->find('\n', start), contents->size());
        lines.push_back(contents->substr(start, end - start));
        start = end + 1;
    }
    // Where in the [Desktop Entry] group its Exec= and Icon= lines are.
    std::optional<std::size_t> execLine;
    bool hasIcon = false, inMainGroup = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const std::string_view key = keyOf(line);
        if (key == "Exec" && !execLine) execLine = i;
        if (key == "Icon") hasIcon = true;
    }
    if (execLine) {
        const std::string_view line = lines[*execLine];
        const fs::path named = programOfExecValue(line.substr(line.find('=') + 1));
        if (!named.empty() && named.lexically_normal() == executable.lexically_normal()) return true;
    }
    if (auto why = unusableProgram(executable)) {
        systemLog(*why, LogLevel::warning);
        return false;
    }
    std::string refreshed;
    if (execLine) {
        lines[*execLine] = "Exec=" + execValue(executable);
        if (!hasIcon) lines.insert(lines.begin() + std::ptrdiff_t(*execLine) + 1, "Icon=" + std::string(kIconName));
        for (std::size_t i = 0; i < lines.size(); ++i) refreshed += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    } else {
        // Nothing a desktop could run: the entry as we write it.
        refreshed = entryContents(execValue(executable));
    }
    systemLog("LoginItems: the autostart entry named another program; it names " + executable.string() + " now");
    return writeEntry(entry, refreshed);
}

bool LoginItems::isEnabled(const std::string& identifier) {
    const fs::path entry = entryPath(identifier);
    std::error_code ec;
    return !entry.empty() && fs::is_regular_file(entry, ec);
}

}  // namespace platform
