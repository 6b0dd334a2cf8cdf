/*
 * Stands between web processes and the accessibility bus: a thread listens on a private Unix
 * socket and, for each accepted client of the same user, opens its own connection to the real bus
 * and copies bytes both ways. Authentication lines pass through, except descriptor negotiation,
 * which is refused; after BEGIN both streams are cut into whole D-Bus messages. While withheld,
 * page signals are dropped, page answers become errors, calls to the page are refused on its
 * behalf, and only bus and registry-embedding calls go up, each counted under a mutex. The
 * destructor wakes the thread through an eventfd, joins it, then removes the socket.
 */
#include "platform/web/PageAccessibilityRelay.h"

#include <gio/gio.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

namespace platform {

namespace {

// What a peer asking a withheld page for anything hears: the object is not there.
constexpr const char* kNoSuchObject = "org.freedesktop.DBus.Error.UnknownObject";
// The text of every error the relay makes up while withheld, both refusals and replaced answers.
constexpr const char* kWithheldText = "The page is not available";
// A D-Bus message may be 128 MiB; a longer one is no message.
constexpr gssize kMaximumMessage = gssize(128) << 20;
// An authentication line is short; a longer one is no authentication.
constexpr std::size_t kMaximumAuthLine = 16 * 1024;
// Past this much waiting to be written to one side, the other side is not read until it drains.
constexpr std::size_t kBackPressure = std::size_t(8) << 20;
// Each recv takes at most this much; receive does at most 16 reads (1 MiB) a wake-up, so one busy
// side cannot starve the others.
constexpr std::size_t kReadChunk = 64 * 1024;

// What a web process may still ask of the bus while withheld: to be on the bus, and to be
// embedded into the registry's tree (which tells nothing of the page).
bool allowedWhileWithheld(GDBusMessage* call) {
    const char* destination = g_dbus_message_get_destination(call);
    const char* member = g_dbus_message_get_member(call);
    // A call without destination or member cannot be judged, so it is refused.
    if (!destination || !member) return false;
    const std::string_view to(destination), name(member);
    if (to == "org.freedesktop.DBus") return true;
    return to == "org.a11y.atspi.Registry" &&
           (name == "Embed" || name == "Unembed" || name == "GetRegisteredEvents");
}

// Turns a message built here into wire bytes; when GLib cannot, the result is empty and appending
// it adds nothing.
std::string blobOf(GDBusMessage* message) {
    gsize size = 0;
    guchar* blob = g_dbus_message_to_blob(message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
    std::string bytes = blob ? std::string(reinterpret_cast<const char*>(blob), size) : std::string();
    g_free(blob);
    return bytes;
}

// Parses one whole message as relay cut it; null on malformed bytes. The const_cast only meets
// GLib's non-const parameter.
GDBusMessage* parse(std::string_view blob) {
    return g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(const_cast<char*>(blob.data())), blob.size(),
                                        G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
}

// Sends what it can without blocking; false when the peer is gone.
bool flush(int fd, std::string& out) {
    while (!out.empty()) {
        const ssize_t sent = send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full socket buffer leaves the rest in `out` for a later POLLOUT; any other error means
        // the peer is gone. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
        if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        out.erase(0, std::size_t(sent));
    }
    return true;
}

}  // namespace

// Owns the listening socket, the wake eventfd, the thread and the pairs; once listen starts the
// thread, only that thread touches pairs, while counts is shared with callers of counts().
struct PageAccessibilityRelay::Worker {
    // One web-process connection and its own connection to the real bus. The from* buffers hold
    // bytes read but not yet cut into messages, the to* buffers bytes waiting to be sent.
    struct Pair {
        int client = -1;
        GIOStream* upstreamStream = nullptr;
        int upstream = -1;
        bool messages = false;  // past the client's BEGIN
        bool sentNul = false;   // the client's leading credentials byte passed
        std::string fromClient, fromUpstream, toClient, toUpstream;
        // Serials of messages the relay makes up towards the client count down from the top of the
        // 32-bit range, one per refusal.
        std::uint32_t nextSerial = 0xffffffffu;

        Pair() = default;
        Pair(const Pair&) = delete;
        Pair& operator=(const Pair&) = delete;
        // The upstream descriptor belongs to the stream, so closing the stream closes it; only the
        // client descriptor is closed by hand.
        ~Pair() {
            if (client >= 0) close(client);
            if (upstreamStream) {
                g_io_stream_close(upstreamStream, nullptr, nullptr);
                g_object_unref(upstreamStream);
            }
        }
    };

    PageAccessibilityRelay& owner;
    BusAddress busAddress;
    std::optional<std::string> upstreamAddress;
    int listener = -1;
    int wake = -1;
    std::filesystem::path socketPath;
    // Set only when listen had to make a short folder under /tmp; removed after the socket.
    std::filesystem::path madeFolder;
    std::thread thread;
    std::list<Pair> pairs;
    mutable std::mutex countsMutex;
    Counts counts;

    Worker(PageAccessibilityRelay& relay, BusAddress address) : owner(relay), busAddress(std::move(address)) {}

    ~Worker() {
        // The thread exists only if listen got that far; writing the eventfd makes fds[0] readable
        // so run returns, and only after the join are pairs cleared, since the thread uses them.
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = write(wake, &one, sizeof one);
            thread.join();
        }
        pairs.clear();
        if (listener >= 0) close(listener);
        if (wake >= 0) close(wake);
        std::error_code ignored;
        if (!socketPath.empty()) std::filesystem::remove(socketPath, ignored);
        if (!madeFolder.empty()) std::filesystem::remove(madeFolder, ignored);
    }

    bool listen(std::filesystem::path folder) {
        if (folder.empty()) folder = FileManager::temporaryDirectory();
        FileManager::makePrivateDirectory(folder);
        // The pid in the name keeps processes sharing one folder apart.
        socketPath = folder / ("a11y-relay-" + std::to_string(getpid()) + ".socket");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path must hold the path and its terminating NUL; when it cannot, mkdtemp makes a
        // private folder with a short name instead.
        if (socketPath.string().size() >= sizeof address.sun_path) {
            // A long temporary folder: a short private one of our own instead.
            char pattern[] = "/tmp/parlivo-a11y-XXXXXX";
            if (!mkdtemp(pattern)) return false;
            madeFolder = pattern;
            socketPath = madeFolder / "relay.socket";
        }
        const std::string path = socketPath.string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener < 0) return false;
        // A leftover socket file at this path would make bind fail.
        unlink(path.c_str());
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0)
            return false;
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) return false;
        // Started last, so run finds listener and wake set; any earlier failure returns false and
        // leaves no thread for the destructor to join.
        thread = std::thread([this] { run(); });
        return true;
    }

    // Bumps the Counts member picked by pointer, as in count(&Counts::eventsDropped).
    void count(std::uint64_t Counts::*which) {
        std::lock_guard lock(countsMutex);
        ++(counts.*which);
    }

    // --- The loop ---

    void run() {
        // Rebuilt each round: fds[0] is wake, fds[1] the listener, then two entries per pair in
        // list order, client first; the servicing loop below relies on that order.
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({wake, POLLIN, 0});
            fds.push_back({listener, POLLIN, 0});
            for (auto& pair : pairs) {
                // A side is not read while more than 8 MiB waits to go to the other, so a slow
                // reader cannot make the buffers grow without bound; POLLOUT is asked only when
                // there is something to write.
                short clientEvents = pair.toUpstream.size() < kBackPressure ? POLLIN : 0;
                short upstreamEvents = pair.toClient.size() < kBackPressure ? POLLIN : 0;
                if (!pair.toClient.empty()) clientEvents |= POLLOUT;
                if (!pair.toUpstream.empty()) upstreamEvents |= POLLOUT;
                fds.push_back({pair.client, clientEvents, 0});
                fds.push_back({pair.upstream, upstreamEvents, 0});
            }
            // No timeout: only the eventfd or traffic wakes the loop.
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                systemLog(std::string("Accessibility relay: poll failed: ") + std::strerror(errno), LogLevel::error);
                return;
            }
            // Any event on the eventfd ends the thread.
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) accept();
            std::size_t index = 2;
            for (auto pair = pairs.begin(); pair != pairs.end();) {
                // A pair accepted above sits last in the list and has no entries in fds yet; it is
                // first polled next round.
                if (index + 1 >= fds.size()) break;  // accepted during this round
                const short clientEvents = fds[index].revents, upstreamEvents = fds[index + 1].revents;
                index += 2;
                if (service(*pair, clientEvents, upstreamEvents)) {
                    ++pair;
                } else {
                    // Erasing destroys the Pair, closing both its connections.
                    pair = pairs.erase(pair);
                }
            }
        }
    }

    void accept() {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) return;
        // Only this user's processes (the folder lets no other in; this says so twice).
        ucred peer{};
        socklen_t length = sizeof peer;
        // SO_PEERCRED gives the connecting process's credentials; one with another effective uid
        // is closed at once.
        if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
            close(client);
            return;
        }
        Pair& pair = pairs.emplace_back();
        pair.client = client;
        // Without a bus the web process goes without accessibility, as it would without the relay.
        if (!connectUpstream(pair)) pairs.pop_back();
    }

    bool connectUpstream(Pair& pair) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The address is looked up once and kept; the second attempt asks busAddress again. A
            // kept address that no longer connects is looked up afresh, and only a failure of that
            // second try is logged.
            if (!upstreamAddress || attempt > 0) upstreamAddress = busAddress ? busAddress() : std::nullopt;
            if (!upstreamAddress) {
                systemLog("Accessibility relay: no accessibility bus; the page is not offered to it", LogLevel::info);
                return false;
            }
            GError* error = nullptr;
            GIOStream* stream = g_dbus_address_get_stream_sync(upstreamAddress->c_str(), nullptr, nullptr, &error);
            // Only a socket connection has a descriptor poll can watch; any other stream is
            // dropped.
            if (stream && G_IS_SOCKET_CONNECTION(stream)) {
                pair.upstreamStream = stream;
                pair.upstream = g_socket_get_fd(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)));
                return true;
            }
            if (stream) g_object_unref(stream);
            if (attempt > 0)
                systemLog(std::string("Accessibility relay: the accessibility bus cannot be reached: ") +
                              (error ? error->message : "not a socket"),
                          LogLevel::warning);
            if (error) g_error_free(error);
        }
        return false;
    }

    // Reads, relays and writes for one pair; false when it is over.
    bool service(Pair& pair, short clientEvents, short upstreamEvents) {
        // POLLNVAL: a descriptor is no longer open, so the pair cannot go on.
        if ((clientEvents | upstreamEvents) & POLLNVAL) return false;
        // POLLHUP and POLLERR lead to a read too, so receive sees the end of stream or the error
        // and ends the pair.
        if (clientEvents & (POLLIN | POLLHUP | POLLERR)) {
            if (!receive(pair.client, pair.fromClient)) return false;
            if (!fromClient(pair)) return false;
        }
        if (upstreamEvents & (POLLIN | POLLHUP | POLLERR)) {
            if (!receive(pair.upstream, pair.fromUpstream)) return false;
            if (!fromUpstream(pair)) return false;
        }
        // Both sides are flushed every round, also when only POLLOUT woke the loop.
        return flush(pair.client, pair.toClient) && flush(pair.upstream, pair.toUpstream);
    }

    // Appends what is there to read; false at the end of the stream or on an error.
    static bool receive(int fd, std::string& in) {
        char chunk[kReadChunk];
        // Data left after 16 reads makes poll report POLLIN again next round.
        for (int round = 0; round < 16; ++round) {
            const ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) {
                in.append(chunk, std::size_t(got));
                continue;
            }
            // Zero is the peer's orderly close.
            if (got == 0) return false;
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        return true;
    }

    // --- Authentication: lines, passed on, but for the negotiation of descriptors ---

    bool fromClient(Pair& pair) {
        if (!pair.messages) {
            std::string& in = pair.fromClient;
            // A D-Bus client sends one credentials byte before any line; it goes upstream as it
            // is, once.
            if (!pair.sentNul && !in.empty()) {
                pair.toUpstream.push_back(in.front());
                in.erase(0, 1);
                pair.sentNul = true;
            }
            for (;;) {
                const auto end = in.find("\r\n");
                if (end == std::string::npos) {
                    // An unfinished line past 16 KiB ends the pair; a shorter one waits for more
                    // bytes.
                    if (in.size() > kMaximumAuthLine) return false;
                    return true;
                }
                const std::string line = in.substr(0, end);
                in.erase(0, end + 2);
                // The relay copies bytes only, so descriptors sent alongside messages could not
                // cross it; the client hears the refusal from the relay and the bus never sees the
                // request.
                if (line == "NEGOTIATE_UNIX_FD") {
                    pair.toClient += "ERROR descriptors are not relayed\r\n";
                    continue;
                }
                pair.toUpstream += line + "\r\n";
                // After BEGIN everything is messages; bytes already read past it stay in
                // fromClient for relay below.
                if (line == "BEGIN") {
                    pair.messages = true;
                    break;
                }
            }
        }
        return relay(pair, pair.fromClient, /*fromPage=*/true);
    }

    bool fromUpstream(Pair& pair) {
        if (!pair.messages) {
            // Before the client's BEGIN the bus's answers go to the client unchanged and uncut.
            pair.toClient += pair.fromUpstream;
            pair.fromUpstream.clear();
            return true;
        }
        return relay(pair, pair.fromUpstream, /*fromPage=*/false);
    }

    // --- Messages ---

    bool relay(Pair& pair, std::string& in, bool fromPage) {
        // Cuts `in` into whole messages: g_dbus_message_bytes_needed reads the full length from
        // the 16-byte fixed header. A length under 16 or over 128 MiB, or a header GLib cannot
        // read, ends the pair. With 40 bytes buffered and a header saying 56, nothing is handled
        // and the 40 bytes wait; handled bytes are erased once at the end.
        std::size_t at = 0;
        while (in.size() - at >= 16) {
            GError* error = nullptr;
            const gssize size =
                g_dbus_message_bytes_needed(reinterpret_cast<guchar*>(in.data() + at), 16, &error);
            if (error) g_error_free(error);
            if (size < 16 || size > kMaximumMessage) return false;
            if (in.size() - at < std::size_t(size)) break;
            const std::string_view message(in.data() + at, std::size_t(size));
            if (!handle(pair, message, fromPage)) return false;
            at += std::size_t(size);
        }
        in.erase(0, at);
        return true;
    }

    bool handle(Pair& pair, std::string_view message, bool fromPage) {
        std::string& onward = fromPage ? pair.toUpstream : pair.toClient;
        std::string& back = fromPage ? pair.toClient : pair.toUpstream;
        // Not withheld: every message passes unchanged both ways, unparsed.
        if (!owner.withheld_.load()) {
            onward.append(message);
            return true;
        }
        // Bytes 1 and 2 of the fixed header are the message type and flags; relay has made sure 16
        // bytes are there.
        const auto type = static_cast<GDBusMessageType>(static_cast<unsigned char>(message[1]));
        const bool replyExpected = (static_cast<unsigned char>(message[2]) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0;
        if (!fromPage) {
            // A call to the page: answered here, never passed on.
            if (type != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
                onward.append(message);
                return true;
            }
            count(&Counts::callsRefused);
            // A call flagged NO_REPLY_EXPECTED is dropped without an answer.
            if (replyExpected) refuse(pair, message, back);
            return true;
        }
        switch (type) {
        case G_DBUS_MESSAGE_TYPE_SIGNAL:
            // The page's events carry its texts.
            count(&Counts::eventsDropped);
            // Every signal from the page is dropped while withheld, whatever it carries.
            return true;
        case G_DBUS_MESSAGE_TYPE_METHOD_RETURN: {
            // A late answer to a call that came before: it may hold what the page shows.
            GDBusMessage* answer = parse(message);
            if (!answer) return false;
            // The return is replaced by an error with the same reply serial, destination and
            // serial, so the caller's pending call still ends, with "no such object" instead of
            // the page's data; it expects no reply itself.
            GDBusMessage* error = g_dbus_message_new();
            g_dbus_message_set_message_type(error, G_DBUS_MESSAGE_TYPE_ERROR);
            g_dbus_message_set_flags(error, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
            g_dbus_message_set_reply_serial(error, g_dbus_message_get_reply_serial(answer));
            if (const char* destination = g_dbus_message_get_destination(answer))
                g_dbus_message_set_destination(error, destination);
            g_dbus_message_set_error_name(error, kNoSuchObject);
            g_dbus_message_set_body(error, g_variant_new("(s)", kWithheldText));
            g_dbus_message_set_serial(error, g_dbus_message_get_serial(answer));
            onward += blobOf(error);
            g_object_unref(error);
            g_object_unref(answer);
            count(&Counts::answersWithheld);
            return true;
        }
        case G_DBUS_MESSAGE_TYPE_METHOD_CALL: {
            GDBusMessage* call = parse(message);
            if (!call) return false;
            // A call from the page goes up only when allowedWhileWithheld lets it; otherwise the
            // page itself gets the refusal.
            const bool allowed = allowedWhileWithheld(call);
            g_object_unref(call);
            if (allowed) {
                onward.append(message);
            } else if (replyExpected) {
                refuse(pair, message, back);
            }
            return true;
        }
        default:
            // Errors and messages of any other type pass on.
            onward.append(message);
            return true;
        }
    }

    // Answers `call` with "no such object" into `back`, the way it came from.
    static void refuse(Pair& pair, std::string_view call, std::string& back) {
        GDBusMessage* message = parse(call);
        // A call that cannot be parsed gets no answer, and the pair goes on.
        if (!message) return;
        GDBusMessage* error = g_dbus_message_new_method_error(message, kNoSuchObject, "%s", kWithheldText);
        // From the one called, as far as the caller can tell.
        if (const char* destination = g_dbus_message_get_destination(message))
            g_dbus_message_set_sender(error, destination);
        // Each refusal on one pair gets a serial of its own from the countdown.
        g_dbus_message_set_serial(error, pair.nextSerial--);
        back += blobOf(error);
        g_object_unref(error);
        g_object_unref(message);
    }
};

namespace {

std::optional<std::string> environmentAddress(const char* name) {
    const char* value = g_getenv(name);
    // An unset or empty variable counts as none.
    return value && *value ? std::optional<std::string>(value) : std::nullopt;
}

// org.a11y.Bus on the session bus: where the accessibility bus is. Blocks; the relay's thread asks.
std::optional<std::string> askSessionBus() {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    // Waits up to 10 seconds for org.a11y.Bus; no answer or an empty address means no bus.
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_object_unref(session);
    if (!reply) {
        if (error) g_error_free(error);
        return std::nullopt;
    }
    const gchar* address = nullptr;
    // "&s" borrows the string from the reply, so it is copied before the reply is released.
    g_variant_get(reply, "(&s)", &address);
    std::optional<std::string> result;
    if (address && *address) result = std::string(address);
    g_variant_unref(reply);
    return result;
}

}  // namespace

PageAccessibilityRelay& PageAccessibilityRelay::shared() {
    // Made on the first call and never destroyed.
    static auto* relay = [] {
        // What this process would use itself, read on the main thread before the program points
        // WebKit at the relay (the relay's thread reads no environment).
        const auto webKit = environmentAddress("WEBKIT_A11Y_BUS_ADDRESS");
        const auto atSpi = environmentAddress("AT_SPI_BUS_ADDRESS");
        // WEBKIT_A11Y_BUS_ADDRESS first, then AT_SPI_BUS_ADDRESS, then asking the session bus,
        // which happens on the relay's thread whenever connectUpstream looks the address up.
        return new PageAccessibilityRelay([webKit, atSpi] {
            if (webKit) return webKit;
            return atSpi ? atSpi : askSessionBus();
        });
    }();
    return *relay;
}

PageAccessibilityRelay::PageAccessibilityRelay(BusAddress busAddress, std::filesystem::path folder)
    : worker_(std::make_unique<Worker>(*this, std::move(busAddress))) {
    // When listen fails, address_ is not set and the failure is logged with the errno at hand.
    if (worker_->listen(std::move(folder))) {
        address_ = "unix:path=" + worker_->socketPath.string();
    } else {
        systemLog(std::string("Accessibility relay: cannot listen: ") + std::strerror(errno), LogLevel::warning);
    }
}

PageAccessibilityRelay::~PageAccessibilityRelay() = default;

// Atomic, so the main thread can flip it while the relay's thread reads it per message; messages
// already placed in a send buffer are not taken back.
void PageAccessibilityRelay::setWithheld(bool withheld) { withheld_.store(withheld); }

PageAccessibilityRelay::Counts PageAccessibilityRelay::counts() const {
    // A copy taken under the mutex, so all members come from one moment.
    std::lock_guard lock(worker_->countsMutex);
    return worker_->counts;
}

}  // namespace platform
