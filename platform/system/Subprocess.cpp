#include "platform/system/Subprocess.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/system/ProgramSpawn.h"

namespace platform {
namespace {

guint milliseconds(double seconds) {
    return guint(std::clamp(seconds * 1000.0, 1.0, double(G_MAXUINT)));
}

void destroySource(GSource*& source) {
    if (!source) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

// A pipe whose ends are closed with it unless taken; both close-on-exec.
struct Pipe {
    int ends[2] = {-1, -1};
    int error = 0;
    Pipe() {
        if (::pipe2(ends, O_CLOEXEC) != 0) error = errno;
    }
    ~Pipe() {
        for (int end : ends)
            if (end >= 0) ::close(end);
    }
    int take(int end) { return std::exchange(ends[end], -1); }
};

}  // namespace

struct Subprocess::Impl {
    // A stream read to its end into `text`, of which the last `limit` bytes are kept.
    struct Drain {
        Subprocess* owner = nullptr;
        GInputStream* stream = nullptr;
        std::string* text = nullptr;
        std::size_t limit = 0;
    };

    GDataInputStream* lines = nullptr;  // the standard output line by line (launch)
    Drain output;                       // or whole (run)
    Drain errors;
    std::string outputText;
    GMainContext* context = nullptr;  // the launching thread's, where its work runs
    GCancellable* reading = g_cancellable_new();  // cancelled when a time-out gives the process up
    GSource* deadline = nullptr;
    GSource* silence = nullptr;
    GSource* exitWatch = nullptr;
    guint silenceMs = 0;
    // The child's pidfd: it tells of the child's end, and a signal sent through it reaches this
    // child and no other process, even one that took its number after it was reaped.
    int process = -1;
    bool reaped = false;

    ~Impl() {
        stopTimers();
        destroySource(exitWatch);
        if (lines) g_object_unref(lines);
        for (Drain* drain : {&output, &errors})
            if (drain->stream) g_object_unref(drain->stream);
        if (process >= 0) ::close(process);
        if (context) g_main_context_unref(context);
        g_object_unref(reading);
    }
    void stopTimers() {
        destroySource(deadline);
        destroySource(silence);
    }
    void signal(pid_t pid, int number) {
        if (reaped) return;
        if (process >= 0)
            ::syscall(SYS_pidfd_send_signal, process, number, nullptr, 0);
        else
            ::kill(pid, number);
    }
    // A one-shot timer that kills the process (the owner outlives it: timers stop when it ends).
    static GSource* killer(Subprocess& owner, guint ms);

    static void watchExit(Subprocess& owner);
    static void exited(Subprocess& owner, const ProgramExit& exit);
    static void heardOutput(Subprocess& owner);
    static void onLine(GObject* source, GAsyncResult* result, gpointer data);
    static void onChunk(GObject* source, GAsyncResult* result, gpointer data);
    static void readLine(Subprocess& owner);
    static void readChunk(Drain& drain);
};

Subprocess::Subprocess() : impl_(std::make_unique<Impl>()) {}

Subprocess::~Subprocess() = default;

Expected<std::shared_ptr<Subprocess>> Subprocess::launch(const std::vector<std::string>& argv,
                                                         LineHandler onOutputLine, ExitHandler onExit) {
    return start(argv, std::move(onOutputLine), std::move(onExit), false);
}

Expected<std::shared_ptr<Subprocess>> Subprocess::start(const std::vector<std::string>& argv,
                                                        LineHandler onOutputLine, ExitHandler onExit,
                                                        bool wholeOutput) {
    if (argv.empty() || argv.front().empty())
        return failure(SubprocessErrorDomain, SubprocessErrorCode::noProgram, "no program to run");
    Pipe output, errors;
    if (const int error = output.error ? output.error : errors.error)
        return failure(SubprocessErrorDomain, SubprocessErrorCode::launchFailed, std::strerror(error));
    const auto spawned = spawnProgram(argv.front(), {argv.begin() + 1, argv.end()},
                                      {.output = output.ends[1], .error = errors.ends[1], .searchPath = true});
    if (!spawned) return failure(SubprocessErrorDomain, SubprocessErrorCode::launchFailed, spawned.error().message);

    std::shared_ptr<Subprocess> child(new Subprocess());
    Impl& impl = *child->impl_;
    child->pid_ = *spawned;
    impl.context = g_main_context_ref_thread_default();
    GInputStream* outputStream = g_unix_input_stream_new(output.take(0), TRUE);
    if (wholeOutput) {
        impl.output = {child.get(), outputStream, &impl.outputText, std::numeric_limits<std::size_t>::max()};
    } else {
        impl.lines = g_data_input_stream_new(outputStream);
        g_object_unref(outputStream);
        g_data_input_stream_set_newline_type(impl.lines, G_DATA_STREAM_NEWLINE_TYPE_ANY);
    }
    impl.errors = {child.get(), g_unix_input_stream_new(errors.take(0), TRUE), &child->standardError_,
                   kStandardErrorLimit};
    child->onOutputLine_ = std::move(onOutputLine);
    child->onExit_ = std::move(onExit);
    child->self_ = child;
    child->pendingSteps_ = 3;  // process ended, output at its end, errors at their end
    Impl::watchExit(*child);
    if (impl.lines)
        Impl::readLine(*child);
    else
        Impl::readChunk(impl.output);
    Impl::readChunk(impl.errors);
    return child;
}

// The child is reaped on the launching thread's main loop when its pidfd tells of its end; where
// the kernel has no pidfds, GLib's child watch reaps it.
void Subprocess::Impl::watchExit(Subprocess& owner) {
    Impl& impl = *owner.impl_;
    impl.process = int(::syscall(SYS_pidfd_open, owner.pid_, 0));
    if (impl.process >= 0) {
        impl.exitWatch = g_unix_fd_source_new(impl.process, G_IO_IN);
        g_source_set_callback(
            impl.exitWatch,
            G_SOURCE_FUNC(+[](gint, GIOCondition, gpointer data) -> gboolean {
                auto& owner = *static_cast<Subprocess*>(data);
                int status = 0;
                pid_t waited;
                do waited = ::waitpid(owner.pid_, &status, WNOHANG);
                while (waited < 0 && errno == EINTR);
                if (waited == 0) return G_SOURCE_CONTINUE;
                // Not ours to reap any more (it cannot be): nothing is known of its end.
                exited(owner, waited == owner.pid_ ? programExit(status) : ProgramExit{});
                return G_SOURCE_REMOVE;
            }),
            &owner, nullptr);
    } else {
        impl.exitWatch = g_child_watch_source_new(owner.pid_);
        g_source_set_callback(
            impl.exitWatch,
            G_SOURCE_FUNC(+[](GPid, gint status, gpointer data) {
                exited(*static_cast<Subprocess*>(data), programExit(status));
            }),
            &owner, nullptr);
    }
    g_source_attach(impl.exitWatch, impl.context);
}

void Subprocess::Impl::exited(Subprocess& owner, const ProgramExit& exit) {
    owner.impl_->reaped = true;
    owner.exitedNormally_ = exit.exited;
    owner.exitStatus_ = exit.exited ? exit.status : -1;
    owner.finishStep();
}

void Subprocess::Impl::readLine(Subprocess& owner) {
    g_data_input_stream_read_line_async(owner.impl_->lines, G_PRIORITY_DEFAULT, owner.impl_->reading, &Impl::onLine,
                                        &owner);
}

void Subprocess::Impl::readChunk(Drain& drain) {
    g_input_stream_read_bytes_async(drain.stream, 65536, G_PRIORITY_DEFAULT, drain.owner->impl_->reading,
                                    &Impl::onChunk, &drain);
}

void Subprocess::Impl::heardOutput(Subprocess& owner) {
    Impl& impl = *owner.impl_;
    if (!impl.silence) return;
    // Output came: the silence starts again from now.
    destroySource(impl.silence);
    impl.silence = killer(owner, impl.silenceMs);
}

void Subprocess::Impl::onLine(GObject* source, GAsyncResult* result, gpointer data) {
    auto& owner = *static_cast<Subprocess*>(data);
    gsize length = 0;
    char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
    if (!line) {  // end of output, or a read error: either way nothing more comes
        owner.finishStep();
        return;
    }
    heardOutput(owner);
    if (owner.onOutputLine_) owner.onOutputLine_(std::string_view(line, length));
    g_free(line);
    readLine(owner);
}

void Subprocess::Impl::onChunk(GObject* source, GAsyncResult* result, gpointer data) {
    auto& drain = *static_cast<Drain*>(data);
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
    gsize size = 0;
    const auto* chunk = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
    if (!bytes || size == 0) {  // the end, or a read error
        if (bytes) g_bytes_unref(bytes);
        drain.owner->finishStep();
        return;
    }
    if (&drain == &drain.owner->impl_->output) heardOutput(*drain.owner);
    drain.text->append(chunk, size);
    if (drain.text->size() > drain.limit) drain.text->erase(0, drain.text->size() - drain.limit);
    g_bytes_unref(bytes);
    readChunk(drain);
}

GSource* Subprocess::Impl::killer(Subprocess& owner, guint ms) {
    GSource* source = g_timeout_source_new(ms);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            auto& owner = *static_cast<Subprocess*>(data);
            if (!owner.finished_) {
                owner.timedOut_ = true;
                owner.kill();
                // A child of the process may keep its output open: stop reading it.
                g_cancellable_cancel(owner.impl_->reading);
            }
            return G_SOURCE_REMOVE;
        },
        &owner, nullptr);
    g_source_attach(source, owner.impl_->context);
    return source;
}

void Subprocess::finishStep() {
    if (--pendingSteps_ > 0) return;
    finished_ = true;
    impl_->stopTimers();
    auto keep = std::move(self_);
    if (auto onExit = std::move(onExit_)) onExit(*this);
    onOutputLine_ = nullptr;
}

void Subprocess::kill() {
    if (!finished_) impl_->signal(pid_, SIGKILL);
}

void Subprocess::terminate() {
    if (!finished_) impl_->signal(pid_, SIGTERM);
}

void Subprocess::setTimeout(double seconds) {
    if (finished_) return;
    destroySource(impl_->deadline);
    impl_->deadline = Impl::killer(*this, milliseconds(seconds));
}

void Subprocess::setSilenceTimeout(double seconds) {
    if (finished_) return;
    destroySource(impl_->silence);
    impl_->silenceMs = milliseconds(seconds);
    impl_->silence = Impl::killer(*this, impl_->silenceMs);
}

Subprocess::Result Subprocess::run(const std::vector<std::string>& argv, double timeoutSeconds) {
    Result result;
    // The child is watched and read on a main context of this call's own, where the time-out can
    // fire while the child's pipes stay silent.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    {
        bool done = false;
        auto started = start(
            argv, nullptr,
            [&](Subprocess& process) {
                result.timedOut = process.timedOut();
                result.exitedNormally = process.exitedNormally();
                result.exitStatus = process.exitStatus();
                result.standardOutput = std::move(process.impl_->outputText);
                result.standardError = process.standardError();
                done = true;
            },
            true);
        if (started) {
            result.launched = true;
            if (timeoutSeconds > 0) (*started)->setTimeout(timeoutSeconds);
            while (!done) g_main_context_iteration(context, TRUE);
        } else {
            result.error = started.error().message;
        }
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return result;
}

}  // namespace platform
