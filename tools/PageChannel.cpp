/*
 * Connects a test driver and the pages a server serves. Commands go in through send() and are kept
 * in order, numbered from 1 by position. Pages long-poll GET /__standin/commands for the commands
 * after the last one they have seen, and post records to /__standin/records, which are split into
 * lines and handed to the sink. mutex_ guards commands_ and closed_, and changed_ wakes waiting
 * polls on each send() and on close().
 */
#include "tools/PageChannel.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace parlivo::config {

namespace {

// Falls back when the parameter is missing, is not a number, or has characters after the number.
// For example, "after=12x" gives the caller's fallback, not 12.
template <class T>
T numberParameter(const httplib::Request& request, const char* name, T fallback) {
    if (!request.has_param(name)) return fallback;
    const std::string text = request.get_param_value(name);
    T value = fallback;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : fallback;
}

}  // namespace

PageChannel::PageChannel(RecordSink sink) : sink_(std::move(sink)) {}

// The sequence number is the command's position in the list, so the first send returns 1. Waiters
// are woken after the lock is released, so they can take it at once.
int64_t PageChannel::send(std::string commandJSON) {
    int64_t seq;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(commandJSON));
        seq = int64_t(commands_.size());
    }
    changed_.notify_all();
    return seq;
}

// After this, every waiting poll returns at once with what it has, and later polls do not wait at
// all, because the predicate stays true.
void PageChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

// With 5 commands, after=2 returns seq 3 to 5 and "last":5 at once. With 2 commands it waits up to
// waitSeconds, clamped to 0 to 30, for a third and may return an empty list. Each command text is
// spliced into the JSON unchanged.
std::string PageChannel::commandsAfter(int64_t after, double waitSeconds) {
    std::unique_lock lock(mutex_);
    const int64_t last = int64_t(commands_.size());
    // A page that has just loaded asks where the queue stands, so it never replays the
    // commands an earlier page (before a reload) has run.
    if (after < 0) return "{\"last\":" + std::to_string(last) + ",\"commands\":[]}";
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(std::clamp(waitSeconds, 0.0, 30.0));
    changed_.wait_until(lock, deadline, [&] { return closed_ || int64_t(commands_.size()) > after; });
    std::string list;
    for (int64_t seq = after + 1; seq <= int64_t(commands_.size()); ++seq) {
        if (!list.empty()) list += ',';
        list += "{\"seq\":" + std::to_string(seq) + ",\"command\":" + commands_[size_t(seq - 1)] + "}";
    }
    return "{\"last\":" + std::to_string(commands_.size()) + ",\"commands\":[" + list + "]}";
}

void PageChannel::attach(httplib::Server& server) {
    server.Get("/__standin/commands", [this](const httplib::Request& request, httplib::Response& response) {
        // A missing "after" replays from the first command, and a missing "wait" waits 10 s.
        const auto after = numberParameter<int64_t>(request, "after", 0);
        const auto wait = numberParameter<double>(request, "wait", 10.0);
        response.set_header("Cache-Control", "no-store");
        response.set_content(commandsAfter(after, wait), "application/json");
    });
    server.Post("/__standin/records", [this](const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(sinkMutex_);
            std::string_view body = request.body;
            // "a\n\nb" gives the sink "a" and then "b". Empty lines are skipped, and a last line
            // without a break is still delivered. sinkMutex_ keeps the records of concurrent posts
            // from interleaving.
            while (!body.empty()) {
                const size_t end = std::min(body.find('\n'), body.size());
                if (end > 0 && sink_) sink_(body.substr(0, end));
                body.remove_prefix(std::min(end + 1, body.size()));
            }
        }
        response.status = 204;
    });
}

}  // namespace parlivo::config
