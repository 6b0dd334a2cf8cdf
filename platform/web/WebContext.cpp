#include "platform/web/WebContext.h"

#include <dlfcn.h>
#include <glib-unix.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/web/PageAccessibilityRelay.h"
#include "platform/web/WebProcessMessages.h"

namespace platform {

namespace {
bool created = false;

WebContext::Configuration defaultConfiguration() {
    std::string identifier = Bundle::main().bundleIdentifier();
    if (identifier.empty()) identifier = "net.vantreo.mac.WhatsApp";
    return {FileManager::applicationSupportDirectory() / identifier / "WebsiteData",
            FileManager::cachesDirectory() / identifier / "WebKit"};
}
constexpr std::string_view kNetworkProcessExecutable = "WebKitNetworkProcess";

// Whether `pid` is a process of WebKit's network process executable.
bool isNetworkProcess(int pid) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && executable.filename() == kNetworkProcessExecutable;
}

// Whether `pid` is on its way out. A process closes its files while it exits, before its exit is
// complete (when a pidfd of it becomes readable): what its closed connections cause elsewhere can
// come first. The kernel marks a process that has begun to exit with PF_EXITING in the flags of
// /proc/PID/stat.
bool isExiting(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    // The name, in parentheses, may hold anything; the fields after it are numbers, the state first.
    const auto end = text.rfind(')');
    if (end == std::string::npos) return false;
    std::istringstream fields(text.substr(end + 1));
    std::string state;
    long parent = 0, group = 0, session = 0, terminal = 0, terminalGroup = 0;
    unsigned long flags = 0;
    if (!(fields >> state >> parent >> group >> session >> terminal >> terminalGroup >> flags)) return false;
    constexpr unsigned long kExiting = 0x4;  // PF_EXITING
    return (flags & kExiting) != 0 || state == "Z" || state == "X";
}

std::vector<int> numbersIn(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) {
        int value = 0;
        const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (failure == std::errc() && end == word.data() + word.size() && value > 0) numbers.push_back(value);
    }
    return numbers;
}

// WebKit's network process loads the system's certificate store when it makes its first TLS
// connection: GnuTLS parses every certificate of it (23 MiB at the peak) and frees most of it
// again, but what it keeps lies between what it freed, so glibc keeps the freed 18 MiB in the
// process's heap. WebKit's memory monitor, which looks at the process every 30 s, gives freed heap
// back (malloc_trim) when the process's footprint (its anonymous private memory) is above the
// conservative threshold. By default that is a third of 3 GiB, which a network process never
// reaches; ours is set above what a network process holds live (about 11 MiB after a page's
// start) and below what it holds with the store's leftovers (about 29 MiB), so the first check
// after the start gives them back. A network process that holds more than that live is asked to
// release memory, its caches included, at every check, which is why the checks keep WebKit's own
// interval. Above the strict threshold WebKit releases more; the process is never killed for its
// size.
void limitNetworkProcessMemory() {
    constexpr unsigned kMemoryLimitMiB = 64;
    constexpr double kConservativeThreshold = 0.3;  // 19 MiB
    constexpr double kStrictThreshold = 0.75;       // 48 MiB
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, kMemoryLimitMiB);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, kConservativeThreshold);
    webkit_memory_pressure_settings_set_strict_threshold(settings, kStrictThreshold);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
    // Applies to every network process started from now on: this runs before the first.
    webkit_website_data_manager_set_memory_pressure_settings(settings);
    webkit_memory_pressure_settings_free(settings);
}

// The folder of the program's web-process module: below the folder of this library, which lies in
// the program's library folder in the build and the install trees alike.
std::filesystem::path webProcessModuleDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&webProcessModuleDirectory), &info) == 0 || !info.dli_fname) return {};
    std::error_code error;
    const auto library = std::filesystem::weakly_canonical(info.dli_fname, error);
    if (error) return {};
    return library.parent_path() / webprocess::kModuleDirectory;
}

// This process's children: every thread lists those it started.
std::vector<int> childProcesses() {
    std::vector<int> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream file(task.path() / "children");
        std::stringstream text;
        text << file.rdbuf();
        for (int pid : numbersIn(text.str())) children.push_back(pid);
    }
    return children;
}

}  // namespace

std::optional<WebContext::Configuration>& WebContext::pendingConfiguration() {
    static std::optional<Configuration> configuration;
    return configuration;
}

namespace {
std::vector<std::string>& spellingLanguages() {
    static auto* languages = new std::vector<std::string>;  // never destroyed
    return *languages;
}

void applySpellChecking(WebKitWebContext* context) {
    const auto& languages = spellingLanguages();
    if (languages.empty()) {
        webkit_web_context_set_spell_checking_enabled(context, FALSE);
        return;
    }
    std::vector<const char*> tags;
    for (const auto& tag : languages) tags.push_back(tag.c_str());
    tags.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, tags.data());
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

// The page speaks the user's language as the program does (its navigator.languages and the
// Accept-Language of its requests): the languages of the program's locale, LANGUAGE's list
// included, as tags ("de-AT", "de"). WebKit on its own reads LC_MESSAGES alone. Nothing is set
// for the C locale, where WebKit's default (English) stays.
std::vector<std::string> userLanguageTags() {
    std::vector<std::string> tags;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name) {
        std::string tag = *name;
        if (tag.empty() || tag == "C" || tag == "POSIX" || tag.find_first_of(".@") != std::string::npos) continue;
        std::replace(tag.begin(), tag.end(), '_', '-');
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    }
    return tags;
}

void applyPreferredLanguages(WebKitWebContext* context) {
    const auto languages = userLanguageTags();
    if (languages.empty()) return;
    std::vector<const char*> tags;
    for (const auto& tag : languages) tags.push_back(tag.c_str());
    tags.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, tags.data());
}
}  // namespace

namespace {
// The contexts that exist, the shared one included once made.
std::vector<WebContext*>& liveContexts() {
    static auto* contexts = new std::vector<WebContext*>;  // never destroyed
    return *contexts;
}
}  // namespace

void WebContext::setSpellCheckingLanguages(std::vector<std::string> languages) {
    spellingLanguages() = std::move(languages);
    for (WebContext* context : liveContexts()) applySpellChecking(context->gobj());
}

const std::vector<std::string>& WebContext::spellCheckingLanguages() { return spellingLanguages(); }

bool WebContext::configure(Configuration configuration) {
    if (created) {
        systemLog("The web context exists already: its data folders stay as they are", LogLevel::warning);
        return false;
    }
    pendingConfiguration() = std::move(configuration);
    return true;
}

WebContext& WebContext::shared() {
    static WebContext* instance = [] {
        created = true;
        return new WebContext(pendingConfiguration().value_or(defaultConfiguration()));
    }();
    return *instance;
}

struct WebContext::AllowedCertificate {
    std::filesystem::path file;
    std::string host;
    GTlsCertificate* certificate;  // held for the life of the context
};

std::shared_ptr<WebContext> WebContext::make(Configuration configuration) {
    return std::shared_ptr<WebContext>(new WebContext(std::move(configuration)));
}

void WebContext::prepareEnvironment() {
    static const bool prepared = [] {
        // Every web process reaches the accessibility bus through the relay, so that the program
        // can take the pages off it (WebKit reads the variable as it starts each web process).
        if (const auto& relay = PageAccessibilityRelay::shared().address()) {
            g_setenv("WEBKIT_A11Y_BUS_ADDRESS", relay->c_str(), TRUE);
        } else {
            systemLog("The pages cannot be withheld from the accessibility bus: they are not offered to it",
                      LogLevel::warning);
            g_setenv("WEBKIT_A11Y_BUS_ADDRESS", "unix:path=/nonexistent/parlivo-no-accessibility-relay", TRUE);
        }
        return true;
    }();
    (void)prepared;
}

void WebContext::prepareProcess() {
    static const bool prepared = [] {
        limitNetworkProcessMemory();
        prepareEnvironment();
        return true;
    }();
    (void)prepared;
}

WebContext::WebContext(Configuration configuration) : configuration_(std::move(configuration)) {
    // Website data is the user's session: only the user may read it.
    FileManager::makePrivateDirectory(configuration_.dataDirectory);
    FileManager::makePrivateDirectory(configuration_.cacheDirectory);
    const std::string data = configuration_.dataDirectory.string();
    const std::string cache = configuration_.cacheDirectory.string();
    prepareProcess();
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                                        nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_WEB_BROWSER);
    // The spell checker loads enchant and its providers when it is given its languages (some
    // 8 ms): that waits until the main loop has nothing else to do, past the page's request.
    // It checks in this process, so a web process started meanwhile asks it in the languages
    // set by then.
    struct Later {
        WebKitWebContext* context;
        std::weak_ptr<bool> alive;
    };
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer data) -> gboolean {
            const auto* later = static_cast<Later*>(data);
            if (const auto alive = later->alive.lock(); alive && *alive) applySpellChecking(later->context);
            return G_SOURCE_REMOVE;
        },
        new Later{context_, alive_}, +[](gpointer data) { delete static_cast<Later*>(data); });
    applyPreferredLanguages(context_);
    // The program's part of every web process (platform/webprocess), loaded by WebKit into each one
    // it starts: without it no request for the microphone or camera can be traced to the page's
    // main frame, and every one is refused.
    const auto module = webProcessModuleDirectory();
    std::error_code missing;
    if (!module.empty() && std::filesystem::is_regular_file(module / webprocess::kModuleFileName, missing)) {
        webkit_web_context_set_web_extensions_directory(context_, module.c_str());
    } else {
        systemLog("The web process module is missing in " + module.string() +
                      ": the page's requests for the microphone and camera are refused",
                  LogLevel::warning);
    }
    // Cookies outlive the process like the rest of the session.
    const std::string cookies = (configuration_.dataDirectory / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(
                                                     webkit_web_context_get_website_data_manager(context_)),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // WebKit's own downloads are not used: the program fetches and saves files itself.
    g_signal_connect(context_, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                         WebKitURIRequest* request = webkit_download_get_request(download);
                         const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
                         systemLog(std::string("Refused a download the page started by itself: ") + (uri ? uri : "?"),
                                   LogLevel::info);
                         webkit_download_cancel(download);
                     }),
                     nullptr);
    liveContexts().push_back(this);
}

WebContext::~WebContext() {
    std::erase(liveContexts(), this);
    *alive_ = false;
    if (networkProcessSource_ != 0) g_source_remove(networkProcessSource_);
    if (networkProcessDescriptor_ >= 0) close(networkProcessDescriptor_);
    for (const auto& allowed : allowedCertificates_) g_object_unref(allowed.certificate);
    // The views made with it hold WebKit's context as long as they live.
    g_object_unref(context_);
}

bool WebContext::allowTLSCertificateForHost(const std::filesystem::path& certificateFile, const std::string& host) {
    GTlsCertificate* certificate = nullptr;
    for (const auto& allowed : allowedCertificates_)
        if (allowed.file == certificateFile && allowed.host == host) certificate = allowed.certificate;
    if (!certificate) {
        GError* error = nullptr;
        certificate = g_tls_certificate_new_from_file(certificateFile.c_str(), &error);
        if (!certificate) {
            systemLog("No certificate to trust in " + certificateFile.string() + ": " + (error ? error->message : "?"),
                      LogLevel::warning);
            if (error) g_error_free(error);
            return false;
        }
        allowedCertificates_.push_back({certificateFile, host, certificate});
    }
    webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host.c_str());
    return true;
}

void WebContext::setPagesWithheldFromAccessibility(bool withheld) {
    PageAccessibilityRelay::shared().setWithheld(withheld);
}

bool WebContext::pagesWithheldFromAccessibility() const { return PageAccessibilityRelay::shared().withheld(); }

void WebContext::removeAllWebsiteData(std::function<void(bool succeeded)> completion) {
    auto* held = new std::function<void(bool)>(std::move(completion));
    webkit_website_data_manager_clear(
        webkit_web_context_get_website_data_manager(context_), WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
            GError* error = nullptr;
            const bool ok = webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
            if (error) {
                systemLog(std::string("Removing website data failed: ") + error->message, LogLevel::warning);
                g_error_free(error);
            }
            if (*done) (*done)(ok);
        },
        held);
}

}  // namespace platform

namespace platform {

bool WebContext::endNetworkProcessLeftBehind(int pid) {
    if (pid <= 0) return false;
    // A live context's own process is not left behind, nor anything but this program's network
    // process.
    for (const WebContext* context : liveContexts())
        if (context->networkProcess_ == pid) return false;
    const auto children = childProcesses();
    if (std::find(children.begin(), children.end(), pid) == children.end() || !isNetworkProcess(pid)) return false;
    if (::kill(pid, SIGKILL) != 0) return false;
    // Gone once it is a zombie (WebKit reaps it from the main loop) or reaped; a moment at most.
    for (int tries = 0; tries < 200; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
        g_usleep(10000);
    }
    return false;
}

int WebContext::findNetworkProcess() {
    for (int pid : childProcesses())
        if (isNetworkProcess(pid)) return pid;
    return 0;
}

void WebContext::setNetworkProcessHandler(std::function<void(NetworkProcessEvent, int)> handler) {
    networkProcessHandler_ = std::move(handler);
}

void WebContext::notify(NetworkProcessEvent event, int pid) {
    // The handler may replace itself.
    if (auto handler = networkProcessHandler_) handler(event, pid);
}

bool WebContext::watchNetworkProcess() {
    if (networkProcess_ != 0) return true;
    return startAndWatchNetworkProcess(true);
}

// A question that only the network process answers makes WebKit start one when none runs, and
// WebKit spawns it within the call: the process is among our children when the call returns, so
// the watch begins with it, before a page has used it. The answer comes once the process is past
// its start. When WebKit still held a process that had just ended (its end not yet noticed), the
// question is dropped as WebKit lets go of that one, and a new question then starts a new process.
bool WebContext::startAndWatchNetworkProcess(bool askAgain) {
    struct Question {
        WebContext* context;
        std::weak_ptr<bool> alive;
        bool askAgain;
        int pid = 0;  // the process watched when it was asked
    };
    auto* question = new Question{this, alive_, askAgain};
    WebKitCookieManager* cookies =
        webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context_));
    webkit_cookie_manager_get_accept_policy(
        cookies, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Question> asked(static_cast<Question*>(data));
            webkit_cookie_manager_get_accept_policy_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
            if (asked->alive.expired()) return;
            WebContext* self = asked->context;
            if (asked->pid != 0 && asked->pid == self->networkProcess_) {
                if (!self->watchedNetworkProcessIsEnding()) self->notify(NetworkProcessEvent::running, asked->pid);
                return;
            }
            // Asked once more at most: a process that cannot be found is not looked for in a loop.
            if (self->networkProcess_ == 0 && asked->askAgain) self->startAndWatchNetworkProcess(false);
        },
        question);
    const bool watching = watchRunningNetworkProcess();
    question->pid = networkProcess_;
    return watching;
}

bool WebContext::watchRunningNetworkProcess() {
    if (networkProcess_ != 0) return true;
    // WebKit runs a network process for each context: the one no other context watches is this
    // one's, as the process WebKit has just started for this context's question is the only one
    // nobody watches yet. Should WebKit share one between contexts, the shared one is watched.
    int pid = 0;
    for (int candidate : childProcesses()) {
        if (!isNetworkProcess(candidate)) continue;
        const bool watchedElsewhere = std::any_of(liveContexts().begin(), liveContexts().end(), [&](WebContext* other) {
            return other != this && other->networkProcess_ == candidate;
        });
        if (!watchedElsewhere) {
            pid = candidate;
            break;
        }
        if (pid == 0) pid = -candidate;  // the first one watched elsewhere, should no other be found
    }
    if (pid < 0) pid = -pid;
    if (pid == 0) return false;
    const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0) {
        systemLog("Cannot watch the network process " + std::to_string(pid), LogLevel::info);
        return false;
    }
    // The number may have been taken by another process between the look and the open.
    if (!isNetworkProcess(pid)) {
        close(descriptor);
        return false;
    }
    networkProcess_ = pid;
    networkProcessDescriptor_ = descriptor;
    networkProcessSource_ = g_unix_fd_add(
        descriptor, G_IO_IN,
        +[](gint, GIOCondition, gpointer data) -> gboolean {
            auto* self = static_cast<WebContext*>(data);
            self->networkProcessSource_ = 0;
            self->networkProcessEnded();
            return G_SOURCE_REMOVE;
        },
        this);
    notify(NetworkProcessEvent::watched, pid);
    // A new process knows nothing of what the one before it was told.
    for (const auto& allowed : allowedCertificates_)
        webkit_web_context_allow_tls_certificate_for_host(context_, allowed.certificate, allowed.host.c_str());
    return true;
}

bool WebContext::watchedNetworkProcessIsEnding() const {
    if (networkProcessDescriptor_ < 0) return false;
    pollfd descriptor{networkProcessDescriptor_, POLLIN, 0};
    if (poll(&descriptor, 1, 0) > 0 && (descriptor.revents & POLLIN) != 0) return true;
    return isExiting(networkProcess_);
}

void WebContext::networkProcessEnded() {
    const int pid = networkProcess_;
    systemLog("The network process " + std::to_string(pid) + " ended", LogLevel::warning);
    close(networkProcessDescriptor_);
    networkProcessDescriptor_ = -1;
    networkProcess_ = 0;
    notify(NetworkProcessEvent::ended, pid);
}

}  // namespace platform
