#include "platform/system/URLSession.h"

#include <curl/curl.h>

#include <dlfcn.h>
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/LibraryLoading.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/Text.h"

namespace platform {
namespace {

// libcurl is opened at the first transfer, on its worker, instead of with the program: it and
// the libraries it brings (LDAP, SSH, RTMP and more, a dozen) took 12 to 16 ms before main() at
// every start (bench/README.md, "The start, a fourth look"). Debian's libcurl built on GnuTLS,
// the TLS that GIO and WebKit's network process use already, so that the UI process holds no
// second TLS library (bench/README.md, "Memory: one TLS library"). Only the functions below are
// used; the names' types come from its header, so a mismatch cannot build.
struct Curl {
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    std::string problem;  // why it could not be opened; empty once it is
};

constexpr const char* kCurlLibrary = "libcurl-gnutls.so.4";

// libcurl's SSH support (libssh2, which Debian builds on OpenSSL) sets OpenSSL up in
// curl_global_init, on the calling thread, and OpenSSL keeps an error queue for that thread which
// a worker's end does not free. Nothing else in the process uses OpenSSL (TLS and ciphers are
// GnuTLS's, and only HTTP and HTTPS are ever allowed), so what it keeps for this thread is freed
// at once.
void freeOpenSSLThreadState() {
    void* crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!crypto) return;
    if (auto stop = reinterpret_cast<void (*)()>(dlsym(crypto, "OPENSSL_thread_stop"))) stop();
    dlclose(crypto);
}

// Opened and set up once, by whichever thread asks first; the others wait for it. Never closed.
const Curl& curl() {
    static const Curl* const opened = [] {
        auto* library = new Curl();
        OpenedLibrary file(kCurlLibrary);
        decltype(&::curl_global_init) globalInit = nullptr;
        file.find(globalInit, "curl_global_init");
        file.find(library->easyInit, "curl_easy_init");
        file.find(library->easyCleanup, "curl_easy_cleanup");
        file.find(library->easySetopt, "curl_easy_setopt");
        file.find(library->easyPerform, "curl_easy_perform");
        file.find(library->easyGetinfo, "curl_easy_getinfo");
        file.find(library->easyStrerror, "curl_easy_strerror");
        file.find(library->slistAppend, "curl_slist_append");
        file.find(library->slistFreeAll, "curl_slist_free_all");
        library->problem = file.problem();
        if (library->problem.empty() && globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            library->problem = std::string(kCurlLibrary) + " could not be set up";
        if (library->problem.empty()) freeOpenSSLThreadState();
        if (!library->problem.empty()) systemLog("No transfer can be made: " + library->problem, LogLevel::error);
        return library;
    }();
    return *opened;
}

struct BodySink {
    std::vector<uint8_t> bytes;
    size_t limit;
};

// True when the transfer failed on a connection that was reset or closed before any of the
// answer arrived, and sending the request again cannot do anything twice.
bool wasResetBeforeAnswer(CURL* h, CURLcode result, const std::string& method) {
    switch (result) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        break;
    default:
        return false;
    }
    long osErrno = 0, headerBytes = 0, requestBytes = 0;
    curl().easyGetinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    curl().easyGetinfo(h, CURLINFO_HEADER_SIZE, &headerBytes);
    curl().easyGetinfo(h, CURLINFO_REQUEST_SIZE, &requestBytes);
    if (headerBytes > 0) return false;
    if (osErrno != 0 && osErrno != ECONNRESET && osErrno != ENOTCONN && osErrno != EPIPE) return false;
    return requestBytes == 0 || method == "GET" || method == "HEAD";
}

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    if (n > sink->limit - sink->bytes.size()) return 0;  // aborts the transfer
    sink->bytes.insert(sink->bytes.end(), data, data + n);
    return n;
}

// Transfers under way in the whole process, and whether the process is ending. libcurl and
// GnuTLS must be left alone before the process's exit handlers tear GnuTLS down, or a worker
// still in a handshake crashes the exit.
struct Transfers {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    std::atomic<bool> ending{false};

    static Transfers& shared() {
        static auto* transfers = new Transfers();  // never destroyed: workers may outlive main
        return *transfers;
    }
};

// Counts one transfer for as long as it lives.
class TransferScope {
public:
    TransferScope() {
        std::lock_guard lock(Transfers::shared().mutex);
        ++Transfers::shared().running;
    }
    ~TransferScope() {
        auto& transfers = Transfers::shared();
        std::lock_guard lock(transfers.mutex);
        if (--transfers.running == 0) transfers.idle.notify_all();
    }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;
};

// Stops the transfer once its request has been cancelled or the process is ending; libcurl asks
// at least about once a second, also while nothing moves.
int abortWhenCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    if (Transfers::shared().ending.load()) return 1;
    const auto* cancellation = static_cast<const std::atomic<bool>*>(user);
    return cancellation && cancellation->load() ? 1 : 0;
}

// The system's authorities as one file, where the distribution keeps it (Debian's first); empty
// when none of these is there. GnuTLS reads a whole folder of authorities file by file (Debian's
// holds each authority two or three times over, under its name, its hash and in the bundle), so
// the bundle is what a transfer trusts: about 140 certificates, 5 ms to read.
const std::string& systemAuthorityBundle() {
    static const std::string bundle = [] {
        for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                                 "/etc/ssl/ca-bundle.pem", "/etc/pki/tls/cacert.pem", "/etc/ssl/cert.pem"}) {
            std::error_code error;
            if (std::filesystem::is_regular_file(path, error)) return std::string(path);
        }
        return std::string();
    }();
    return bundle;
}

// The system's bundle and an extra authorities file (the development build's loopback CA) in one
// file that libcurl can be told, as libcurl on GnuTLS takes a single file: made once per extra
// file, in memory (a memfd, named by its /proc/self/fd path, closed on exec), and kept for the
// process's life. Empty when the extra file cannot be read, so that no transfer goes ahead
// without an authority it was told to trust.
std::string bundleWithExtraAuthority(const std::string& extra) {
    static std::mutex mutex;
    static auto* const made = new std::map<std::string, std::string>();  // never destroyed
    std::lock_guard lock(mutex);
    if (const auto found = made->find(extra); found != made->end()) return found->second;
    constexpr std::uintmax_t kLimit = std::uintmax_t(8) << 20;
    const auto extraText = FileManager::contentsAtPath(extra, kLimit);
    if (!extraText) return {};
    std::string text;
    if (const std::string& system = systemAuthorityBundle(); !system.empty())
        if (auto systemText = FileManager::contentsAtPath(system, kLimit)) text = std::move(*systemText) + "\n";
    text += *extraText;
    const int fd = memfd_create("parlivo-authorities", MFD_CLOEXEC);
    if (fd < 0) return {};
    for (size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return {};
        }
        written += size_t(n);
    }
    return (*made)[extra] = "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

// Enough for the page's own fetches beside a download or two; more would only compete for the
// same link.
constexpr unsigned kConcurrentTransfers = 4;

URLSession::URLSession(Configuration configuration)
    : configuration_(std::move(configuration)),
      queue_(std::make_unique<WorkQueue>(configuration_.label, 1, "url-completion")),
      transfers_(std::make_unique<WorkQueue>(configuration_.label + ".transfers", kConcurrentTransfers,
                                             "url-transfer")) {}

URLSession::~URLSession() = default;

bool URLSession::endAllTransfers(double seconds) {
    auto& transfers = Transfers::shared();
    transfers.ending = true;
    std::unique_lock lock(transfers.mutex);
    return transfers.idle.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [&] { return transfers.running == 0; });
}

URLSession& URLSession::shared() {
    // Never destroyed: a completion may still be queued while the process exits.
    static URLSession* session = new URLSession(Configuration{
        Bundle::main().infoString("ParlivoConfigurationCAFile").value_or(std::string()), "URLSession.shared"});
    return *session;
}

void URLSession::dataTask(URLRequest request, Completion completion) {
    transfers_->async([this, request = std::move(request), completion = std::move(completion)]() mutable {
        perform(request, [this, &completion](Expected<URLResult> result) {
            queue_->async([completion = std::move(completion), result = std::move(result)]() mutable {
                completion(std::move(result));
            });
        });
        // A connection reads the whole bundle of authorities (3.7 MiB while it lives) and frees
        // it as it ends, among what stays: the allocator is asked to give it back.
        MainQueue::async([] { ProcessMemory::releaseFreedMemorySoon(); });
    });
}

Error URLSession::errorForCurlCode(int curlCode, long osErrno, const std::string& detail) {
    long code = URLErrorCode::unknown;
    std::string message = detail;
    if (message.empty()) {
        const Curl& library = curl();
        message = library.problem.empty() ? library.easyStrerror(CURLcode(curlCode))
                                          : "transfer error " + std::to_string(curlCode);
    }
    switch (CURLcode(curlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
        code = URLErrorCode::timedOut;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
        code = URLErrorCode::cannotFindHost;
        break;
    case CURLE_COULDNT_CONNECT:
        code = (osErrno == ENETUNREACH || osErrno == ENETDOWN) ? URLErrorCode::notConnectedToInternet
                                                               : URLErrorCode::cannotConnectToHost;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        code = URLErrorCode::secureConnectionFailed;
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WRITE_ERROR:
        code = URLErrorCode::networkConnectionLost;
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        code = URLErrorCode::cancelled;
        break;
    case CURLE_URL_MALFORMAT:
        code = URLErrorCode::badURL;
        break;
    case CURLE_UNSUPPORTED_PROTOCOL:
        code = URLErrorCode::unsupportedURL;
        break;
    case CURLE_FILE_COULDNT_READ_FILE:
        code = URLErrorCode::fileDoesNotExist;
        break;
    default:
        break;
    }
    return Error{URLErrorDomain, code, std::move(message)};
}

std::optional<std::string> URLSession::requestProblem(const URLRequest& request) {
    // A line break (or NUL) in a header would end it early and start another of the sender's
    // choosing; a method is a token for the same reason.
    auto isToken = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
        });
    };
    if (!isToken(request.method)) return "the request method is not a token";
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name)) return "the request header name \"" + name + "\" is not a token";
        if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return "the value of the request header \"" + name + "\" holds a line break";
    }
    return std::nullopt;
}

void URLSession::perform(const URLRequest& request, const Completion& completion) {
    const TransferScope scope;
    if (Transfers::shared().ending.load()) {
        completion(failure(URLErrorDomain, URLErrorCode::cancelled, "cancelled"));
        return;
    }
    if (auto problem = requestProblem(request)) {
        completion(failure(URLErrorDomain, URLErrorCode::badURL, *problem));
        return;
    }
    const Curl& library = curl();
    if (!library.problem.empty()) {
        completion(failure(URLErrorDomain, URLErrorCode::unknown, "cannot start transfer: " + library.problem));
        return;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(library.easyInit(), library.easyCleanup);
    if (!handle) {
        completion(failure(URLErrorDomain, URLErrorCode::unknown, "cannot start transfer"));
        return;
    }
    CURL* h = handle.get();
    BodySink body{{}, request.maximumBodySize};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    // No "Expect: 100-continue" round trip, and no Content-Type we were not asked for (libcurl
    // would label every body as a form).
    headers = library.slistAppend(headers, "Expect:");
    const bool hasContentType = std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
        return equalsIgnoringCase(header.first, "Content-Type");
    });
    if (!hasContentType) headers = library.slistAppend(headers, "Content-Type:");
    for (const auto& [name, value] : request.headers) headers = library.slistAppend(headers, (name + ": " + value).c_str());
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerGuard(headers, library.slistFreeAll);

    // Every option must take: a refused one (the protocol rule above all) would otherwise be
    // lost without a word, and the transfer run without it.
    CURLcode refused = CURLE_OK;
    const char* refusedOption = "";
    auto set = [&](CURLoption option, const char* name, auto value) {
        if (refused != CURLE_OK) return;
        if (const CURLcode code = library.easySetopt(h, option, value); code != CURLE_OK) {
            refused = code;
            refusedOption = name;
        }
    };
    set(CURLOPT_URL, "URL", request.url.c_str());
    set(CURLOPT_NOSIGNAL, "NOSIGNAL", 1L);
    set(CURLOPT_ERRORBUFFER, "ERRORBUFFER", errorBuffer);
    set(CURLOPT_PROTOCOLS_STR, "PROTOCOLS_STR", request.fileURL ? "file" : "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "REDIR_PROTOCOLS_STR", "https");
    set(CURLOPT_FOLLOWLOCATION, "FOLLOWLOCATION", 1L);
    set(CURLOPT_MAXREDIRS, "MAXREDIRS", 10L);
    set(CURLOPT_TIMEOUT_MS, "TIMEOUT_MS", long(request.timeoutSeconds * 1000));
    set(CURLOPT_CONNECTTIMEOUT_MS, "CONNECTTIMEOUT_MS", long(request.timeoutSeconds * 1000));
    set(CURLOPT_SSL_VERIFYPEER, "SSL_VERIFYPEER", 1L);
    set(CURLOPT_SSL_VERIFYHOST, "SSL_VERIFYHOST", 2L);
    // The authorities trusted: a folder given in place of the system's, or the system's bundle
    // (and the extra file, when there is one); libcurl's own default, the system's folder, where
    // no bundle is found.
    const std::string& systemBundle = systemAuthorityBundle();
    std::string authorities = systemBundle;
    if (!configuration_.extraCAFile.empty() && configuration_.certificateFolder.empty()) {
        authorities = bundleWithExtraAuthority(configuration_.extraCAFile);
        if (authorities.empty()) {
            completion(failure(URLErrorDomain, URLErrorCode::secureConnectionFailed,
                               "cannot read the certificate authorities of " + configuration_.extraCAFile));
            return;
        }
    }
    if (!configuration_.certificateFolder.empty()) {
        set(CURLOPT_CAINFO, "CAINFO", static_cast<const char*>(nullptr));
        set(CURLOPT_CAPATH, "CAPATH", configuration_.certificateFolder.c_str());
    } else if (!authorities.empty()) {
        set(CURLOPT_CAINFO, "CAINFO", authorities.c_str());
        // The system's folder stays beside the file only where there is no bundle.
        if (!systemBundle.empty()) set(CURLOPT_CAPATH, "CAPATH", static_cast<const char*>(nullptr));
    }
    set(CURLOPT_WRITEFUNCTION, "WRITEFUNCTION", &appendBody);
    set(CURLOPT_WRITEDATA, "WRITEDATA", static_cast<void*>(&body));
    set(CURLOPT_HTTPHEADER, "HTTPHEADER", headers);
    if (request.stallTimeoutSeconds > 0) {
        set(CURLOPT_LOW_SPEED_LIMIT, "LOW_SPEED_LIMIT", 1L);
        set(CURLOPT_LOW_SPEED_TIME, "LOW_SPEED_TIME", std::max(1L, long(request.stallTimeoutSeconds + 0.5)));
    }
    if (request.cancellation && request.cancellation->load()) {
        completion(failure(URLErrorDomain, URLErrorCode::cancelled, "cancelled"));
        return;
    }
    set(CURLOPT_NOPROGRESS, "NOPROGRESS", 0L);
    set(CURLOPT_XFERINFOFUNCTION, "XFERINFOFUNCTION", &abortWhenCancelled);
    set(CURLOPT_XFERINFODATA, "XFERINFODATA",
        static_cast<void*>(const_cast<std::atomic<bool>*>(request.cancellation.get())));
    // An empty body still needs a non-null pointer, or libcurl reads the body from stdin.
    static const char emptyBody[] = "";
    const void* bodyBytes = request.body.empty() ? static_cast<const void*>(emptyBody) : request.body.data();
    if (request.method == "POST") {
        set(CURLOPT_POST, "POST", 1L);
        set(CURLOPT_POSTFIELDS, "POSTFIELDS", bodyBytes);
        set(CURLOPT_POSTFIELDSIZE_LARGE, "POSTFIELDSIZE_LARGE", curl_off_t(request.body.size()));
    } else if (request.method != "GET") {
        set(CURLOPT_CUSTOMREQUEST, "CUSTOMREQUEST", request.method.c_str());
        if (!request.body.empty()) {
            set(CURLOPT_POSTFIELDS, "POSTFIELDS", bodyBytes);
            set(CURLOPT_POSTFIELDSIZE_LARGE, "POSTFIELDSIZE_LARGE", curl_off_t(request.body.size()));
        }
    }
    if (refused != CURLE_OK) {
        completion(failure(URLErrorDomain, URLErrorCode::unknown,
                           std::string("cannot configure the transfer (") + refusedOption +
                               "): " + library.easyStrerror(refused)));
        return;
    }

    const auto started = std::chrono::steady_clock::now();
    CURLcode result = library.easyPerform(h);
    // A connection the server reset before a byte of its answer came back (a busy server whose
    // accept queue overflowed does this) is tried once more on a new connection: a request that
    // went nowhere, or a GET or HEAD that changes nothing on the server. A POST the server may
    // have read is never sent twice.
    if (result != CURLE_OK && wasResetBeforeAnswer(h, result, request.method) &&
        !(request.cancellation && request.cancellation->load())) {
        const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const long remaining = long((request.timeoutSeconds - spent) * 1000);
        if (request.timeoutSeconds <= 0 || remaining > 0) {
            body.bytes.clear();
            errorBuffer[0] = '\0';
            library.easySetopt(h, CURLOPT_FRESH_CONNECT, 1L);
            if (request.timeoutSeconds > 0) library.easySetopt(h, CURLOPT_TIMEOUT_MS, remaining);
            result = library.easyPerform(h);
        }
    }
    if (result != CURLE_OK) {
        long osErrno = 0;
        library.easyGetinfo(h, CURLINFO_OS_ERRNO, &osErrno);
        completion(failure(errorForCurlCode(result, osErrno, errorBuffer)));
        return;
    }
    URLResponse response;
    library.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &response.statusCode);
    char* effective = nullptr;
    if (library.easyGetinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) response.url = effective;
    completion(URLResult{std::move(response), std::move(body.bytes)});
}

}  // namespace platform
