// The main loop's worst stall while the stand-in page sends page messages: the program against a
// bare WebKitGTK window (bench/bare_message_window.cpp, its handlers read nothing) on the same page
// from the same loopback server.
//   OversizedMessage/N   one oversized message of each kind the hostile-page run used
//   SteadyLoad           20 messages a second (a notification and a log line each), a local-store
//                        write every second, a remove-notifications every 5 s
// A thread of the bench calls the host's main loop over D-Bus (org.gtk.Actions.List on its
// GApplication, answered there) every 5 ms; the slowest answer is the stall (counter
// worst_stall_ms; target: at most 50 ms). The steady run lasts PAGE_MESSAGE_BENCH_SECONDS (default
// 30; 300 for the full measure). Run under a display and a session bus:
//   xvfb-run -a dbus-run-session -- build/bench/page_message_bench
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "tests/support/FakeNotificationServer.h"
#include "tests/support/standin/Standin.h"

namespace fs = std::filesystem;
using testsupport::HostedProgram;
using testsupport::StandinServer;
using Clock = std::chrono::steady_clock;

namespace {

// bare is 0 and parlivo is 1, so a Host is both the benchmark's first argument and an index into
// figures.
enum Host { bare = 0, parlivo = 1 };

// The worst stall in milliseconds for each host, keyed by case name; main pairs the two hosts'
// entries by that name after all runs.
std::map<std::string, double> figures[2];

StandinServer& server() {
    // Created on the first call and never deleted, so every benchmark in the process shares one
    // server and no destructor runs for it at exit.
    static StandinServer* instance = new StandinServer();
    return *instance;
}

HostedProgram::Options environment() {
    // Made once per process, so every launched program, bare or not, reuses the same three
    // directories.
    static const fs::path base = testsupport::makeTemporaryDirectory("page-message-bench");
    HostedProgram::Options options;
    // Each XDG variable points at its own subdirectory of base.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        fs::create_directories(base / name);
        options.environment[name] = (base / name).string();
    }
    return options;
}

struct Target {
    const char* busName;
    const char* objectPath;
};
// Gives the bus name and object path the probe calls; any host other than parlivo gets the bare
// window's.
Target target(int host) {
    if (host == parlivo) return {"net.vantreo.mac.WhatsApp", "/net/vantreo/mac/WhatsApp"};
    return {"net.vantreo.BareMessageWindow", "/net/vantreo/BareMessageWindow"};
}

std::unique_ptr<HostedProgram> start(benchmark::State& state, int host) {
    // The mark is taken before the launch and handed to waitForEvent, so only a didStartup after
    // this point ends the wait.
    const size_t from = server().mark();
    auto program = host == parlivo
                       ? HostedProgram::parlivo(server(), environment())  // debug off
                       : HostedProgram::launch({PARLIVO_BUILD_DIR "/bench/bare_message_window",
                                                PARLIVO_BUILD_DIR "/config-tls/server.pem", server().pageURL()},
                                               environment());
    // On a failed wait the launched program is dropped with the returned null, and the caller
    // returns at once.
    if (!server().waitForEvent("didStartup", 60, from)) {
        state.SkipWithError("the page did not start up");
        return nullptr;
    }
    return program;
}

// Calls the host's main loop every 5 ms from its own thread; the slowest answer since reset().
class StallProbe {
public:
    // If the session bus cannot be reached, connection_ stays null, run() exits at once and
    // answering() stays false.
    explicit StallProbe(Target target) : target_(target) {
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        thread_ = std::thread([this] { run(); });
    }
    ~StallProbe() {
        // The thread sees stop_ only between calls, so destruction can wait for a call in flight
        // (up to its 120 s timeout) plus one 5 ms sleep.
        stop_ = true;
        thread_.join();
        if (connection_) g_object_unref(connection_);
    }
    // Starts a new window for the worst value; answered_ is kept, so answering() reports any
    // answer since construction.
    void reset() { worstMicroseconds_ = 0; }
    // Example: 52340 microseconds gives 52.34 ms.
    double worstMilliseconds() const { return worstMicroseconds_ / 1000.0; }
    bool answering() const { return answered_ > 0; }

private:
    void run() {
        while (!stop_ && connection_) {
            const auto begin = Clock::now();
            // Blocks this thread until the host's main loop answers or 120000 ms pass, so elapsed
            // is mostly the time the loop was busy elsewhere; a failed call returns null and is
            // not counted.
            GVariant* reply = g_dbus_connection_call_sync(connection_, target_.busName, target_.objectPath,
                                                          "org.gtk.Actions", "List", nullptr, nullptr,
                                                          G_DBUS_CALL_FLAGS_NONE, 120'000, nullptr, nullptr);
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begin).count();
            if (reply) {
                g_variant_unref(reply);
                ++answered_;
                long long worst = worstMicroseconds_;
                // Lock-free maximum: a failed compare_exchange_weak reloads worst, and the loop
                // ends once the stored value is at least elapsed or the swap succeeds. Example:
                // stored 8000 and elapsed 12000 store 12000.
                while (elapsed > worst && !worstMicroseconds_.compare_exchange_weak(worst, elapsed)) {}
            }
            // A stall that starts during this sleep is still caught, because the next call waits
            // for it to end.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    Target target_;
    GDBusConnection* connection_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<long long> worstMicroseconds_{0};
    std::atomic<long long> answered_{0};
    std::thread thread_;
};

// The oversized messages of the hostile-page run, as page scripts.
struct Oversized {
    const char* name;
    const char* script;
};
// The benchmark's second argument indexes this table; the first entry posts nothing, giving a
// baseline for the same 4 s watch.
const Oversized kOversized[] = {
    {"nothing (the machine's own noise)", "0"},
    {"100 MB string (logHandler)", "Standin.post('logHandler', 'x'.repeat(100 * 1024 * 1024))"},
    {"300,000 numbers (eventHandler)", "Standin.post('eventHandler', Array.from({length: 300000}, (_, i) => i))"},
    {"50 MB title and body", "Standin.post('incomingMessageHandler', {title: 't'.repeat(25 * 1024 * 1024), "
                             "body: 'b'.repeat(25 * 1024 * 1024), id: 'c'})"},
    {"100 MB download data URL", "Standin.post('eventHandler', {action: 'download', mimeType: 'text/plain', "
                                 "fileName: 'big.txt', download: 'data:text/plain;base64,' + "
                                 "'QUJD'.repeat(25 * 1024 * 1024)})"},
    {"10 MB mail message", "Standin.post('eventHandler', {action: 'sendMail', address: 'a@b.example', "
                           "subject: 's', message: 'm'.repeat(10 * 1024 * 1024)})"},
};

// Watches for `seconds` after the page has posted: the host's share of the work follows the post.
double observe(StallProbe& probe, const std::string& script, double seconds) {
    // Reset before the script is sent, so the window covers the post and the seconds that follow.
    probe.reset();
    // Appending 'sent' makes the script end on a string value; waitForCommand blocks, for up to
    // 120, until the page's answer to this eval arrives.
    server().waitForCommand(server().eval(script + "; 'sent'"), 120);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return probe.worstMilliseconds();
}

void OversizedMessage(benchmark::State& state) {
    const int host = int(state.range(0));
    // In range, because oversizedArguments registers only indices 0 to size - 1.
    const Oversized& message = kOversized[state.range(1)];
    if (!server().ok()) return state.SkipWithError(server().error().c_str());
    auto program = start(state, host);
    if (!program) return;
    // The probe starts after startup, so the page's load is not counted as a stall.
    StallProbe probe(target(host));
    double worst = 0;
    for (auto _ : state) {
        // With manual time the reported time is the worst stall: 37 ms gives an iteration time of
        // 0.037 s.
        worst = std::max(worst, observe(probe, message.script, 4));
        state.SetIterationTime(worst / 1000);
    }
    // Without a single answer, worst would be 0 and mean nothing.
    if (!probe.answering()) return state.SkipWithError("the host's main loop never answered on the bus");
    state.SetLabel(message.name);
    state.counters["worst_stall_ms"] = worst;
    figures[host][message.name] = worst;
    program->stop();
}

double steadySeconds() {
    const char* text = std::getenv("PAGE_MESSAGE_BENCH_SECONDS");
    // An unset, non-numeric, zero or negative value falls back to 30 seconds.
    const double seconds = text ? std::atof(text) : 0;
    return seconds > 0 ? seconds : 30;
}

void SteadyLoad(benchmark::State& state) {
    const int host = int(state.range(0));
    if (!server().ok()) return state.SkipWithError(server().error().c_str());
    // Started before the program and held until the function returns, so notifications posted
    // under load reach this server.
    auto notifications =
        testsupport::FakeNotificationServer::start(testsupport::FakeNotificationServer::capabilitiesWithInlineReply());
    auto program = start(state, host);
    if (!program) return;
    StallProbe probe(target(host));
    const double seconds = steadySeconds();
    double worst = 0;
    for (auto _ : state) {
        probe.reset();
        // A tick every 50 ms gives 20 ticks a second, each posting a notification and a log line;
        // every 20th tick (1 s) adds a local-store write and every 100th (5 s) a
        // remove-notifications. This eval is not waited on.
        server().eval(R"JS(
            Standin.steadyTicks = 0;
            Standin.steady = setInterval(function () {
                var tick = ++Standin.steadyTicks;
                Standin.post('incomingMessageHandler', {title: 'Contact ' + (tick % 7), body: 'Message number ' + tick +
                    ' with some text in it', id: 'chat' + (tick % 7) + '@c.example'});
                Standin.post('logHandler', 'a log line from the page, number ' + tick);
                if (tick % 20 == 0) Standin.post('localWebStore', JSON.stringify({tick: tick, chats: new Array(50).fill('x')}));
                if (tick % 100 == 0) Standin.post('eventHandler', 'removeNotifications');
            }, 50); 'started')JS");
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        // Waiting for clearInterval to come back ensures the load has stopped before the worst
        // value is read.
        server().waitForCommand(server().eval("clearInterval(Standin.steady); Standin.steadyTicks"), 60);
        worst = probe.worstMilliseconds();
        state.SetIterationTime(worst / 1000);
    }
    if (!probe.answering()) return state.SkipWithError("the host's main loop never answered on the bus");
    state.counters["worst_stall_ms"] = worst;
    state.counters["seconds"] = seconds;
    figures[host]["steady load, 20 messages/s"] = worst;
    program->stop();
}

// Registers every host and message pair: 2 hosts times 6 messages gives 12 runs.
void oversizedArguments(benchmark::internal::Benchmark* bench) {
    for (int host : {bare, parlivo})
        for (int message = 0; message < int(std::size(kOversized)); ++message) bench->Args({host, message});
}

}  // namespace

// One iteration with manual time, so the reported time is the worst stall itself.
BENCHMARK(OversizedMessage)->ArgNames({"ours", "message"})->Apply(oversizedArguments)->UseManualTime()
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SteadyLoad)->ArgName("ours")->Arg(bare)->Arg(parlivo)->UseManualTime()->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nworst main-loop stall (ms)          %10s %10s\n", "bare", "parlivo");
    // Rows follow parlivo's case names in map order; a case bare lacks prints -1.0, and a case
    // only bare has is not printed.
    for (const auto& [name, value] : figures[parlivo]) {
        const auto other = figures[bare].find(name);
        std::printf("%-36s %10.1f %10.1f\n", name.c_str(), other == figures[bare].end() ? -1.0 : other->second, value);
    }
    return 0;
}
