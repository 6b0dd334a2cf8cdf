// The program's memory against a bare WebKitGTK window (bench/bare_webkit.cpp), both on the
// stand-in page (tests/fixtures/standin) from the same loopback server, in interleaved rounds:
// each round starts one of each (the order alternating from round to round), waits until the
// page has started and answers a command, and reads /proc of every process, then again once it
// has settled (SETTLE_SECONDS later, 40 by default):
//   tree PSS, tree anonymous   the program and the web and network processes it started
//   main PSS, main anonymous   the UI process alone
//   main libraries             shared objects mapped by the UI process
//   web, network PSS and anon  WebKit's web processes and its network process
// Reported for each reading: the median of each figure per host and the median (min-max) of the
// per-round ratio. The UI process's settled anonymous memory is then broken down by where it
// lies (medians per host):
//   heap             the main heap ([heap]: the main thread's allocations)
//   malloc arenas    glibc's further arenas (64 MiB-aligned reservations for threads that allocate)
//   thread stacks    the threads' stacks, found from each thread's stack pointer
//   library data     written pages of the shared objects' data
//   other            every other anonymous mapping (large allocations, the toolkit's buffers)
// with the number of arenas and threads, and, for the last round, each thread's name and stack.
// The libraries the program maps beyond the bare window's are listed at the end.
// Run under a display and a session bus:
//   xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- build/bench/main_process_memory_bench [ROUNDS [SETTLE_SECONDS]]
#include <benchmark/benchmark.h>

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/standin/Standin.h"
#include "bench/StandinHosts.h"

namespace fs = std::filesystem;
using testsupport::HostedProgram;
using testsupport::StandinServer;

namespace {

using bench::bare;
using bench::parlivo;
using bench::server;

const char* const kHostNames[] = {"bare WebKitGTK", "parlivo-for-whatsapp"};
int rounds = 10;

std::unique_ptr<HostedProgram> start(int host) { return bench::start(bench::Host(host), "memory-bench"); }

// Kilobytes of the given smaps_rollup fields of one process.
std::map<std::string, double> rollup(pid_t pid) {
    std::map<std::string, double> fields;
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string key; file >> key;) {
        if (key == "Pss:" || key == "Anonymous:") file >> fields[key];
        file.ignore(1 << 16, '\n');
    }
    return fields;
}

std::set<std::string> sharedObjects(pid_t pid) {
    std::set<std::string> names;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (path.find(".so") == std::string::npos) continue;
        names.insert(fs::path(path).filename().string());
    }
    return names;
}

// Each thread's name and stack pointer (readable by the process's parent: the bench started it).
std::vector<std::pair<std::string, unsigned long>> threads(pid_t pid) {
    std::vector<std::pair<std::string, unsigned long>> result;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name, syscall;
        std::getline(std::ifstream(task.path() / "comm"), name);
        std::getline(std::ifstream(task.path() / "syscall"), syscall);
        // "number arg1 ... arg6 sp pc", or "running" / "-1 sp pc" when not in a system call.
        std::vector<std::string> words;
        std::istringstream in(syscall);
        for (std::string word; in >> word;) words.push_back(word);
        unsigned long sp = 0;
        if (words.size() >= 3) sp = std::strtoul(words[words.size() - 2].c_str(), nullptr, 16);
        result.emplace_back(name, sp);
    }
    return result;
}

const char* const kParts[] = {"heap", "malloc arenas", "thread stacks", "library data", "other"};
constexpr int kPartCount = 5;

struct Breakdown {
    double part[kPartCount] = {};  // MiB
    int arenas = 0;
    int threadCount = 0;
    std::vector<std::pair<std::string, double>> stacks;  // thread name, stack MiB
    std::map<std::string, std::pair<double, double>> libraries;  // file name: PSS and anonymous KiB
};

Breakdown breakdown(pid_t pid) {
    Breakdown result;
    const auto maps = testsupport::mappings(pid);
    const auto tasks = threads(pid);
    result.threadCount = int(tasks.size());
    constexpr unsigned long kArenaSize = 64ul << 20;
    std::vector<bool> counted(maps.size(), false);
    for (const auto& [name, sp] : tasks) {
        double mib = 0;
        for (size_t i = 0; i < maps.size(); ++i)
            if (sp >= maps[i].start && sp < maps[i].end && maps[i].path.empty()) {
                if (!counted[i]) result.part[2] += maps[i].anonymousKiB / 1024;
                counted[i] = true;
                mib = maps[i].anonymousKiB / 1024;
            }
        result.stacks.emplace_back(name, mib);
    }
    for (size_t i = 0; i < maps.size(); ++i) {
        const auto& m = maps[i];
        if (counted[i]) continue;
        const double mib = m.anonymousKiB / 1024;
        if (m.path.find(".so") != std::string::npos) {
            auto& library = result.libraries[fs::path(m.path).filename().string()];
            library.first += m.pssKiB;
            library.second += m.anonymousKiB;
        }
        if (m.path == "[heap]") {
            result.part[0] += mib;
        } else if (!m.path.empty() && m.path[0] == '/') {
            result.part[3] += mib;
        } else if (m.path.empty() && m.start % kArenaSize == 0 && m.permissions.starts_with("rw") &&
                   i + 1 < maps.size() && maps[i + 1].start == m.end && maps[i + 1].permissions.starts_with("---") &&
                   maps[i + 1].end - m.start == kArenaSize) {
            // An arena: read-write from its aligned start, the rest of its 64 MiB reserved.
            result.part[1] += mib;
            ++result.arenas;
        } else {
            result.part[4] += mib;
        }
    }
    return result;
}

const char* const kFigures[] = {"tree PSS (MiB)", "tree anonymous (MiB)", "main PSS (MiB)", "main anonymous (MiB)",
                                "main libraries",  "web PSS (MiB)",        "web anonymous (MiB)", "network PSS (MiB)",
                                "network anonymous (MiB)"};
constexpr int kFigureCount = 9;

// Each figure is read twice: once the page has started (it answers a command after its start-up)
// and once it has settled, `settleSeconds` later (what was freed has gone back, what the start's
// work left behind has stayed): past the first of WebKit's memory checks, every 30 s in each of
// its processes.
enum Phase { atStart = 0, settled = 1 };
const char* const kPhaseNames[] = {"once the page has started", "settled"};
double settleSeconds = 40;

struct Round {
    double figure[2][2][kFigureCount] = {};  // phase, host, figure
    Breakdown parts[2];                      // settled
};
std::vector<Round> results;
std::set<std::string> libraries[2];

void read(pid_t root, int host, Phase phase, Round& round) {
    double* figure = round.figure[phase][host];
    for (pid_t pid : testsupport::processTree(root)) {
        const auto fields = rollup(pid);
        const double pss = fields.count("Pss:") ? fields.at("Pss:") / 1024 : 0;
        const double anonymous = fields.count("Anonymous:") ? fields.at("Anonymous:") / 1024 : 0;
        figure[0] += pss;
        figure[1] += anonymous;
        // WebKit's processes, by the first 15 characters of their names.
        const std::string name = testsupport::processName(pid);
        if (name == "WebKitWebProces") {
            figure[5] += pss;
            figure[6] += anonymous;
        } else if (name == "WebKitNetworkPr") {
            figure[7] += pss;
            figure[8] += anonymous;
        }
        if (pid == root) {
            figure[2] = pss;
            figure[3] = anonymous;
            libraries[host] = sharedObjects(pid);
            figure[4] = double(libraries[host].size());
            if (phase == settled) round.parts[host] = breakdown(pid);
        }
    }
}

bool measure(benchmark::State& state, int host, Round& round) {
    const size_t from = server().mark();
    auto program = start(host);
    if (!server().waitForEvent("didStartup", 60, from)) {
        state.SkipWithError("the page did not start up");
        return false;
    }
    // The page answers a command: it has settled after its start-up.
    server().waitForCommand(server().eval("document.readyState"), 30);
    read(program->pid(), host, atStart, round);
    std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    read(program->pid(), host, settled, round);
    program->stop();
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void InterleavedRounds(benchmark::State& state) {
    if (!server().ok()) return state.SkipWithError(server().error().c_str());
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            Round round;
            // The order alternates, so neither host always meets the machine after the other.
            const int first = i % 2 ? parlivo : bare;
            if (!measure(state, first, round) || !measure(state, 1 - first, round)) return;
            results.push_back(round);
        }
    }
}
BENCHMARK(InterleavedRounds)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2) settleSeconds = std::max(0.0, std::atof(argv[2]));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (results.empty()) return 1;
    for (Phase phase : {atStart, settled}) {
        std::printf("\n%zu interleaved rounds, %s; median per host, and the per-round ratio: median (min-max)\n",
                    results.size(), kPhaseNames[phase]);
        std::printf("%-24s %16s %22s %24s\n", "figure", kHostNames[bare], kHostNames[parlivo], "ratio");
        for (int f = 0; f < kFigureCount; ++f) {
            std::vector<double> values[2], ratios;
            for (const auto& round : results) {
                for (int host : {bare, parlivo}) values[host].push_back(round.figure[phase][host][f]);
                if (round.figure[phase][bare][f] > 0)
                    ratios.push_back(round.figure[phase][parlivo][f] / round.figure[phase][bare][f]);
            }
            const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
            std::printf("%-24s %16.1f %22.1f %10.3f (%.3f-%.3f)\n", kFigures[f], median(values[bare]),
                        median(values[parlivo]), median(ratios), ratios.empty() ? 0 : *low, ratios.empty() ? 0 : *high);
        }
    }
    std::printf("\nthe UI process's anonymous memory (MiB), settled, median per host\n");
    std::printf("%-22s %16s %22s\n", "part", kHostNames[bare], kHostNames[parlivo]);
    auto printMedians = [&](const char* name, auto value) {
        std::vector<double> values[2];
        for (const auto& round : results)
            for (int host : {bare, parlivo}) values[host].push_back(value(round.parts[host]));
        std::printf("%-22s %16.1f %22.1f\n", name, median(values[bare]), median(values[parlivo]));
    };
    for (int p = 0; p < kPartCount; ++p) printMedians(kParts[p], [p](const Breakdown& b) { return b.part[p]; });
    printMedians("malloc arenas (count)", [](const Breakdown& b) { return double(b.arenas); });
    printMedians("threads (count)", [](const Breakdown& b) { return double(b.threadCount); });
    for (int host : {bare, parlivo}) {
        std::printf("\n%s, last round: threads and their stacks (MiB)\n", kHostNames[host]);
        auto stacks = results.back().parts[host].stacks;
        std::sort(stacks.begin(), stacks.end());
        for (const auto& [name, mib] : stacks) std::printf("  %-18s %6.2f\n", name.c_str(), mib);
    }
    std::printf("\nlibraries the program maps beyond the bare window's, last round: PSS and anonymous (KiB)\n");
    const auto& mapped = results.back().parts[parlivo].libraries;
    double pss = 0, anonymous = 0;
    for (const auto& name : libraries[parlivo]) {
        if (libraries[bare].count(name)) continue;
        const auto found = mapped.find(name);
        const auto [libraryPss, libraryAnonymous] = found == mapped.end() ? std::pair(0.0, 0.0) : found->second;
        std::printf("  %-36s %8.0f %8.0f\n", name.c_str(), libraryPss, libraryAnonymous);
        pss += libraryPss;
        anonymous += libraryAnonymous;
    }
    std::printf("  %-36s %8.0f %8.0f\n", "(all of them)", pss, anonymous);
    return 0;
}
