#include "app/media/HEIFConversion.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "kit/DebugPrint.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/system/ProgramSpawn.h"

namespace parlivo {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Outcome = HEIFConversion::Outcome;

using heifdecoding::kExitOverBounds;
using heifdecoding::kExitUnreadable;

void log(std::string_view message) { tovak::debugPrint(HEIFConversion::kClassName, message); }

// Beside the program in both trees: bin/, tests/ and bench/ all sit next to libexec/. A
// development build's tests may put another program in its place (PARLIVO_HEIF_DECODER), one
// that fails as a decoder can.
fs::path decoderPath() {
    static const fs::path path = (fs::path(platform::ProcessInfo::executablePath()).parent_path() / ".." /
                                  "libexec" / "parlivo-for-whatsapp" / "parlivo-heif-decoder")
                                     .lexically_normal();
    const std::string replacement = platform::ProcessInfo::developmentEnvironment("PARLIVO_HEIF_DECODER");
    return replacement.empty() ? path : fs::path(replacement);
}

// The decoder's own account of a file it did not convert ("Could not read HEIF data: ...", its
// peak memory), for the log line: its first bytes only, whatever it writes.
std::string decoderMessage(const std::string& errors, bool cut) {
    std::string text = errors;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ';';
    if (cut) text += " …";
    return text.empty() ? std::string("(nothing on its standard error)") : text;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The same in every locale (GTK sets the process's), as the decoder's from_chars reads it.
std::string numberText(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, std::isfinite(value) ? value : 0.0);
    return error == std::errc() ? std::string(text, end) : std::string("0");
}

// Runs the decoder on `heif`: input through a socket (written with MSG_NOSIGNAL, so a decoder
// that ends early cannot raise SIGPIPE here), the JPEG back through a pipe and its standard error
// through another (kept up to maximumDecoderMessageBytes, the rest read and dropped so the
// decoder never blocks on it), all served by one poll loop until the decoder has ended or its
// time is up.
HEIFConversion::Conversion runDecoder(std::span<const std::uint8_t> heif, double quality) {
    const double scale = platform::ProcessInfo::testTimeScale();
    int input[2], output[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
        log(std::string("Could not start the HEIF decoder: ") + std::strerror(errno));
        return {};
    }
    FileDescriptor childInput(input[0]), feed(input[1]);
    if (pipe2(output, O_CLOEXEC) != 0) {
        log(std::string("Could not start the HEIF decoder: ") + std::strerror(errno));
        return {};
    }
    FileDescriptor drain(output[0]), childOutput(output[1]);
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        log(std::string("Could not start the HEIF decoder: ") + std::strerror(errno));
        return {};
    }
    FileDescriptor errorDrain(errorPipe[0]), childErrors(errorPipe[1]);

    const std::string qualityText = numberText(quality);
    const std::string memoryText = std::to_string(HEIFConversion::decoderMemoryLimit);
    const std::string cpuText =
        std::to_string(static_cast<unsigned>(std::ceil(HEIFConversion::decoderCPUSeconds * scale)));
    const auto spawned =
        platform::spawnProgram(decoderPath().string(), {qualityText, memoryText, cpuText},
                               {.input = childInput.get(), .output = childOutput.get(), .error = childErrors.get()});
    if (!spawned) {
        log("Could not start the HEIF decoder " + spawned.error().message);
        return {};
    }
    const pid_t pid = *spawned;
    childInput.reset();
    childOutput.reset();
    childErrors.reset();
    for (const int fd : {feed.get(), drain.get(), errorDrain.get()}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    const std::chrono::duration<double> timeout(HEIFConversion::decoderTimeoutSeconds * scale);
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    std::vector<std::uint8_t> jpeg;
    std::string errors;
    bool errorsCut = false;
    std::size_t sent = 0;
    bool outputEnded = false, killed = false, overBounds = false;
    if (heif.empty()) feed.reset();
    // Until both its output and its standard error have ended: the decoder has ended then.
    while (!outputEnded || errorDrain.get() >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            log("HEIF decoder ran out of time");
            killed = overBounds = true;
            break;
        }
        // A closed end is -1, which poll skips.
        pollfd fds[3] = {{outputEnded ? -1 : drain.get(), POLLIN, 0},
                         {errorDrain.get(), POLLIN, 0},
                         {feed.get(), POLLOUT, 0}};
        const int count = ::poll(fds, 3, static_cast<int>(std::min<long long>(left, 1000)));
        if (count < 0 && errno != EINTR) {
            killed = true;
            break;
        }
        if (count <= 0) continue;
        if (errorDrain.get() >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            char buffer[4096];
            const ssize_t got = ::read(errorDrain.get(), buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                errorDrain.reset();
            } else if (got > 0) {
                const std::size_t room = HEIFConversion::maximumDecoderMessageBytes - errors.size();
                errors.append(buffer, std::min(room, static_cast<std::size_t>(got)));
                errorsCut = errorsCut || static_cast<std::size_t>(got) > room;
            }
        }
        if (feed.get() >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t written = ::send(feed.get(), heif.data() + sent, heif.size() - sent, MSG_NOSIGNAL);
            if (written > 0) sent += static_cast<std::size_t>(written);
            // Done, or the decoder stopped reading (it has refused the file already).
            if (sent == heif.size() || (written < 0 && errno != EAGAIN && errno != EINTR)) feed.reset();
        }
        if (!outputEnded && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            std::uint8_t buffer[65536];
            const ssize_t got = ::read(drain.get(), buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                outputEnded = true;
            } else if (got > 0) {
                if (jpeg.size() + static_cast<std::size_t>(got) > HEIFConversion::maximumJPEGSize) {
                    log("HEIF decoder wrote too much");
                    killed = overBounds = true;
                    break;
                }
                jpeg.insert(jpeg.end(), buffer, buffer + got);
            }
        }
    }
    // With its output at its end it is ending too, unless it closed its output and went on: it
    // gets its time once more for that.
    const auto exit = platform::waitForProgram(
        pid, killed ? std::chrono::milliseconds(0) : std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
    if (exit.timedOut && !killed) {
        log("HEIF decoder ran out of time");
        killed = overBounds = true;
    }
    if (killed) return {overBounds ? Outcome::overBounds : Outcome::unreadable, {}};
    if (!exit.exited && exit.signal == 0) {
        log("HEIF decoder lost: it was not ours to reap");
        return {};
    }
    if (exit.succeeded() && !jpeg.empty()) return {Outcome::converted, std::move(jpeg)};

    // Every other end is told with the decoder's own words, so a photo that was not converted
    // can be told apart in the log: damaged, too large, or a fault in the decoder.
    Outcome outcome = Outcome::unreadable;
    std::string how;
    auto level = platform::LogLevel::info;
    if (exit.exited) {
        how = "exit status " + std::to_string(exit.status);
        if (exit.status == kExitOverBounds) outcome = Outcome::overBounds;
    } else {
        const char* name = sigabbrev_np(exit.signal);
        how = "signal " + std::to_string(exit.signal) + " (SIG" + (name ? name : "?") + ")";
        // Its CPU limit: SIGXCPU at the soft one, SIGKILL at the hard one. Any other signal is a
        // fault while it read the file: the file is not sent on.
        if (exit.signal == SIGXCPU || exit.signal == SIGKILL) {
            outcome = Outcome::overBounds;
        } else {
            outcome = Outcome::crashed;
            level = platform::LogLevel::warning;
        }
    }
    const char* what = outcome == Outcome::overBounds ? "over the bounds"
                       : outcome == Outcome::crashed  ? "failed"
                                                      : "unreadable";
    platform::systemLog(std::string("HEIF decoder: ") + what + ", " + how + ": " + decoderMessage(errors, errorsCut),
                        level);
    return {outcome, {}};
}

}  // namespace

HEIFConversion::Conversion HEIFConversion::convert(std::span<const std::uint8_t> heif, double quality) {
    if (heif.size() > maximumFileSize) return {Outcome::overBounds, {}};
    // Not even the file's boxes are read here: the decoder checks the declared size itself, so
    // a fault in the container parser ends the decoder, never this process.
    return runDecoder(heif, quality);
}

HEIFConversion::Conversion HEIFConversion::convertFile(const fs::path& file, double quality) {
    const auto contents = platform::FileManager::contentsAtPath(file, maximumFileSize);
    if (!contents)
        return {contents.error().code == platform::FileErrorCode::tooLarge ? Outcome::overBounds : Outcome::unreadable,
                {}};
    return convert({reinterpret_cast<const std::uint8_t*>(contents->data()), contents->size()}, quality);
}

std::optional<std::vector<std::uint8_t>> HEIFConversion::jpegData(std::span<const std::uint8_t> heif,
                                                                  double quality) {
    auto conversion = convert(heif, quality);
    if (conversion.outcome != Outcome::converted) return std::nullopt;
    return std::move(conversion.jpeg);
}

std::optional<std::vector<std::uint8_t>> HEIFConversion::jpegDataFromFile(const fs::path& file, double quality) {
    auto conversion = convertFile(file, quality);
    if (conversion.outcome != Outcome::converted) return std::nullopt;
    return std::move(conversion.jpeg);
}

}  // namespace parlivo
