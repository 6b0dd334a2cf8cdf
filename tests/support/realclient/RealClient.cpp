/*
 * Runs a real chat setup for tests. ChatServer writes a Prosody configuration and a group file
 * into a temporary folder, registers each account with prosodyctl, and starts Prosody on loopback
 * ports, serving the web client's page from the same folder. Peers starts a Python helper that
 * signs the contacts in, sends it JSON commands line by line, and keeps every line it prints as a
 * PeerRecord. Records are appended under a mutex and waited for through a condition variable, so a
 * test takes mark() before sending a command and waits only for records from there. Two last
 * helpers inspect the browser's website data on disk.
 */
#include "tests/support/realclient/RealClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "tests/support/standin/Json.h"
#include "tests/support/RunLoop.h"
#include "tests/support/standin/Standin.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

using platform::PropertyList;

// A port nobody listens on now. Prosody binds fixed ports from its configuration, so the port is
// let go before Prosody takes it; a rare loser of that race is seen in Prosody's log (below).
int freePort() {
    // Binding to port 0 on loopback lets the kernel choose, and getsockname reads the choice back;
    // any failed step gives 0.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // Closing releases the port so Prosody can bind it, which is the window the retries in the
    // constructor cover.
    close(fd);
    return port;
}

// A Lua string literal.
std::string lua(const std::string& text) {
    // Only quotes and backslashes are escaped; every other character, newlines included, is copied
    // as it is.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

fs::path converseDirectory() { return fs::path(PARLIVO_TEST_PEER_DIR) / "converse.js-14.0.0"; }

StandinServer::Options defaultConfigurationFor(const std::string& pageURL) {
    StandinServer::Options options;
    options.configDirectory = fs::path(PARLIVO_SOURCE_DIR) / "tools" / "config" / "default";
    // The page and base URL take the same value.
    options.values = {{"PageURL", pageURL}, {"BaseURL", pageURL}};
    return options;
}

// --- ChatServer ---------------------------------------------------------------------------

ChatServer::ChatServer(std::vector<std::string> accounts, std::map<std::string, std::string> names)
    : accounts_(std::move(accounts)) {
    // The folder is made first so the destructor can remove it even when setup stops early.
    folder_ = makeTemporaryDirectory("chat-server");
    // Without the web client's bundle the server is not started, and the reason stays in error_.
    if (!fs::is_regular_file(converseDirectory() / "converse.min.js")) {
        error_ = "the web client is not in " + converseDirectory().string() + " (scripts/fetch-test-peers fetches it)";
        return;
    }
    // The page's folder: our wrapper page beside the client's files.
    std::error_code status;
    // These three steps share one error code whose result is not checked; a link that already
    // exists is left as it is.
    fs::create_directories(folder_ / "www", status);
    fs::create_symlink(fs::path(PARLIVO_FIXTURES_DIR) / "realclient" / "index.html", folder_ / "www" / "index.html", status);
    fs::create_directory_symlink(converseDirectory(), folder_ / "www" / "dist", status);
    std::string groups = "[Contacts]\n";
    // Each line maps an account's address to its display name, or to the account name itself when
    // names has none.
    for (const auto& name : accounts_) groups += jid(name) + "=" + (names.count(name) ? names[name] : name) + "\n";
    writeText(folder_ / "groups.txt", groups);
    // Another suite may take a port between our look and Prosody's bind: a few tries.
    for (int attempt = 0; attempt < 3 && !ok(); ++attempt) {
        error_.clear();
        if (!start(&error_)) process_.reset();
    }
}

bool ChatServer::start(std::string* error) {
    // Reset so that a failed try reports no client port; both ports are set only on success.
    clientPort_ = 0;
    const int client = freePort(), http = freePort();
    // Two calls can return the same port, since the first is released before the second is asked
    // for, so that case is rejected and not given to Prosody twice.
    if (!client || !http || client == http) {
        *error = "no free ports";
        return false;
    }
    const fs::path data = folder_ / "data";
    fs::create_directories(data);
    const fs::path config = folder_ / "prosody.cfg.lua";
    // Written afresh on every try, so a retry carries that try's ports.
    writeText(config,
              "-- Written by the real-client test harness: everything on loopback, in this folder.\n"
              "data_path = " + lua(data.string()) + "\n"
              "certificates = " + lua(data.string()) + "\n"
              "pidfile = " + lua((folder_ / "prosody.pid").string()) + "\n"
              // CI runs as root; the server needs no privilege and stays in the test's folder.
              "run_as_root = true\n"
              "log = { { levels = { min = \"info\" }, to = \"console\" } }\n"
              "modules_enabled = { \"roster\", \"saslauth\", \"disco\", \"ping\", \"carbons\", \"groups\",\n"
              "                    \"websocket\", \"http_files\" }\n"
              "modules_disabled = { \"s2s\", \"tls\" }\n"
              "interfaces = { \"127.0.0.1\" }\n"
              "c2s_ports = { " + std::to_string(client) + " }\n"
              "c2s_direct_tls_ports = { }\n"
              "s2s_ports = { }\n"
              "http_ports = { " + std::to_string(http) + " }\n"
              "http_interfaces = { \"127.0.0.1\" }\n"
              "https_ports = { }\n"
              "http_default_host = " + lua(kDomain) + "\n"
              "http_paths = { files = \"/\" }\n"
              "http_files_dir = " + lua((folder_ / "www").string()) + "\n"
              "http_index_files = { \"index.html\" }\n"
              "c2s_require_encryption = false\n"
              "consider_websocket_secure = true\n"
              // Hashed storage keeps one salt per account, so the client's saved SCRAM keys sign
              // it in again after a restart (plain storage salts anew at each login).
              "authentication = \"internal_hashed\"\n"
              "storage = \"internal\"\n"
              "groups_file = " + lua((folder_ / "groups.txt").string()) + "\n"
              "VirtualHost " + lua(kDomain) + "\n"
              // Groups: anyone may make one, usable at once (no locked room waiting for its
              // configuration), and one who joins gets no history, whose replay would notify again.
              "Component " + lua(kGroupDomain) + " \"muc\"\n"
              "    muc_room_locking = false\n"
              "    muc_room_default_history_length = 0\n");
    for (const auto& name : accounts_) {
        // Accounts are registered against the configuration before the server starts, all with the
        // same password, each allowed 60 seconds scaled.
        ChildProcess add({{"/usr/bin/prosodyctl", "--config", config.string(), "register", name, kDomain, kPassword}, {}, {}, {}});
        if (!add.waitForExit(60 * timeScale()) || add.exitStatus() != 0) {
            *error = "prosodyctl register " + name + " failed: " + add.output();
            return false;
        }
    }
    process_ = std::make_unique<ChildProcess>(
        ChildProcess::Options{{"/usr/bin/prosody", "--config", config.string(), "-F"}, {}, folder_.string(), {}});
    if (!process_->started()) {
        *error = "prosody did not start: " + process_->startError();
        return false;
    }
    const auto deadline = deadlineAfter(60);
    for (;;) {
        const std::string output = process_->output();
        // A port lost to another process shows as this log line, and an early exit as the process
        // no longer running; either ends this try so the constructor can retry with new ports.
        if (output.find("Failed to open server port") != std::string::npos || !process_->running()) {
            *error = "prosody did not start:\n" + output;
            process_->stop(5);
            return false;
        }
        // Up only when both the client service and the websocket endpoint are reported, since the
        // page connects over the websocket.
        if (output.find("Activated service 'c2s'") != std::string::npos &&
            output.find("Serving 'websocket'") != std::string::npos)
            break;
        // The process is not stopped here; the constructor's retry loop drops it.
        if (std::chrono::steady_clock::now() > deadline) {
            *error = "prosody did not come up in time:\n" + output;
            return false;
        }
        // Waits at most about a second for a line after the ones seen so far, then checks the
        // whole output again.
        process_->waitForLineAfter(process_->lines().size(), "", 1);
    }
    // Ports are recorded only once the server is up.
    clientPort_ = client;
    httpPort_ = http;
    return true;
}

ChatServer::~ChatServer() {
    // Stopped before the folder is removed, so Prosody is not writing into files being deleted.
    if (process_) process_->stop(5);
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

std::string ChatServer::pageURL(int observerPort, std::string_view query) const {
    // With an observer port the page gets ?observer=N and any further query is joined with &;
    // otherwise the query follows ?. Example: observer 5000 and query a=1 give
    // /?observer=5000&a=1.
    std::string url = "http://127.0.0.1:" + std::to_string(httpPort_) + "/", separator = "?";
    if (observerPort > 0) {
        url += "?observer=" + std::to_string(observerPort);
        separator = "&";
    }
    if (!query.empty()) url += separator + std::string(query);
    return url;
}

// --- Peers --------------------------------------------------------------------------------

Peers::Peers(const ChatServer& server, std::vector<std::string> contacts) {
    // Debian's own Python, which has Debian's slixmpp (another python may come first on PATH).
    std::vector<std::string> argv{"/usr/bin/python3", PARLIVO_SOURCE_DIR "/tests/support/realclient/peers.py",
                                  "--port", std::to_string(server.clientPort()), "--domain", ChatServer::kDomain};
    // Each contact is passed with the shared account password, as name:password.
    for (const auto& name : contacts) argv.insert(argv.end(), {"--contact", name + ":" + ChatServer::kPassword});
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        argv, {{"PYTHONUNBUFFERED", "1"}}, {}, [this](std::string_view line, bool error) { onLine(line, error); }});
    // Waits 60 seconds for the helper's own ready or error record; only ready carries the observer
    // port, and an error or time-out leaves the whole output in error_.
    auto ready = waitFor([](const PeerRecord& record) {
        return record.source == "peers" && (record.type == "ready" || record.type == "error");
    }, 60);
    if (ready && ready->type == "ready")
        observerPort_ = int(ready->value["observer"].asInt().value_or(0));
    else
        error_ = "the contacts did not come online: " + process_->output();
}

Peers::~Peers() {
    if (process_) process_->stop(5);
}

void Peers::onLine(std::string_view line, bool error) {
    if (error) return;  // its standard error stays in output() for failure messages
    PeerRecord record;
    record.json = std::string(line);
    // A line that is not JSON is still kept, marked as an unreadable record of the helper, so
    // describe() shows it.
    if (auto value = parseJSON(line)) {
        record.value = std::move(*value);
        record.source = record.value["source"].stringOr();
        record.type = record.value["type"].stringOr();
        record.time = record.value["t"].asReal().value_or(0);
    } else {
        record.source = "peers";
        record.type = "unreadable";
    }
    std::lock_guard lock(mutex_);
    // The index is the record's position in records_, the same numbering that mark() and every
    // from use.
    record.index = records_.size();
    records_.push_back(std::move(record));
    // Wakes every waiter so each checks the new record against its own matcher.
    changed_.notify_all();
}

void Peers::send(std::string_view contact, std::string_view body, std::string_view to) {
    PropertyList command = PropertyList::dictionary();
    command.set("send", std::string(contact));
    command.set("to", std::string(to));
    command.set("body", std::string(body));
    // Nothing waits for the helper to act on the command.
    process_->writeLine(toJSON(command));
}

void Peers::sendToGroup(std::string_view contact, std::string_view room, std::string_view body) {
    PropertyList command = PropertyList::dictionary();
    command.set("send", std::string(contact));
    command.set("to", std::string(room));
    command.set("body", std::string(body));
    command.set("group", true);
    process_->writeLine(toJSON(command));
}

bool Peers::join(std::string_view contact, std::string_view room, std::string_view nick, double timeoutSeconds) {
    // The mark is taken before the command is written, so the joined record cannot come before the
    // wait's starting point, and an older join of the same contact and room is not matched.
    const size_t from = mark();
    PropertyList command = PropertyList::dictionary();
    command.set("join", std::string(contact));
    command.set("room", std::string(room));
    command.set("nick", std::string(nick));
    process_->writeLine(toJSON(command));
    return waitFor([&](const PeerRecord& record) {
        return record.source == "contact" && record.type == "joined" && record.text("contact") == contact &&
               record.text("room") == room;
    }, timeoutSeconds, from).has_value();
}

bool Peers::pingClients(std::string_view contact, std::string_view jid, double timeoutSeconds) {
    const size_t from = mark();
    // A fresh id per ping ties the pong to this request even when earlier pings are still
    // outstanding.
    const std::string id = "ping-" + std::to_string(++pings_);
    PropertyList command = PropertyList::dictionary();
    command.set("ping", std::string(contact));
    command.set("to", std::string(jid));
    command.set("id", id);
    process_->writeLine(toJSON(command));
    const auto pong = waitFor([&](const PeerRecord& record) {
        return record.source == "contact" && record.type == "pong" && record.text("id") == id;
    }, timeoutSeconds, from);
    if (!pong) return false;
    // The pong arrives even when no client answered; answered counts those that did, so zero gives
    // false.
    return pong->value["answered"].asInt().value_or(0) > 0;
}

size_t Peers::mark() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

std::vector<PeerRecord> Peers::records(size_t from) const {
    std::lock_guard lock(mutex_);
    // from is clamped to the size, so a mark past the end yields no records.
    return {records_.begin() + std::ptrdiff_t(std::min(from, records_.size())), records_.end()};
}

std::optional<PeerRecord> Peers::waitFor(const std::function<bool(const PeerRecord&)>& matcher, double timeoutSeconds,
                                         size_t from) {
    std::unique_lock lock(mutex_);
    // Passes the held lock and the condition variable that onLine notifies.
    return waitForRecord(lock, changed_, records_, matcher, timeoutSeconds, from);
}

std::optional<PeerRecord> Peers::waitForPage(std::string_view type, std::string_view key, std::string_view value,
                                             double timeoutSeconds, size_t from) {
    return waitFor(
        [&](const PeerRecord& record) {
            // An empty key matches any record of the type, whatever its fields.
            return record.source == "page" && record.type == type && (key.empty() || record.text(key) == value);
        },
        timeoutSeconds, from);
}

std::optional<PeerRecord> Peers::waitForReceived(std::string_view contact, double timeoutSeconds, size_t from) {
    return waitFor(
        [&](const PeerRecord& record) {
            return record.source == "contact" && record.type == "received" && record.text("contact") == contact;
        },
        timeoutSeconds, from);
}

std::vector<std::string> Peers::received(std::string_view contact, size_t from) const {
    std::vector<std::string> texts;
    for (const auto& record : records(from))
        if (record.source == "contact" && record.type == "received" && record.text("contact") == contact)
            texts.push_back(record.text("body"));
    return texts;
}

std::string Peers::openChat(std::string_view user) const {
    std::string jid;
    for (const auto& record : records())
        if (record.source == "page" && record.type == "open-chat" && (user.empty() || record.text("user") == user))
            jid = record.text("jid");
    return jid;
}

std::optional<PeerRecord> Peers::chats(size_t from, std::string_view user) const {
    std::optional<PeerRecord> newest;
    for (auto& record : records(from))
        if (record.source == "page" && record.type == "chats" && (user.empty() || record.text("user") == user))
            newest = std::move(record);
    return newest;
}

std::string Peers::describe(size_t from) const {
    std::string text;
    // Raw JSON lines, one per record, for failure messages.
    for (const auto& record : records(from)) text += record.json + "\n";
    return text;
}

bool localStorageHolds(const std::filesystem::path& websiteData, std::string_view text) {
    std::error_code error;
    // A missing folder sets error and yields no entries, so the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator(websiteData / "localstorage", error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // Reads each file whole as bytes and looks for the text as a plain substring.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos) return true;
    }
    return false;
}

namespace {

using FileStates = std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>>;

// Maps each regular file's path to its size and modification time; a folder that is missing or
// fails partway contributes only what was read before the error.
FileStates fileStates(const std::vector<std::filesystem::path>& folders) {
    FileStates files;
    for (const auto& folder : folders) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            std::error_code ignored;
            if (!it->is_regular_file(ignored)) continue;
            // A failed read gives the library's error value, which is stored and compared like any
            // other.
            files[it->path().string()] = {it->file_size(ignored), it->last_write_time(ignored)};
        }
    }
    return files;
}

}  // namespace

bool websiteDataSettles(const std::vector<std::filesystem::path>& folders, double quietSeconds, double timeoutSeconds,
                        std::string* changing) {
    // Succeeds once a full quietSeconds passes with no file added, removed, resized or rewritten,
    // checked every 100 ms; false when the scaled deadline comes first.
    const auto deadline = deadlineAfter(timeoutSeconds);
    auto seen = fileStates(folders);
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto now = fileStates(folders);
        // Any difference restarts the quiet period. Example: with quietSeconds 2, a file written
        // at 1.5 s puts the earliest success near 3.5 s.
        if (now != seen) {
            if (changing) {
                changing->clear();
                for (const auto& [path, file] : now)
                    if (!seen.count(path) || seen[path] != file) *changing += path + "\n";
            }
            seen = std::move(now);
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= std::chrono::duration<double>(quietSeconds)) {
            return true;
        }
    }
    return false;
}

}  // namespace testsupport
