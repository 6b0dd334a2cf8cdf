#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace platform {

// A web context: the web views made with it share its persistent website data (cookies, local
// storage, IndexedDB, service workers, caches) and its web processes. The program's own (shared())
// is made on first use and never destroyed; each further account has one of its own (make), whose
// data lives in its own folders, apart from every other context's. Main thread only.
//
// What WebKit shares between contexts: nothing but the UI process. WebKitGTK's GTK 3 API (4.1, up
// to 2.50 at least) starts a network process of its own for each context with its own data
// manager, and web processes are never shared between contexts (docs/accounts.md). The single
// network process for several sessions is the GTK 4 API's (WebKitNetworkSession) alone.
class WebContext {
public:
    struct Configuration {
        // Website data (cookies in "cookies.sqlite", storage, databases); created when missing.
        std::filesystem::path dataDirectory;
        // Disk caches; created when missing.
        std::filesystem::path cacheDirectory;
    };

    // Sets where the data lives. Only before the context exists (the first web view makes it);
    // false and logged afterwards. Without it the folders are
    // $XDG_DATA_HOME/<bundle identifier>/WebsiteData and $XDG_CACHE_HOME/<bundle identifier>/WebKit.
    static bool configure(Configuration configuration);
    static WebContext& shared();

    // A context of its own whose website data lives in `configuration`'s folders (created when
    // missing, private to the user), set up as the shared one is (spelling, languages, the web
    // process module, persistent cookies, refused downloads). Its web views keep it; once the last
    // holder lets go, WebKit ends its session and its folders may be deleted.
    static std::shared_ptr<WebContext> make(Configuration configuration);
    ~WebContext();
    WebContext(const WebContext&) = delete;
    WebContext& operator=(const WebContext&) = delete;

    // Spelling is checked as the user types in every page, in these languages (dictionary tags:
    // "en_US"; a tag whose dictionary is missing is left out, one of another region of the
    // language serves); none: no checking. WebKit loads the dictionaries itself. Kept for contexts
    // made later, which start with them; takes effect at once in every page of every context that
    // exists. Main thread.
    static void setSpellCheckingLanguages(std::vector<std::string> languages);
    static const std::vector<std::string>& spellCheckingLanguages();

    const Configuration& configuration() const { return configuration_; }

    // Trusts exactly the certificate in the PEM file `certificateFile` for connections to `host`
    // (a host name or address, any port), beside the system's trust store. Nothing else about
    // certificate checking changes. Kept: every network process watched later is told again (see
    // below). False when the file holds no certificate.
    bool allowTLSCertificateForHost(const std::filesystem::path& certificateFile, const std::string& host);

    // WebKit's network process (loading, cookies, TLS for every page) may end on its own (a crash,
    // a kill); WebKit starts a new one for the next request, but what the program told the old one
    // (the certificates allowed above) is lost and a page that lived through it is left with
    // failing requests. The handler hears of the process watched: `watched` when the watch begins,
    // `running` once it has answered a first question (it is past its start), `ended` when it has
    // ended (the watch then stops). All on the main loop. Setting a handler replaces the last one.
    enum class NetworkProcessEvent { watched, running, ended };
    void setNetworkProcessHandler(std::function<void(NetworkProcessEvent event, int pid)> handler);
    // Has WebKit start its network process now unless one runs (WebKit starts it within this
    // call), and watches it from its start, unless one is watched already; a new one is told the
    // kept certificates. False when there is none to watch yet (WebKit still holds one that has
    // just ended: the watch follows once WebKit has let go of it).
    bool watchNetworkProcess();
    // The process watched; 0 when none.
    int watchedNetworkProcess() const { return networkProcess_; }
    // Whether the process watched has ended or is ending. Its `ended` comes later, from the main
    // loop: the failures its end causes (a page's loads) may come first.
    bool watchedNetworkProcessIsEnding() const;
    // A running network process of this program, found among its child processes; 0 when there
    // is none. With several contexts there are several: watchNetworkProcess watches the one no
    // other context watches.
    static int findNetworkProcess();
    // WebKit keeps a context's session (its network process) alive for a while after the program
    // let go of the context, and that process goes on writing its caches into the context's
    // folders. Ends `pid`, a network process of this program that no live context watches any
    // more, and waits a moment until it is gone: before a removed account's folders are deleted.
    // False when `pid` is no such process or did not end in time.
    static bool endNetworkProcessLeftBehind(int pid);

    // Takes every page of every web process off the accessibility bus, or gives them back
    // (PageAccessibilityRelay): effective at once, whatever the pages do meanwhile.
    void setPagesWithheldFromAccessibility(bool withheld);
    bool pagesWithheldFromAccessibility() const;

    // Removes every kind of website data of every site, however old. `completion` runs once on the
    // main loop, with false when WebKit reported a failure.
    void removeAllWebsiteData(std::function<void(bool succeeded)> completion);

    WebKitWebContext* gobj() const { return context_; }

    // Sets what WebKit reads from the environment as it starts each web process (the address of
    // the accessibility relay). Setting a variable can reallocate the environment under a thread
    // that reads it meanwhile (a library's set-up, a transfer asking for its proxy), so the
    // program calls this on its main thread before it starts any thread that reads the
    // environment; the first context calls it too. Later calls do nothing.
    static void prepareEnvironment();

private:
    explicit WebContext(Configuration configuration);
    static std::optional<Configuration>& pendingConfiguration();
    // What every context needs of the process, before WebKit's first data manager: done once.
    static void prepareProcess();

    // Watches the network process that runs now, if any is not watched yet.
    bool watchRunningNetworkProcess();
    bool startAndWatchNetworkProcess(bool askAgain);
    void networkProcessEnded();
    void notify(NetworkProcessEvent event, int pid);

    struct AllowedCertificate;
    Configuration configuration_;
    WebKitWebContext* context_ = nullptr;
    std::vector<AllowedCertificate> allowedCertificates_;
    std::function<void(NetworkProcessEvent, int)> networkProcessHandler_;
    int networkProcess_ = 0;
    int networkProcessDescriptor_ = -1;  // a pidfd: readable once the process has ended
    unsigned networkProcessSource_ = 0;
    // Answers WebKit gives after the context has gone find it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform
