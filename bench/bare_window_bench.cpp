// The program against a bare WebKitGTK window (bench/bare_webkit.cpp) on the stand-in page
// (tests/fixtures/standin) from one loopback server, both trusting the same loopback certificate:
// the one method behind the start and memory figures of bench/README.md.
//
// A warm-up start of each host first (not counted); then ROUNDS rounds (5 at least), each host
// once a round, the host that goes first alternating from round to round. Every round gives
// each host a fresh home (its own XDG folders) and a fresh session bus of its own. The bench holds
// the display for the whole run, as a desktop session does (BenchProcesses.h), and each start
// comes once the last one's processes have all ended, and a second more.
//   start            from the exec of the host to the page's first script (the wall clock the
//                    bench noted before the exec, against the one the page's first script read)
//   PSS at 3 s       of the tree (the host and WebKit's processes) and of each process (UI, web,
//                    network), 3 s after the exec
//   PSS settled      the same, SETTLE_SECONDS (40 by default) after the exec: past WebKit's
//                    first memory check, 30 s after its processes start
//   returning start  the host ended and started again in the same home and session: a
//                    returning user's start
// Printed: the median of each figure per host and the median (min-max) of the per-round ratio
// program/bare; both hosts' start timelines (PARLIVO_START_TIMELINE, medians of the rounds'
// fresh starts, ms from the exec); then the UI process's settled anonymous memory by where it
// lies (main heap, malloc arenas, thread stacks, library data, other), its threads and the
// libraries only the program maps.
// Run under a display (the hosts' buses are the bench's own):
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/bare_window_bench [ROUNDS [SETTLE_SECONDS]]
#include <benchmark/benchmark.h>

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/standin/Standin.h"
#include "bench/BenchProcesses.h"
#include "bench/StandinHosts.h"

namespace fs = std::filesystem;
using testsupport::HostedProgram;
using testsupport::StandinServer;

namespace {

using bench::bare;
using bench::parlivo;
using bench::server;
using bench::rollup;
using bench::SessionBus;

const char* const kHostNames[] = {"bare WebKitGTK", "parlivo-for-whatsapp"};
int rounds = 5;
double settleSeconds = 40;
constexpr double kEarlySeconds = 3;

double wallMilliseconds() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One start of a host in `home` on `bus`; `execWall` is the wall clock just before the exec.
std::unique_ptr<HostedProgram> launch(int host, const testsupport::ProgramHome& home, const SessionBus& bus,
                                      double& execWall) {
    HostedProgram::Options options;
    options.environment = home.environment();
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address;
    options.environment["PARLIVO_START_TIMELINE"] = "1";
    std::vector<std::string> argv;
    if (host == parlivo) {
        options.environment["PARLIVO_RESOURCE_DIR"] = bench::parlivoResources().string();
        argv = {PARLIVO_BIN_DIR "/parlivo-for-whatsapp"};
    } else {
        argv = {PARLIVO_BUILD_DIR "/bench/bare_webkit", PARLIVO_BUILD_DIR "/config-tls/server.pem", server().pageURL()};
    }
    execWall = wallMilliseconds();
    return HostedProgram::launch(std::move(argv), std::move(options));
}

// Milliseconds from the exec to the page's first script, once the page has started up; nothing
// when it did not within a minute.
std::optional<double> startToFirstScript(size_t from, double execWall) {
    if (!server().waitForEvent("didStartup", 60, from)) return std::nullopt;
    const auto answer = server().waitForCommand(server().eval("Standin.firstScriptWall"), 30);
    if (!answer) return std::nullopt;
    const auto wall = (*answer)["value"].asReal();
    if (!wall) return std::nullopt;
    return *wall - execWall;
}

// The page's own steps, in ms from the exec, from its Navigation and Resource Timing entries: its
// navigation's start, its document's last byte, and the request for its first script. They tell
// the time a host takes before the page from what the page itself takes.
std::map<std::string, double> pageSteps(double execWall) {
    std::map<std::string, double> steps;
    const auto answer = server().waitForCommand(
        server().eval("(function () { var n = performance.getEntriesByType('navigation')[0];"
                      " var s = performance.getEntriesByType('resource').filter(function (e) {"
                      " return /\\/standin\\.js$/.test(e.name); })[0];"
                      " return [performance.timeOrigin, n ? n.responseEnd : NaN, s ? s.startTime : NaN].join(' '); })()"),
        30);
    if (!answer) return steps;
    const auto text = (*answer)["value"].asString();
    if (!text) return steps;
    std::istringstream in(*text);
    double origin = 0, documentEnd = 0, scriptStart = 0;
    if (!(in >> origin)) return steps;
    steps.emplace("page's navigation started", origin - execWall);
    if (in >> documentEnd) steps.emplace("page's document received", origin + documentEnd - execWall);
    if (in >> scriptStart) steps.emplace("page's first script requested", origin + scriptStart - execWall);
    return steps;
}

// A host's start timeline: each step's first line, in ms from the exec.
std::map<std::string, double> timeline(HostedProgram& program, double execWall) {
    std::map<std::string, double> steps;
    for (const auto& line : program.process().lines()) {
        if (!line.starts_with("parlivo-start ")) continue;
        std::istringstream in(line.substr(14));
        std::string step;
        double wall = 0;
        if (in >> step >> wall) steps.emplace(step, wall - execWall);
    }
    return steps;
}

void sleepUntilWall(double wall) {
    const double wait = wall - wallMilliseconds();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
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

const char* const kFigures[] = {"tree PSS (MiB)", "tree anonymous (MiB)", "UI PSS (MiB)", "UI anonymous (MiB)",
                                "UI libraries",    "web PSS (MiB)",        "web anonymous (MiB)", "network PSS (MiB)",
                                "network anonymous (MiB)"};
constexpr int kFigureCount = 9;

// Each figure is read twice: 3 s after the exec, and settled, `settleSeconds` after it (what was
// freed has gone back, what the start's work left behind has stayed): past the first of WebKit's
// memory checks, every 30 s in each of its processes.
enum Phase { early = 0, settled = 1 };
const char* const kPhaseNames[] = {"3 s after the exec", "settled"};

struct Round {
    double figure[2][2][kFigureCount] = {};  // phase, host, figure
    double start[2] = {};                    // ms, exec to the page's first script, fresh home
    double returning[2] = {};                // the same, second start in the same home
    std::map<std::string, double> timeline[2];  // each host's fresh start
    std::map<std::string, double> returningTimeline[2];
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

// Ends a host, and returns once its processes have all gone and a moment more, so that the next
// start does not share the machine with its end.
void end(std::unique_ptr<HostedProgram>& program) {
    const pid_t group = program->pid();
    program->stop();
    program.reset();
    bench::waitForGroupEnd(group);
}

// One host's part of a round: a fresh start read at 3 s and settled, then a returning start.
bool measure(benchmark::State& state, int host, Round& round) {
    const testsupport::ProgramHome home;
    const SessionBus bus;
    if (bus.address.empty()) {
        state.SkipWithError("no session bus");
        return false;
    }
    double execWall = 0;
    size_t from = server().mark();
    auto program = launch(host, home, bus, execWall);
    const auto start = startToFirstScript(from, execWall);
    if (!start) {
        state.SkipWithError("the page did not start up");
        return false;
    }
    round.start[host] = *start;
    round.timeline[host] = timeline(*program, execWall);
    round.timeline[host].merge(pageSteps(execWall));
    sleepUntilWall(execWall + kEarlySeconds * 1000);
    read(program->pid(), host, early, round);
    sleepUntilWall(execWall + settleSeconds * 1000);
    read(program->pid(), host, settled, round);
    end(program);
    from = server().mark();
    program = launch(host, home, bus, execWall);
    const auto returning = startToFirstScript(from, execWall);
    if (!returning) {
        state.SkipWithError("the page did not start up again");
        return false;
    }
    round.returning[host] = *returning;
    round.returningTimeline[host] = timeline(*program, execWall);
    round.returningTimeline[host].merge(pageSteps(execWall));
    end(program);
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void InterleavedRounds(benchmark::State& state) {
    if (!server().ok()) return state.SkipWithError(server().error().c_str());
    const bench::HeldDisplay display;
    if (!display.ok()) return state.SkipWithError("no display");
    for (auto _ : state) {
        // A warm-up start of each host: the machine's file cache holds both afterwards.
        for (int host : {bare, parlivo}) {
            const testsupport::ProgramHome home;
            const SessionBus bus;
            double execWall = 0;
            const size_t from = server().mark();
            auto program = launch(host, home, bus, execWall);
            if (!startToFirstScript(from, execWall)) return state.SkipWithError("the page did not start up");
            end(program);
        }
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

// One line: each host's median and the per-round ratio program/bare, median (min-max).
void printFigure(const char* name, const std::function<double(const Round&, int host)>& value, int precision) {
    std::vector<double> values[2], ratios;
    for (const auto& round : results) {
        for (int host : {bare, parlivo}) values[host].push_back(value(round, host));
        if (value(round, bare) > 0) ratios.push_back(value(round, parlivo) / value(round, bare));
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%-26s %16.*f %22.*f %10.3f (%.3f-%.3f)\n", name, precision, median(values[bare]), precision,
                median(values[parlivo]), median(ratios), ratios.empty() ? 0 : *low, ratios.empty() ? 0 : *high);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
    if (argc > 2) settleSeconds = std::max(kEarlySeconds, std::atof(argv[2]));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (results.empty()) return 1;
    std::printf("\n%zu interleaved rounds; median per host, and the per-round ratio: median (min-max)\n",
                results.size());
    std::printf("%-26s %16s %22s %24s\n", "figure", kHostNames[bare], kHostNames[parlivo], "ratio");
    printFigure("start, fresh home (ms)", [](const Round& r, int host) { return r.start[host]; }, 0);
    printFigure("start, returning (ms)", [](const Round& r, int host) { return r.returning[host]; }, 0);
    for (Phase phase : {early, settled}) {
        std::printf("%s\n", kPhaseNames[phase]);
        for (int f = 0; f < kFigureCount; ++f)
            printFigure(kFigures[f], [phase, f](const Round& r, int host) { return r.figure[phase][host][f]; }, 1);
    }
    std::printf("\nthe start, ms from the exec (medians; PARLIVO_START_TIMELINE)\n");
    for (int host : {bare, parlivo}) {
        std::printf("%-36s %8s %10s\n", kHostNames[host], "fresh", "returning");
        std::map<std::string, std::vector<double>> steps[2];
        for (const auto& round : results) {
            for (const auto& [step, at] : round.timeline[host]) steps[0][step].push_back(at);
            for (const auto& [step, at] : round.returningTimeline[host]) steps[1][step].push_back(at);
            steps[0]["page's first script"].push_back(round.start[host]);
            steps[1]["page's first script"].push_back(round.returning[host]);
        }
        std::vector<std::pair<double, std::string>> ordered;
        for (const auto& [step, values] : steps[0]) ordered.emplace_back(median(values), step);
        std::sort(ordered.begin(), ordered.end());
        for (const auto& [at, step] : ordered) {
            const auto again = steps[1].find(step);
            std::printf("  %-34s %8.1f %10.1f\n", step.c_str(), at, again == steps[1].end() ? 0.0 : median(again->second));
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
