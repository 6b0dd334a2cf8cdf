// What one more account costs: the process tree's PSS of the program with one, two and three
// accounts on the stand-in page, against a bare WebKitGTK window (bench/bare_accounts_window.cpp)
// with one, two and three views of the same page, each view in a web context with its own website
// data manager, as an account's page is. Both settled: read SETTLE_SECONDS after the exec (40 by
// default: past WebKit's first memory check, 30 s after its processes start). ROUNDS rounds (3 by
// default); each round starts every count of both hosts, each in a fresh home and on a fresh
// session bus, the counts' order turning from round to round and the host that goes first
// alternating. The program's accounts are seeded in its home through its own account store
// (app/accounts/AccountStore), so it starts every account's page at once, as a user's window does.
// Printed: per host and count, the median tree PSS and its parts by process kind, the number of
// web and network processes; then the added PSS of the second and of the third account (per
// round, median (min-max)) of both hosts, the program's added PSS over the bare window's, and
// where the added PSS lies (UI, web and network processes). With ACCOUNT_MEMORY_SMAPS=FOLDER each
// process's smaps at the reading is kept there (HOST-ACCOUNTS-NAME-PID.smaps), to see by mapping
// what an account adds.
// Run under a display:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/account_memory_bench [ROUNDS [SETTLE_SECONDS]]
#include <benchmark/benchmark.h>

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/accounts/AccountStore.h"
#include "bench/BenchProcesses.h"
#include "bench/StandinHosts.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/standin/Standin.h"

namespace fs = std::filesystem;
using testsupport::HostedProgram;

namespace {

using bench::Host;
using bench::server;
using bench::SessionBus;

int rounds = 3;
double settleSeconds = 40;
constexpr int kMaxAccounts = 3;
constexpr int kHosts = 2;
constexpr Host kBare = bench::bare, kProgram = bench::parlivo;
const char* const kHostNames[kHosts] = {"bare WebKitGTK", "parlivo-for-whatsapp"};

const char* const kFigures[] = {"tree PSS (MiB)",  "UI PSS (MiB)",   "web PSS (MiB)", "network PSS (MiB)",
                                "web processes",   "network processes", "tree anon (MiB)", "UI anon (MiB)"};
constexpr int kFigureCount = 8;
using Figures = std::array<double, kFigureCount>;


// One round: figures[host][accounts - 1][figure].
using Round = std::array<std::array<Figures, kMaxAccounts>, kHosts>;
std::vector<Round> results;

// The program's account list in `home`, with `count` accounts, written by its own store where
// the program reads it (AccountStore::standardLocations under the home's XDG folders).
bool seedAccounts(const testsupport::ProgramHome& home, int count) {
    const fs::path data = home.root() / "data" / "Vantreo" / "net.vantreo.mac.WhatsApp";
    const fs::path caches = home.root() / "cache" / "net.vantreo.mac.WhatsApp";
    std::error_code ignored;
    fs::create_directories(data, ignored);
    parlivo::AccountStore store({data / "Accounts.plist", data, caches, {data / "WebsiteData", caches / "WebKit"}});
    for (int i = 1; i < count; ++i)
        if (!store.add("Account " + std::to_string(i + 1))) return false;
    return static_cast<int>(store.accounts().size()) == count;
}

bool measure(benchmark::State& state, Host host, int accounts, Figures& figure) {
    const testsupport::ProgramHome home;
    const SessionBus bus;
    if (bus.address.empty()) {
        state.SkipWithError("no session bus");
        return false;
    }
    HostedProgram::Options options;
    options.environment = home.environment();
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address;
    const fs::path data = testsupport::makeTemporaryDirectory("account-memory");
    std::vector<std::string> argv;
    if (host == kProgram) {
        if (accounts > 1 && !seedAccounts(home, accounts)) {
            state.SkipWithError("the program's account list could not be written");
            return false;
        }
        options.environment["PARLIVO_RESOURCE_DIR"] = bench::parlivoResources().string();
        argv = {PARLIVO_BIN_DIR "/parlivo-for-whatsapp"};
    } else {
        argv = {PARLIVO_BUILD_DIR "/bench/bare_accounts_window", PARLIVO_BUILD_DIR "/config-tls/server.pem",
                server().pageURL(), std::to_string(accounts), data.string()};
    }
    size_t from = server().mark();
    const auto start = std::chrono::steady_clock::now();
    auto program = HostedProgram::launch(std::move(argv), std::move(options));
    for (int i = 0; i < accounts; ++i) {
        const auto started = server().waitForEvent("didStartup", 90, from);
        if (!started) {
            state.SkipWithError(host == kProgram ? "the program: a page did not start up" : "the bare window: a page did not start up");
            return false;
        }
        from = started->index + 1;
    }
    std::this_thread::sleep_until(start + std::chrono::duration<double>(settleSeconds));
    for (pid_t pid : testsupport::processTree(program->pid())) {
        auto rollup = bench::rollup(pid);
        const double pss = rollup["Pss:"] / 1024, anonymous = rollup["Anonymous:"] / 1024;
        figure[0] += pss;
        figure[6] += anonymous;
        const std::string name = testsupport::processName(pid);
        if (pid == program->pid()) {
            figure[1] = pss;
            figure[7] = anonymous;
        } else if (name == "WebKitWebProces") {
            figure[2] += pss;
            figure[4] += 1;
        } else if (name == "WebKitNetworkPr") {
            figure[3] += pss;
            figure[5] += 1;
        }
        if (const char* folder = std::getenv("ACCOUNT_MEMORY_SMAPS")) {
            const std::string tag = std::string(host == kProgram ? "program" : "bare") + "-" +
                                    std::to_string(accounts) + "-" + name + "-" + std::to_string(pid);
            std::ofstream(fs::path(folder) / (tag + ".smaps")) << std::ifstream("/proc/" + std::to_string(pid) + "/smaps").rdbuf();
        }
    }
    program->stop();
    std::error_code ignored;
    fs::remove_all(data, ignored);
    return true;
}

void AddedAccounts(benchmark::State& state) {
    if (!server().ok()) return state.SkipWithError(server().error().c_str());
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            Round figures{};
            // The counts' order turns and the host that goes first alternates, so no start always
            // meets the machine after the same other one.
            for (int step = 0; step < kMaxAccounts; ++step) {
                const int accounts = (round + step) % kMaxAccounts + 1;
                const Host first = (round + step) % 2 ? kProgram : kBare;
                for (Host host : {first, first == kBare ? kProgram : kBare})
                    if (!measure(state, host, accounts, figures[host][accounts - 1])) return;
            }
            results.push_back(figures);
        }
    }
}
BENCHMARK(AddedAccounts)->Iterations(1)->Unit(benchmark::kSecond);

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printSpread(std::vector<double> values) {
    if (values.empty()) return (void)std::printf(" %24s", "-");
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", median(values), *low, *high);
    std::printf(" %24s", text);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2) settleSeconds = std::max(5.0, std::atof(argv[2]));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (results.empty()) return 1;
    std::printf("\n%zu rounds, settled %.0f s after the exec; medians\n", results.size(), settleSeconds);
    for (int host : {kBare, kProgram}) {
        std::printf("\n%-20s %10s %10s %10s   (%s)\n", "figure", "1 account", "2 accounts", "3 accounts",
                    kHostNames[host]);
        for (int f = 0; f < kFigureCount; ++f) {
            std::printf("%-20s", kFigures[f]);
            for (int accounts = 1; accounts <= kMaxAccounts; ++accounts) {
                std::vector<double> values;
                for (const auto& round : results) values.push_back(round[host][accounts - 1][f]);
                std::printf(" %10.1f", median(values));
            }
            std::printf("\n");
        }
    }
    std::printf("\nadded tree PSS (MiB) per round: median (min-max)\n");
    std::printf("%-10s %24s %24s %24s\n", "account", kHostNames[kBare], kHostNames[kProgram], "program / bare");
    for (int accounts = 2; accounts <= kMaxAccounts; ++accounts) {
        std::vector<double> added[kHosts], ratios;
        for (const auto& round : results) {
            for (int host : {kBare, kProgram})
                added[host].push_back(round[host][accounts - 1][0] - round[host][accounts - 2][0]);
            if (added[kBare].back() > 0) ratios.push_back(added[kProgram].back() / added[kBare].back());
        }
        std::printf("%-10d", accounts);
        printSpread(added[kBare]);
        printSpread(added[kProgram]);
        printSpread(ratios);
        std::printf("\n");
    }
    // Where the added PSS lies: the UI process's share is the program's own per page, the web and
    // network processes' are WebKit's (with the settings each host gives them).
    std::printf("\nadded PSS by process (MiB), medians per round\n");
    std::printf("%-10s %-22s %10s %10s %10s %10s\n", "account", "host", "UI", "web", "network", "UI anon");
    for (int accounts = 2; accounts <= kMaxAccounts; ++accounts)
        for (int host : {kBare, kProgram}) {
            std::printf("%-10d %-22s", accounts, kHostNames[host]);
            for (int f : {1, 2, 3, 7}) {
                std::vector<double> added;
                for (const auto& round : results)
                    added.push_back(round[host][accounts - 1][f] - round[host][accounts - 2][f]);
                std::printf(" %10.1f", median(added));
            }
            std::printf("\n");
        }
    return 0;
}
