// What one more account costs: the process tree's PSS of a bare WebKitGTK window
// (bench/bare_accounts_window.cpp) with one, two and three views of the stand-in page, each view in
// a web context with its own website data manager, settled (SETTLE_SECONDS after the exec, 40 by
// default: past WebKit's first memory check, 30 s after its processes start). ROUNDS rounds (3 by
// default), each starting the three windows in turn in a fresh home and on a fresh session bus,
// the order turning from round to round.
// Printed: per number of views, the median tree PSS and its parts by process kind, the number of
// web and network processes; then the added PSS of the second and of the third view (per round,
// median (min-max)): the reference an added account of the program is held against.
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
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchProcesses.h"
#include "bench/StandinHosts.h"
#include "tests/support/standin/Standin.h"

namespace fs = std::filesystem;
using testsupport::HostedProgram;

namespace {

using bench::server;
using bench::SessionBus;

int rounds = 3;
double settleSeconds = 40;
constexpr int kMaxViews = 3;

const char* const kFigures[] = {"tree PSS (MiB)", "UI PSS (MiB)", "web PSS (MiB)", "network PSS (MiB)",
                                "web processes", "network processes"};
constexpr int kFigureCount = 6;

double pssMiB(pid_t pid) {
    return bench::rollup(pid)["Pss:"] / 1024;
}

// figures[round][views - 1][figure]
std::vector<std::array<std::array<double, kFigureCount>, kMaxViews>> results;

bool measure(benchmark::State& state, int views, std::array<double, kFigureCount>& figure) {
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
    size_t from = server().mark();
    const auto start = std::chrono::steady_clock::now();
    auto program = HostedProgram::launch({PARLIVO_BUILD_DIR "/bench/bare_accounts_window",
                                          PARLIVO_BUILD_DIR "/config-tls/server.pem", server().pageURL(),
                                          std::to_string(views), data.string()},
                                         std::move(options));
    for (int i = 0; i < views; ++i) {
        const auto started = server().waitForEvent("didStartup", 90, from);
        if (!started) {
            state.SkipWithError("a page did not start up");
            return false;
        }
        from = started->index + 1;
    }
    std::this_thread::sleep_until(start + std::chrono::duration<double>(settleSeconds));
    for (pid_t pid : testsupport::processTree(program->pid())) {
        const double pss = pssMiB(pid);
        figure[0] += pss;
        const std::string name = testsupport::processName(pid);
        if (pid == program->pid()) {
            figure[1] = pss;
        } else if (name == "WebKitWebProces") {
            figure[2] += pss;
            figure[4] += 1;
        } else if (name == "WebKitNetworkPr") {
            figure[3] += pss;
            figure[5] += 1;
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
            std::array<std::array<double, kFigureCount>, kMaxViews> figures{};
            // The order turns, so no count always meets the machine after the same other one.
            for (int step = 0; step < kMaxViews; ++step) {
                const int views = (round + step) % kMaxViews + 1;
                if (!measure(state, views, figures[views - 1])) return;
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2) settleSeconds = std::max(5.0, std::atof(argv[2]));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (results.empty()) return 1;
    std::printf("\n%zu rounds, settled %.0f s after the exec; medians\n", results.size(), settleSeconds);
    std::printf("%-20s %10s %10s %10s\n", "figure", "1 view", "2 views", "3 views");
    for (int f = 0; f < kFigureCount; ++f) {
        std::printf("%-20s", kFigures[f]);
        for (int views = 1; views <= kMaxViews; ++views) {
            std::vector<double> values;
            for (const auto& round : results) values.push_back(round[views - 1][f]);
            std::printf(" %10.1f", median(values));
        }
        std::printf("\n");
    }
    std::printf("\nadded tree PSS (MiB) per round: median (min-max)\n");
    for (int views = 2; views <= kMaxViews; ++views) {
        std::vector<double> added;
        for (const auto& round : results) added.push_back(round[views - 1][0] - round[views - 2][0]);
        const auto [low, high] = std::minmax_element(added.begin(), added.end());
        std::printf("  view %d: %.1f (%.1f-%.1f)\n", views, median(added), *low, *high);
    }
    return 0;
}
