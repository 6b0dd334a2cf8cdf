// Memory over hours of notifications: the program on the stand-in page (tests/fixtures/standin)
// while the page reports 10 incoming messages a second, each with its own chat tag and a sender
// picture, each becoming a desktop notification on a stand-in notification server on the session
// bus. The server lists no "sound", so the program plays each notification's sound itself (into a
// fakesink, which takes it at once: the one player restarts for every notification).
// Two kinds of server, one run each:
//   keep    never closes a notification (a desktop that keeps every one in its list)
//   close   closes each one 5 s after it showed it (reason 1, expired)
// Every SAMPLE_SECONDS (5) the bench reads the anonymous memory and the PSS of each process of the
// tree (UI, web, network: /proc/PID/smaps_rollup) and the UI process's threads. The growth is the
// least-squares slope of the samples in MiB per hour, fitted over the time after the first 10
// minutes (with a run shorter than 20 minutes, after its first half): the start's own growth and
// WebKit's first memory checks lie before it. The figure it must meet: the UI process's anonymous
// memory under 1 MiB/h with either kind of server.
// Run under a display and a session bus (each run its own, so two kinds can run side by side):
//   xvfb-run -a dbus-run-session -- build/bench/notification_soak_bench [MINUTES [KIND [SAMPLES]]]
// MINUTES: the soak per kind (default 20; fractions allowed); KIND: keep, close or both (default,
// one after the other); SAMPLES: a file that gets every sample as a tab-separated line.
// Two more knobs for comparing builds quickly, both off by default:
//   PARLIVO_SOAK_RATE     messages a second instead of 10 (a raised rate shows a slow growth sooner)
//   PARLIVO_SOAK_PROGRAM  another build's parlivo-for-whatsapp (its bin folder beside its lib
//                         folder, as in a build tree) instead of this build's
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchProcesses.h"
#include "tests/support/FakeNotificationServer.h"
#include "tests/support/standin/Standin.h"

namespace fs = std::filesystem;
using testsupport::FakeNotificationServer;
using bench::rollup;
using testsupport::HostedProgram;
using testsupport::StandinServer;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kNotificationsPerSecond = 10;

// The rate the page posts at: kNotificationsPerSecond, or PARLIVO_SOAK_RATE (1 to 100).
int notificationsPerSecond() {
    const char* text = std::getenv("PARLIVO_SOAK_RATE");
    const int rate = text ? std::atoi(text) : 0;
    return rate >= 1 && rate <= 100 ? rate : int(kNotificationsPerSecond);
}
constexpr double kSampleSeconds = 5;
constexpr double kCloseAfterSeconds = 5;
constexpr double kSettleMinutes = 10;

enum Kind { keep = 0, closing = 1 };
const char* const kKindNames[] = {"keep", "close"};

// The processes a sample tells apart, by the first 15 characters of their names.
enum Part { ui = 0, web = 1, network = 2, tree = 3 };
const char* const kPartNames[] = {"UI", "web", "network", "tree"};
constexpr int kPartCount = 4;

struct Sample {
    double hours = 0;  // since the first notification
    double anonymousMiB[kPartCount] = {};
    double pssMiB[kPartCount] = {};
    int uiThreads = 0;
};

// A server that offers everything a desktop does except sounds.
std::vector<std::string> capabilitiesWithoutSound() {
    return {"actions", "body", "body-markup", "icon-static", "persistence", "inline-reply"};
}

int threadCount(pid_t pid) {
    int count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
         !error && it != fs::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

Sample sample(pid_t root, double hours) {
    Sample result;
    result.hours = hours;
    for (pid_t pid : testsupport::processTree(root)) {
        const auto fields = rollup(pid);
        const double anonymous = fields.count("Anonymous:") ? fields.at("Anonymous:") / 1024 : 0;
        const double pss = fields.count("Pss:") ? fields.at("Pss:") / 1024 : 0;
        const std::string name = testsupport::processName(pid);
        int part = -1;
        if (pid == root)
            part = ui;
        else if (name == "WebKitWebProces")
            part = web;
        else if (name == "WebKitNetworkPr")
            part = network;
        if (part >= 0) {
            result.anonymousMiB[part] += anonymous;
            result.pssMiB[part] += pss;
        }
        result.anonymousMiB[tree] += anonymous;
        result.pssMiB[tree] += pss;
    }
    result.uiThreads = threadCount(root);
    return result;
}

// The least-squares slope of `value` over the samples from `fromHours` on, per hour.
template <typename Value>
double slope(const std::vector<Sample>& samples, double fromHours, Value value) {
    double n = 0, meanT = 0, meanY = 0;
    for (const auto& s : samples)
        if (s.hours >= fromHours) {
            ++n;
            meanT += s.hours;
            meanY += value(s);
        }
    if (n < 2) return 0;
    meanT /= n;
    meanY /= n;
    double covariance = 0, variance = 0;
    for (const auto& s : samples)
        if (s.hours >= fromHours) {
            covariance += (s.hours - meanT) * (value(s) - meanY);
            variance += (s.hours - meanT) * (s.hours - meanT);
        }
    return variance > 0 ? covariance / variance : 0;
}

// Closes each notification kCloseAfterSeconds after it first showed on the server, from a thread
// of its own (the server answers on another).
class Closer {
public:
    explicit Closer(FakeNotificationServer& server) : server_(server), thread_([this] { run(); }) {}
    ~Closer() {
        stop_ = true;
        thread_.join();
    }
    long closed() const { return closed_; }

private:
    void run() {
        std::map<std::uint32_t, Clock::time_point> shown;
        while (!stop_) {
            const auto now = Clock::now();
            std::map<std::uint32_t, Clock::time_point> stillOpen;
            for (std::uint32_t id : server_.openIds()) {
                const auto found = shown.find(id);
                const auto since = found == shown.end() ? now : found->second;
                if (now - since >= std::chrono::duration<double>(kCloseAfterSeconds)) {
                    server_.close(id, 1 /* expired */);
                    ++closed_;
                } else {
                    stillOpen.emplace(id, since);
                }
            }
            shown.swap(stillOpen);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    FakeNotificationServer& server_;
    std::atomic<bool> stop_{false};
    std::atomic<long> closed_{0};
    std::thread thread_;
};

// The page's side: 10 messages a second by its own clock (a late timer catches up, at most a
// second's worth at once), each with a tag of its own and a sender picture drawn once.
constexpr const char* kPageSoak = R"JS(
    (function () {
        var canvas = document.createElement('canvas');
        canvas.width = canvas.height = 96;
        var context = canvas.getContext('2d');
        context.fillStyle = '#3a7'; context.fillRect(0, 0, 96, 96);
        context.fillStyle = '#fff'; context.fillRect(24, 24, 48, 48);
        var icon = canvas.toDataURL('image/png');
        var rate = RATE, begin = performance.now();
        Standin.soakSent = 0;
        Standin.soak = setInterval(function () {
            var due = Math.floor((performance.now() - begin) / 1000 * rate);
            for (var i = 0; i < rate && Standin.soakSent < due; i++) {
                var n = ++Standin.soakSent;
                Standin.post('incomingMessageHandler', {title: 'Contact ' + (n % 50), body: 'Message number ' + n +
                    ' with a line of text in it, as a chat message has', id: 'soak' + n + '@c.example',
                    icon: icon, iconRadius: 8});
            }
        }, 50);
        return 'started';
    })())JS";

struct Result {
    bool ok = false;
    std::string error;
    std::vector<Sample> samples;
    double fitFromHours = 0;
    long posted = 0, shown = 0, closed = 0;
};

Result soak(Kind kind, double minutes, std::ofstream* samplesFile) {
    Result result;
    StandinServer server;
    if (!server.ok()) {
        result.error = server.error();
        return result;
    }
    auto notifications = FakeNotificationServer::start(capabilitiesWithoutSound());
    if (!notifications) {
        result.error = "the stand-in notification server could not take its name on the session bus";
        return result;
    }
    const testsupport::ProgramHome home;
    const size_t from = server.mark();
    // Debug off. The sounds go to a sink that takes them at once, so every notification's sound
    // plays: the one player restarts 10 times a second.
    const char* other = std::getenv("PARLIVO_SOAK_PROGRAM");
    auto program = HostedProgram::parlivo(server, home.options({{}, {{"PARLIVO_AUDIO_SINK", "fakesink"}}, {}}),
                                          other ? fs::path(other) : fs::path());
    if (!server.waitForEvent("didStartup", 120, from)) {
        result.error = "the page did not start up";
        return result;
    }
    std::string script = kPageSoak;
    script.replace(script.find("RATE"), 4, std::to_string(notificationsPerSecond()));
    if (!server.waitForCommand(server.eval(script), 60)) {
        result.error = "the page did not start its messages";
        return result;
    }
    std::optional<Closer> closer;
    if (kind == closing) closer.emplace(*notifications);

    const auto begin = Clock::now();
    const double hours = minutes / 60;
    result.fitFromHours = std::min(kSettleMinutes / 60, hours / 2);
    int lastMinute = -1;
    for (int i = 0;; ++i) {
        std::this_thread::sleep_until(begin + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(i * kSampleSeconds)));
        const double at = std::chrono::duration<double>(Clock::now() - begin).count() / 3600;
        if (at > hours + 1e-9) break;
        Sample s = sample(program->pid(), at);
        if (s.anonymousMiB[ui] == 0) {
            result.error = "the program ended during the soak";
            return result;
        }
        result.samples.push_back(s);
        if (samplesFile) {
            *samplesFile << kKindNames[kind] << '\t' << s.hours * 3600 << '\t' << s.uiThreads;
            for (int p = 0; p < kPartCount; ++p) *samplesFile << '\t' << s.anonymousMiB[p] << '\t' << s.pssMiB[p];
            *samplesFile << '\t' << notifications->notificationCount() << '\n';
            samplesFile->flush();
        }
        if (const int minute = int(at * 60); minute != lastMinute) {
            lastMinute = minute;
            std::fprintf(stderr, "%s: %d min, UI anonymous %.1f MiB, %d threads, %zu notifications shown\n",
                         kKindNames[kind], minute, s.anonymousMiB[ui], s.uiThreads, notifications->notificationCount());
        }
    }
    if (auto sent = server.waitForCommand(server.eval("clearInterval(Standin.soak); Standin.soakSent"), 60))
        result.posted = long((*sent)["value"].asReal().value_or(0));
    result.shown = long(notifications->notificationCount());
    if (closer) result.closed = closer->closed();
    closer.reset();
    program->stop();
    result.ok = true;
    return result;
}

void report(Kind kind, double minutes, const Result& result) {
    std::printf("\nserver that %s: %.1f min at %d messages a second; %ld messages posted by the page, %ld "
                "notifications shown, %ld closed by the server\n",
                kind == keep ? "keeps every notification" : "closes each after 5 s", minutes, notificationsPerSecond(),
                result.posted, result.shown, result.closed);
    if (const char* other = std::getenv("PARLIVO_SOAK_PROGRAM")) std::printf("  program: %s\n", other);
    if (!result.ok) {
        std::printf("  failed: %s\n", result.error.c_str());
        return;
    }
    const auto& samples = result.samples;
    std::printf("  fitted from %.1f min on, %zu samples every %.0f s\n", result.fitFromHours * 60,
                size_t(std::count_if(samples.begin(), samples.end(),
                                     [&](const Sample& s) { return s.hours >= result.fitFromHours; })),
                kSampleSeconds);
    std::printf("  %-8s %14s %14s %14s %14s %14s\n", "process", "anon first", "anon last", "anon MiB/h", "PSS last",
                "PSS MiB/h");
    for (int p = 0; p < kPartCount; ++p) {
        const auto anonymous = [p](const Sample& s) { return s.anonymousMiB[p]; };
        const auto pss = [p](const Sample& s) { return s.pssMiB[p]; };
        std::printf("  %-8s %14.1f %14.1f %+14.2f %14.1f %+14.2f\n", kPartNames[p], samples.front().anonymousMiB[p],
                    samples.back().anonymousMiB[p], slope(samples, result.fitFromHours, anonymous),
                    samples.back().pssMiB[p], slope(samples, result.fitFromHours, pss));
    }
    std::printf("  UI threads: %d first, %d last, %d at most\n", samples.front().uiThreads, samples.back().uiThreads,
                std::max_element(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
                    return a.uiThreads < b.uiThreads;
                })->uiThreads);
    const double uiGrowth = slope(samples, result.fitFromHours, [](const Sample& s) { return s.anonymousMiB[ui]; });
    std::printf("  UI anonymous growth %+.2f MiB/h: %s (target: under 1 MiB/h)\n", uiGrowth,
                uiGrowth < 1 ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 20;
    const std::string which = argc > 2 ? argv[2] : "both";
    if (minutes <= 0 || (which != "keep" && which != "close" && which != "both")) {
        std::fprintf(stderr, "usage: %s [MINUTES [keep|close|both [SAMPLES_FILE]]]\n", argv[0]);
        return 2;
    }
    std::optional<std::ofstream> samplesFile;
    if (argc > 3) {
        samplesFile.emplace(argv[3]);
        *samplesFile << "kind\tseconds\tui_threads";
        for (const char* part : kPartNames) *samplesFile << '\t' << part << "_anon_mib\t" << part << "_pss_mib";
        *samplesFile << "\tshown\n";
    }
    std::vector<Kind> kinds;
    if (which != "close") kinds.push_back(keep);
    if (which != "keep") kinds.push_back(closing);
    bool ok = true;
    for (Kind kind : kinds) {
        const Result result = soak(kind, minutes, samplesFile ? &*samplesFile : nullptr);
        report(kind, minutes, result);
        ok = ok && result.ok;
    }
    return ok ? 0 : 1;
}
