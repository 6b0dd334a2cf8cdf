/*
 * Runs the end-to-end harness. StandinServer starts `parlivo-config serve` as a child process,
 * after packing a variant configuration when values are given. It waits for the port the server
 * prints, then files every later output line as a PageRecord and every error-flagged line in the
 * log, waking a condition variable that the waitFor family sleeps on. Commands go to the page as
 * JSON lines and are numbered as they are written, and waitForCommand finds the page's record that
 * carries that number. HostedProgram starts and stops the program under test, and ProgramHome
 * gives it private XDG folders and reads back its settings and the URLs it opened. The process
 * functions read /proc.
 */
#include "tests/support/standin/Standin.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/standin/Json.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/RunLoop.h"

namespace fs = std::filesystem;

namespace testsupport {

// Any existing content is truncated. If the file cannot be opened, the stream's failure state
// carries through, so the flush result is false.
bool writeText(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    return bool(out.flush());
}

namespace {

using platform::PropertyList;

std::optional<PropertyList> readPropertyList(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto list = PropertyList::parse(bytes);
    // A file whose bytes do not parse, or whose root is not a dictionary, gives nullopt.
    if (!list || !list->isDictionary()) return std::nullopt;
    return std::move(*list);
}

// A configuration's manifest (the stand-in's by default) with `values` put in and its file paths
// made absolute, packed.
std::optional<fs::path> packVariant(const std::map<std::string, PropertyList>& values, fs::path configDirectory,
                                    const fs::path& directory, std::string* error) {
    if (configDirectory.empty()) configDirectory = fs::path(PARLIVO_FIXTURES_DIR) / "standin" / "config";
    auto manifest = readPropertyList(configDirectory / "manifest.plist");
    if (!manifest) {
        *error = "cannot read the manifest of " + configDirectory.string();
        return std::nullopt;
    }
    PropertyList manifestValues = (*manifest)["Values"];
    // Keys in `values` replace the manifest's keys of the same name. All other values stay as they
    // are.
    for (const auto& [key, value] : values) manifestValues.set(key, value);
    manifest->set("Values", manifestValues);
    PropertyList files = (*manifest)["Files"];
    // Joins a relative string path onto the configuration folder: "page.js" becomes
    // configDirectory/page.js. Values that are not strings are left unchanged.
    const auto absolute = [&](PropertyList& value) {
        if (const std::string* path = value.asString()) value = PropertyList((configDirectory / *path).string());
    };
    // Each Files entry is either one path string or an array of path strings, and both forms are
    // made absolute.
    for (auto& [key, value] : *files.asDictionary()) {
        absolute(value);
        if (auto* paths = value.asArray())
            for (auto& path : *paths) absolute(path);
    }
    manifest->set("Files", files);
    if (const std::string* patches = (*manifest)["Patches"].asString())
        manifest->set("Patches", (configDirectory / *patches).string());
    const fs::path manifestPath = directory / "manifest.plist", payload = directory / "standin.payload";
    if (!writeText(manifestPath, manifest->toXml())) {
        *error = "cannot write " + manifestPath.string();
        return std::nullopt;
    }
    // Packing may take up to 120 seconds. A timeout or a nonzero exit status reports the tool's
    // output as the error.
    ChildProcess pack({{PARLIVO_BIN_DIR "/parlivo-config", "pack", manifestPath.string(), "-o", payload.string()}, {}, {}, {}});
    if (!pack.waitForExit(120) || pack.exitStatus() != 0) {
        *error = "parlivo-config pack failed: " + pack.output();
        return std::nullopt;
    }
    return payload;
}

// An empty `name` matches every record of the given type.
bool isRecord(const PageRecord& record, std::string_view type, std::string_view name) {
    return record.type == type && (name.empty() || record.name == name);
}

}  // namespace

fs::path makeTemporaryDirectory(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in place.
    std::string pattern = (fs::path(base && *base ? base : "/tmp") / (std::string(prefix) + ".XXXXXX")).string();
    // Failure gives an empty path, which the destructors here check for before removing anything.
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

// --- StandinServer -----------------------------------------------------------------------

StandinServer::StandinServer() : StandinServer(Options{}) {}

StandinServer::StandinServer(Options options) : options_(std::move(options)) {
    // The work directory is created first, so packVariant has a place to write and the destructor
    // removes whatever it wrote.
    workDirectory_ = makeTemporaryDirectory("standin-server");
    fs::path payload = options_.payload.empty() ? fs::path(PARLIVO_BUILD_DIR "/config/standin.payload") : options_.payload;
    if (!options_.values.empty()) {
        auto packed = packVariant(options_.values, options_.configDirectory, workDirectory_, &error_);
        // On a packing failure no process is started. ok() stays false because port_ is 0, and the
        // command methods return 0.
        if (!packed) return;
        payload = *packed;
    }
    const fs::path pages =
        options_.pageDirectory.empty() ? fs::path(PARLIVO_FIXTURES_DIR) / "standin" / "page" : options_.pageDirectory;
    std::vector<std::string> argv{PARLIVO_BIN_DIR "/parlivo-config", "serve", "--payload", payload.string(),
                                  "--static", pages.string(), "--page-channel"};
    if (!options_.answers.empty()) {
        std::string answers;
        // Answers are joined with commas: {"a", "b"} becomes "a,b".
        for (const auto& answer : options_.answers) answers += (answers.empty() ? "" : ",") + answer;
        argv.insert(argv.end(), {"--answers", answers});
    }
    process_ = std::make_unique<ChildProcess>(
        ChildProcess::Options{argv, {}, {}, [this](std::string_view line, bool error) { onLine(line, error); }});
    std::unique_lock lock(mutex_);
    // Waits up to 60 seconds until a port has been read or the server is no longer running.
    changed_.wait_until(lock, deadlineAfter(60), [&] { return port_ != 0 || !process_->running(); });
    // This covers both a timeout and an early exit. The lock is released first, because
    // process_->output() does not need it.
    if (port_ <= 0) {
        lock.unlock();
        error_ = "parlivo-config serve did not start: " + process_->output();
    }
}

StandinServer::~StandinServer() {
    // The server gets 5 seconds to stop before its work directory, and any packed payload in it,
    // is removed. Removal errors are ignored.
    if (process_) process_->stop(5);
    std::error_code ignored;
    if (!workDirectory_.empty()) fs::remove_all(workDirectory_, ignored);
}

void StandinServer::onLine(std::string_view line, bool error) {
    std::lock_guard lock(mutex_);
    if (error) {
        // Error-flagged lines are the server's request log. A line starting with the configuration
        // POST path counts as one configuration request.
        if (line.find("POST /ParlivoForWhatsApp/") == 0) ++configurationRequests_;
        log_.emplace_back(line);
    } else if (port_ == 0 && !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
        port_ = std::atoi(std::string(line).c_str());
    } else {
        PageRecord record;
        // `index` equals the record's position in records_, so a value from mark() can be passed
        // as `from` to the waits.
        record.index = records_.size();
        record.json = std::string(line);
        std::string parseError;
        auto value = parseJSON(line, &parseError);
        if (!value) {
            // A line that is not JSON is still stored, with its raw text, so later indices keep
            // their positions.
            record.type = "unreadable";
        } else {
            record.value = std::move(*value);
            // Missing fields give seq 0 and an empty type or name.
            record.seq = record.value["seq"].asInt().value_or(0);
            record.type = record.value["type"].stringOr();
            record.name = record.value["name"].stringOr();
        }
        records_.push_back(std::move(record));
    }
    // Every line wakes every waiter, and each waiter rechecks only the records it has not yet
    // seen.
    changed_.notify_all();
}

std::string StandinServer::origin() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

std::string StandinServer::pageURL(std::string_view query) const {
    // "/": the server answers it with index.html, and the program's policy follows it (a path with
    // an extension would be a file download).
    std::string url = origin() + "/";
    // The query is appended as given, with no encoding.
    if (!query.empty()) url += "?" + std::string(query);
    return url;
}

int64_t StandinServer::post(std::string_view handler, const PropertyList& body) {
    if (!process_) return 0;
    PropertyList command = PropertyList::dictionary();
    command.set("post", std::string(handler));
    command.set("body", body);
    // Holding the lock across the write and the increment gives the first command number 1, the
    // second 2, and so on. The page echoes the number in the record's "command" field. No process
    // gives 0.
    std::lock_guard lock(sendMutex_);
    process_->writeLine(toJSON(command));
    return ++commandsSent_;
}

int64_t StandinServer::eval(std::string_view script) {
    if (!process_) return 0;
    std::lock_guard lock(sendMutex_);
    // The script is escaped by jsonString, so quotes and newlines in it cannot break the command
    // line.
    process_->writeLine("{\"eval\":" + jsonString(script) + "}");
    return ++commandsSent_;
}

int64_t StandinServer::release(std::string_view tag) {
    if (!process_) return 0;
    std::lock_guard lock(sendMutex_);
    process_->writeLine("{\"release\":" + jsonString(tag) + "}");
    return ++commandsSent_;
}

std::optional<PageRecord> StandinServer::waitForCommand(int64_t command, double timeoutSeconds) {
    return waitFor(
        [command](const PageRecord& record) {
            // asInt() is empty when the field is missing, and an empty optional never equals
            // `command`.
            return (record.type == "posted" || record.type == "evaluated" || record.type == "error") &&
                   record["command"].asInt() == command;
        },
        timeoutSeconds);
}

std::vector<PageRecord> StandinServer::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

size_t StandinServer::mark() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

// The lock is held while records are checked and released while the wait sleeps. The match is
// returned as a copy.
std::optional<PageRecord> StandinServer::waitFor(const RecordMatcher& matcher, double timeoutSeconds, size_t from) {
    std::unique_lock lock(mutex_);
    return waitForRecord(lock, changed_, records_, matcher, timeoutSeconds, from);
}

std::optional<PageRecord> StandinServer::waitForCall(std::string_view name, double timeoutSeconds, size_t from) {
    return waitFor([name](const PageRecord& record) { return isRecord(record, "call", name); }, timeoutSeconds, from);
}

std::optional<PageRecord> StandinServer::waitForEvent(std::string_view event, double timeoutSeconds, size_t from) {
    return waitFor(
        [event](const PageRecord& record) {
            // A start-up event is a "posted" record on the eventHandler whose body is the event's
            // name.
            return record.type == "posted" && record["handler"].stringOr() == "eventHandler" &&
                   record["body"].stringOr() == event;
        },
        timeoutSeconds, from);
}

std::optional<PageRecord> StandinServer::waitForReady(double timeoutSeconds, size_t from) {
    return waitFor([](const PageRecord& record) { return record.type == "ready"; }, timeoutSeconds, from);
}

std::vector<PageRecord> StandinServer::calls(std::string_view name, size_t from) const {
    std::lock_guard lock(mutex_);
    std::vector<PageRecord> result;
    // A `from` at or past the end gives an empty result.
    for (size_t i = from; i < records_.size(); ++i)
        if (isRecord(records_[i], "call", name)) result.push_back(records_[i]);
    return result;
}

int StandinServer::configurationRequests() const {
    std::lock_guard lock(mutex_);
    return configurationRequests_;
}

std::string StandinServer::log() const {
    std::lock_guard lock(mutex_);
    std::string text;
    // Each log line is followed by a newline.
    for (const auto& line : log_) text += line + "\n";
    return text;
}

// --- HostedProgram -----------------------------------------------------------------------

namespace {

std::function<void(const std::vector<std::string>&)>& quietRunCheck() {
    // Allocated on the heap and never destroyed, so it can still be called from HostedProgram
    // destructors that run during static destruction.
    static auto* check = new std::function<void(const std::vector<std::string>&)>;  // never destroyed
    return *check;
}

// A run of the main program with its debug lines off.
bool isQuietRunOfTheProgram(const std::vector<std::string>& argv) {
    // Only the file name is compared, so any folder works. Any "-de" after argv[0] marks the run
    // as not quiet: {".../parlivo-for-whatsapp", "-de"} gives false.
    if (argv.empty() || fs::path(argv.front()).filename() != "parlivo-for-whatsapp") return false;
    return std::find(argv.begin() + 1, argv.end(), "-de") == argv.end();
}

}  // namespace

void HostedProgram::setQuietRunCheck(std::function<void(const std::vector<std::string>& standardOutput)> check) {
    // Replaces the previous check. An empty function turns checking off, because the destructor
    // tests it before calling.
    quietRunCheck() = std::move(check);
}

std::unique_ptr<HostedProgram> HostedProgram::launch(std::vector<std::string> argv, Options options) {
    std::unique_ptr<HostedProgram> program(new HostedProgram);
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    // Decided after the options' arguments are appended, so a "-de" in Options::arguments counts.
    program->quietRun_ = isQuietRunOfTheProgram(argv);
    // The process starts here, before the HostedProgram is returned.
    program->process_ = std::make_unique<ChildProcess>(ChildProcess::Options{std::move(argv), options.environment, {}, {}});
    return program;
}

std::unique_ptr<HostedProgram> HostedProgram::parlivo(const StandinServer& server, Options options,
                                                     const fs::path& program) {
    // The program reads its servers from its Info.plist: a private resource folder, the build's
    // files linked in, with an Info.plist that names this server.
    const fs::path resources = makeTemporaryDirectory("parlivo-resources");
    const fs::path built(PARLIVO_RESOURCE_DIR);
    std::error_code ignored;
    // Every built resource except Info.plist is linked into the private folder, and link errors
    // are ignored. Info.plist is written separately so it can name the server.
    for (const auto& entry : fs::directory_iterator(built, ignored))
        if (entry.path().filename() != "Info.plist")
            fs::create_symlink(entry.path(), resources / entry.path().filename(), ignored);
    // A missing or unreadable Info.plist starts from an empty dictionary.
    auto info = readPropertyList(built / "Info.plist").value_or(PropertyList::dictionary());
    const std::string port = std::to_string(server.port());
    info.set("ParlivoConfigurationHost", "127.0.0.1:" + port);
    info.set("ParlivoConfigurationHost2", "localhost:" + port);
    // Entries from options.info go in last, so they override the two host entries.
    for (const auto& [key, value] : options.info) info.set(key, value);
    writeText(resources / "Info.plist", info.toXml());
    // emplace does not replace an existing key, so a PARLIVO_RESOURCE_DIR already in
    // options.environment takes precedence over the private folder.
    options.environment.emplace("PARLIVO_RESOURCE_DIR", resources.string());
    auto hosted = launch({program.empty() ? PARLIVO_BIN_DIR "/parlivo-for-whatsapp" : program.string()}, std::move(options));
    // Set after launch so the destructor removes the folder once the program has been stopped.
    hosted->resourceDirectory_ = resources;
    return hosted;
}

std::unique_ptr<HostedProgram> HostedProgram::host(const StandinServer& server, Options options, std::string_view page) {
    // Inserted in front, so the certificate and the page URL come before the caller's own
    // arguments.
    options.arguments.insert(options.arguments.begin(), {"--certificate", PARLIVO_BUILD_DIR "/config-tls/server.pem",
                                                         server.origin() + "/" + std::string(page)});
    return launch({PARLIVO_BUILD_DIR "/tests/standin-host"}, std::move(options));
}

HostedProgram::~HostedProgram() {
    if (process_) process_->stop(5);
    // The check runs only after a stop, for a quiet run of a process that actually started. It
    // waits up to 10 seconds for the output to end, so it sees everything that was written.
    if (process_ && quietRun_ && quietRunCheck() && process_->started()) {
        process_->waitForOutputEnd(10);
        quietRunCheck()(process_->standardOutput());
    }
    std::error_code ignored;
    if (!resourceDirectory_.empty()) fs::remove_all(resourceDirectory_, ignored);
}

}  // namespace testsupport

namespace testsupport {

// --- ProgramHome -------------------------------------------------------------------------

namespace {
// Names the folders of the settings and the data below the XDG roots.
constexpr const char* kBundleIdentifier = "net.vantreo.mac.WhatsApp";
}

ProgramHome::ProgramHome() : root_(makeTemporaryDirectory("program-home")) {
    // The three XDG roots exist from the start, so environment() always names existing folders.
    for (const char* folder : {"config", "data", "cache"}) fs::create_directories(root_ / folder);
}

ProgramHome::~ProgramHome() {
    std::error_code ignored;
    // Website data folders are private (0700); they go all the same.
    fs::remove_all(root_, ignored);
}

std::map<std::string, std::string> ProgramHome::environment() const {
    return {{"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()}};
}

HostedProgram::Options ProgramHome::options(HostedProgram::Options options) const {
    // operator[] overwrites any XDG variable of the same name already in `options`.
    for (const auto& [name, value] : environment()) options.environment[name] = value;
    return options;
}

fs::path ProgramHome::settingsFile() const { return root_ / "config" / kBundleIdentifier / "defaults.plist"; }

void ProgramHome::writeSettings(const PropertyList& dictionary) const {
    // The settings folder is created first, because the program may not have made it yet.
    fs::create_directories(settingsFile().parent_path());
    writeText(settingsFile(), dictionary.toXml());
}

PropertyList ProgramHome::settings() const {
    // A missing or unreadable file reads as an empty dictionary.
    return readPropertyList(settingsFile()).value_or(PropertyList::dictionary());
}

PropertyList ProgramHome::waitForSetting(const std::string& key, const PropertyList& value, double timeoutSeconds) const {
    const auto deadline = deadlineAfter(timeoutSeconds);
    auto current = settings();
    // Polls every 20 ms. On timeout the last reading is returned, and the caller compares it to
    // `value`.
    while (current[key] != value && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        current = settings();
    }
    return current;
}

fs::path ProgramHome::userContentDirectory() const {
    const fs::path folder = root_ / "data" / "Vantreo" / kBundleIdentifier / "UserContent";
    // The folder is created on every call, so it exists before a test writes into it.
    fs::create_directories(folder);
    return folder;
}

fs::path ProgramHome::websiteDataDirectory() const { return root_ / "data" / "Vantreo" / kBundleIdentifier / "WebsiteData"; }

void ProgramHome::recordOpenedURLs(const std::vector<std::string>& schemes) const {
    const fs::path script = root_ / "open-url-recorder.sh";
    const fs::path record = root_ / "opened-urls.txt";
    // One line per URL; the line is written whole, so a reader never sees half of it.
    writeText(script, "#!/bin/sh\nfor url in \"$@\"; do printf '%s\\n' \"$url\" >> '" + record.string() + "'; done\n");
    // Sets the permissions to owner read, write and execute only, replacing any others.
    fs::permissions(script, fs::perms::owner_all);
    std::string mimeTypes, defaults = "[Default Applications]\n";
    for (const auto& scheme : schemes) {
        // The schemes "http" and "https" give "x-scheme-handler/http;x-scheme-handler/https;".
        mimeTypes += "x-scheme-handler/" + scheme + ";";
        defaults += "x-scheme-handler/" + scheme + "=open-url-recorder.desktop\n";
    }
    fs::create_directories(root_ / "data" / "applications");
    // %U passes the opened URLs to the script as arguments.
    writeText(root_ / "data" / "applications" / "open-url-recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=URL recorder\nExec=" + script.string() +
                  " %U\nMimeType=" + mimeTypes + "\n");
    // mimeapps.list in the config root makes the recorder the default handler for each scheme.
    writeText(root_ / "config" / "mimeapps.list", defaults);
}

std::vector<std::string> ProgramHome::openedURLs() const {
    // A missing file reads as no URLs. Empty lines are skipped.
    std::ifstream in(root_ / "opened-urls.txt");
    std::vector<std::string> urls;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) urls.push_back(line);
    std::sort(urls.begin(), urls.end());
    return urls;
}

std::vector<std::string> ProgramHome::waitForOpenedURLs(size_t count, double timeoutSeconds) const {
    // The recorder is another process writing a file: looked at until it has written enough.
    const auto deadline = deadlineAfter(timeoutSeconds);
    auto urls = openedURLs();
    // Polls every 20 ms until `count` URLs have arrived or the deadline passes, then returns
    // whatever is there.
    while (urls.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        urls = openedURLs();
    }
    return urls;
}

// --- Processes ---------------------------------------------------------------------------

std::vector<pid_t> processTree(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    // Maps each parent to its children, from one snapshot of the process list.
    for (const auto& process : processStatuses()) children[pid_t(process.parent)].push_back(pid_t(process.pid));
    std::vector<pid_t> tree{root};
    // The vector grows while it is read by index, which gives breadth-first order: `root` first,
    // then its children, then their children.
    for (size_t i = 0; i < tree.size(); ++i)
        for (pid_t child : children[tree[i]]) tree.push_back(child);
    return tree;
}

std::string processName(pid_t pid) {
    // A process that is gone has no file, so the name reads as empty.
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::vector<Mapping> mappings(pid_t pid) {
    std::vector<Mapping> result;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    // Header lines start with an address range, "start-end". Field lines such as "Pss: 12 kB"
    // belong to the mapping above them.
    for (std::string line; std::getline(smaps, line);) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "Pss:" || first == "Anonymous:" || first == "Private_Dirty:") {
            // Fields before the first header have no mapping and are dropped.
            if (!result.empty())
                fields >> (first == "Pss:"         ? result.back().pssKiB
                           : first == "Anonymous:" ? result.back().anonymousKiB
                                                   : result.back().privateDirtyKiB);
            continue;
        }
        const auto dash = first.find('-');
        // Field names end in ':', so those lines are skipped even when they contain a dash.
        if (dash == std::string::npos || first.back() == ':') continue;
        Mapping mapping;
        try {
            // Both addresses are hexadecimal: "7f00-7f10" gives start 0x7f00 and end 0x7f10.
            mapping.start = std::stoul(first.substr(0, dash), nullptr, 16);
            mapping.end = std::stoul(first.substr(dash + 1), nullptr, 16);
        } catch (const std::exception&) {
            // A range that does not parse skips the whole line.
            continue;
        }
        std::string offset, device, inode;
        fields >> mapping.permissions >> offset >> device >> inode;
        // The path is the rest of the line after the whitespace, which stays empty for an
        // anonymous mapping.
        std::getline(fields >> std::ws, mapping.path);
        result.push_back(std::move(mapping));
    }
    return result;
}

}  // namespace testsupport
