#include "app/shell/Application.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gdk/gdk.h>
#include <glib-unix.h>
#include <pango/pangocairo.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/editable.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/textview.h>
#include <webkit2/webkit2.h>

#include "kit/WQApplicationInfo.h"
#include "kit/WQLaunchAtLoginManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/foundation/Translation.h"
#include "platform/media/GStreamer.h"
#include "platform/system/LoginItems.h"
#include "platform/system/URLSession.h"
#include "platform/ui/UserNotificationCenter.h"
#include "app/preferences/PreferencePanes.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "platform/ui/Appearance.h"
#include "platform/web/GraphicsDriver.h"
#include "platform/ui/AccessibilityBridge.h"
#include "platform/web/WebContext.h"
#include "app/shell/CommandLine.h"
#include "app/web/ChatLinks.h"
#include "app/shell/KeyWindow.h"
#include "app/shell/PreferencesWindowController.h"
#include "app/shell/SupportAlert.h"
#include "app/shell/TrellikParts.h"
#include "app/shell/VEXAboutWindowController.h"
#include "app/shell/WQWindow.h"
#include "app/shell/WQWindowController.h"
#include "app/shell/MainPage.h"
#include "app/shell/AccountDialogs.h"
#include "app/accounts/AccountStore.h"
#include "app/web/SharedConfiguration.h"
#include "platform/foundation/StartTimeline.h"
#include "app/shell/PhoneNumberDialog.h"
#include "app/web/SpellChecking.h"
#include "app/controls/DialogWindow.h"
#include "app/controls/ScreenStyle.h"

namespace parlivo {

namespace {

// How long after the start GStreamer's start goes on at the latest, when no page has loaded by
// then (GStreamer.h).
constexpr double kGStreamerStartLatest = 10.0;

// Help, the version and unknown options are answered before anything else: GTK itself needs a
// display before any option is read, and a program that only answers must neither open a window
// nor take the bus name from a running copy. An unknown option ends the program with status 2
// (a usage error) rather than starting a copy the user did not ask for: no launcher of ours
// passes one, so it is a typing mistake such as "-debug" for "-de".
std::optional<int> answerCommandLine(const std::vector<std::string>& arguments) {
    const CommandLine line(arguments);
    switch (line.request()) {
    case CommandLine::Request::help:
        std::fputs(CommandLine::helpText(tovak::WQApplicationInfo::applicationName()).c_str(), stdout);
        return 0;
    case CommandLine::Request::version:
        // The marketing version, then the build (the names are the platform's, crossed).
        std::printf("%s %s (%s)\n", tovak::WQApplicationInfo::applicationName().c_str(),
                    tovak::WQApplicationInfo::bundleVersionString().c_str(),
                    tovak::WQApplicationInfo::bundleShortVersionString().c_str());
        return 0;
    case CommandLine::Request::unknownOptions:
        std::fputs(line.unknownOptionsText().c_str(), stderr);
        return 2;
    case CommandLine::Request::start:
        break;
    }
    return std::nullopt;
}

// The program's icons (the tray's among them) are installed into the hicolor theme beside its
// resources. That share folder goes in front of XDG_DATA_DIRS, so the icon theme finds them in a
// build tree and under any prefix, for this process and the programs it starts.
void putOurShareFolderIntoDataDirs() {
    std::error_code error;
    const auto share = std::filesystem::weakly_canonical(platform::Bundle::main().resourcePath() / "..", error);
    if (error || !std::filesystem::is_directory(share / "icons", error)) return;
    const char* current = std::getenv("XDG_DATA_DIRS");
    const std::string dirs = current && *current ? current : "/usr/local/share/:/usr/share/";
    const std::string ours = share.string();
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        std::string entry = dirs.substr(start, end - start);
        while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
        if (entry == ours) return;
        start = end + 1;
    }
    g_setenv("XDG_DATA_DIRS", (ours + ":" + dirs).c_str(), TRUE);
}

// Why a start at login could not start what runs now: a run whose configuration server its
// environment names (scripts/run serves the configuration on a free port for as long as the
// program runs) would start at login without it, and fail. A program that names its servers
// itself (in its Info.plist, as the installed one does) can be started at login.
std::optional<std::string> whyNotStartedAtLogin() {
    const bool fromEnvironment = !platform::ProcessInfo::developmentEnvironment("PARLIVO_CONFIG_HOST").empty() ||
                                 !platform::ProcessInfo::developmentEnvironment("PARLIVO_CONFIG_HOST2").empty();
    if (!fromEnvironment) return std::nullopt;
    return platform::localized("LAUNCH_AT_LOGIN_UNAVAILABLE",
                               "Not available in this development run: started at login, the program would "
                               "be without the configuration server that scripts/run starts for it. Install "
                               "the program to start it at login.");
}

// The account a start asks for travels to the running copy in the activation's platform data,
// which GApplication builds in the starting process (its add_platform_data, which gtkmm does not
// wrap: this process's application class gets ours, which adds to GTK's).
std::string& accountForRunningCopy() {
    static std::string account;
    return account;
}

void (*gtkAddPlatformData)(GApplication*, GVariantBuilder*) = nullptr;

void addPlatformData(GApplication* application, GVariantBuilder* builder) {
    if (gtkAddPlatformData) gtkAddPlatformData(application, builder);
    if (!accountForRunningCopy().empty())
        g_variant_builder_add(builder, "{sv}", Application::accountPlatformDataKey,
                              g_variant_new_string(accountForRunningCopy().c_str()));
}

}  // namespace

Application::Application() : Gtk::Application("net.vantreo.mac.WhatsApp", Gio::APPLICATION_HANDLES_OPEN) {
    signal_shutdown().connect([this] { shutdown(); }, false);
    auto* applicationClass = G_APPLICATION_GET_CLASS(gobj());
    if (applicationClass->add_platform_data != &addPlatformData) {
        gtkAddPlatformData = applicationClass->add_platform_data;
        applicationClass->add_platform_data = &addPlatformData;
    }
}

void Application::before_emit_vfunc(const Glib::VariantBase& platformData) {
    Gtk::Application::before_emit_vfunc(platformData);
    // GLib's calls take the variant as not const, and read it only.
    GVariant* data = const_cast<GVariant*>(platformData.gobj());
    accountNamedForOpen_ = false;
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_VARDICT)) return;
    const gchar* account = nullptr;
    // Anything but a string under the key is no request.
    if (!g_variant_lookup(data, accountPlatformDataKey, "&s", &account) || !account) return;
    if (!g_utf8_validate(account, -1, nullptr)) return;
    accountNamedForOpen_ = true;
    showAccountNamed(account);
}

void Application::showAccountNamed(const std::string& idOrName) {
    auto* controller = mainController();
    if (!controller || !accounts_) {
        accountToShow_ = idOrName;
        return;
    }
    accountToShow_.reset();
    const Account* account = accounts_->find(idOrName);
    if (!account) {
        // The name is the user's: the log says that none matched, not what was asked for.
        platform::systemLog("No account has the name or id asked for; the window shows the account it showed",
                            platform::LogLevel::warning);
    } else if (!controller->showAccount(account->id)) {
        platform::systemLog("The account asked for is not shown while the program is locked");
    }
    if (launched_) controller->makeKeyAndOrderFront();
}

Application::~Application() = default;

Glib::RefPtr<Application> Application::create() { return Glib::RefPtr<Application>(new Application()); }

int Application::runMain(int argc, char** argv, ProcessExit exitProcess) {
    platform::StartTimeline::begin();
    // Before GTK, WebKit or any worker starts a thread.
    platform::ProcessMemory::limitAllocatorArenas();
    // Our own launch arguments ("-de", "-beta", ...) are saved first; GApplication only sees
    // the program name and the URLs or files it should open.
    platform::ProcessInfo::saveArguments(argc, argv);
    // The user's language, from the catalogs beside the resources (share/locale of the prefix, or
    // of the build tree), before the first text: --help answers in it too.
    platform::startTranslations(platform::localeFolderFor(platform::Bundle::main().resourcePath(),
                                                          platform::ProcessInfo::executablePath()));
    if (auto status = answerCommandLine(platform::ProcessInfo::arguments())) return *status;
    const CommandLine line(platform::ProcessInfo::arguments());
    std::vector<std::string> forGtk = line.openableArguments();
    putOurShareFolderIntoDataDirs();
    // GStreamer with the program's own plugin registry, begun before the program starts any
    // process or thread of its own (GStreamer.h). The page's loader goes on with it once the page
    // has loaded; a page that does not load (offline, no configuration) leaves it to this timer.
    platform::beginGStreamerStart(platform::FileManager::cachesDirectory() /
                                  tovak::WQApplicationInfo::bundleIdentifier() / "GStreamer");
    platform::MainQueue::after(kGStreamerStartLatest, platform::continueGStreamerStart);
    platform::whenGStreamerStarted([] { platform::StartTimeline::mark("gstreamer-started"); });
    platform::StartTimeline::mark("gstreamer-begun");
    std::vector<char*> gtkArgv;
    for (auto& arg : forGtk) gtkArgv.push_back(arg.data());
    gtkArgv.push_back(nullptr);
    // Keep-above, window placement, the drag strip, the global shortcut and the idle time all
    // need X11; in a Wayland session the program runs through XWayland.
    gdk_set_allowed_backends("x11,*");
    // GTK starts without waiting for the accessibility bus; the program links to it once GTK has
    // started (AccessibilityBridge.h).
    platform::AccessibilityBridge::holdBack();
    auto app = create();
    platform::StartTimeline::mark("application-made");
    app->exitProcess_ = std::move(exitProcess);
    // The login item starts us without activation. When a copy already runs (it was slow to
    // answer the login item's ping), that start must not bring its window up as a user's second
    // start would: it just ends.
    if (platform::ProcessInfo::hasArgument(std::string(platform::LoginItems::kLaunchedAtLoginArgument))) {
        try {
            app->register_application();
        } catch (const Glib::Error&) {
            // No session bus: run() reports it.
        }
        if (app->is_registered() && app->is_remote()) {
            platform::systemLog("Started at login while already running: nothing to do");
            return 0;
        }
    }
    // The account asked for: a running copy shows it (the activation carries it), this one once
    // its window is made.
    if (const auto& account = line.account()) {
        try {
            if (!app->is_registered()) app->register_application();
        } catch (const Glib::Error&) {
            // No session bus: run() reports it.
        }
        if (app->is_registered() && app->is_remote()) {
            accountForRunningCopy() = *account;
        } else {
            app->accountToShow_ = *account;
            app->accountNamedForOpen_ = true;
        }
    }
    // A session that ends, or a kill, is a quit: the window state is saved on the way out.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(signal, [](gpointer data) -> gboolean {
            static_cast<Application*>(data)->quitEndingDialogs();
            return G_SOURCE_CONTINUE;
        }, app.get());
    }
    const int status = app->run(static_cast<int>(forGtk.size()), gtkArgv.data());
    // Downloads still under way (a configuration request, a page's file) stop before the exit
    // handlers tear down GnuTLS under them.
    platform::URLSession::endAllTransfers(3.0);
    platform::GraphicsDriver::finishLoading(3.0);
    return status;
}

void Application::on_startup() {
    platform::StartTimeline::mark("application-registered");
    // The environment is complete before the program's first thread that reads it starts
    // (fontconfig's below, the configuration's download).
    platform::AccessibilityBridge::release(g_application_get_dbus_connection(G_APPLICATION(gobj())));
    platform::WebContext::prepareEnvironment();
    // The main thread's font map, the one GTK takes: making it starts fontconfig's set-up on a
    // thread of Pango's, which then runs beside GTK's own start-up (the theme) instead of holding
    // up the window's first text.
    pango_cairo_font_map_get_default();
    // The GL driver the page's web context opens, loaded on a thread of its own while GTK's
    // start-up and the window are made (GraphicsDriver.h). While the loader maps it, any thread
    // that starts a thread waits for it (glibc sets up the new thread's TLS under the loader's
    // lock), and so does any library's loading: so the start-up's own threads are started first
    // (the downloads', the notification server's connection), and GIO's modules, which GTK's
    // start-up loads as it reads its theme, are loaded first too.
    (void)platform::URLSession::shared();
    (void)platform::UserNotificationCenter::defaultCenter();
    (void)g_vfs_get_default();
    platform::GraphicsDriver::beginLoading();
    Gtk::Application::on_startup();
    platform::StartTimeline::mark("gtk-started");
    // Every window (taskbar, window switcher, about page) shows the icon the desktop file names.
    // The icon folder beside our resources comes first, so a build tree or a prefix outside
    // XDG_DATA_DIRS shows it too.
    const auto icons = platform::Bundle::main().resourcePath() / ".." / "icons";
    if (std::filesystem::is_directory(icons)) Gtk::IconTheme::get_default()->prepend_search_path(icons.string());
    Gtk::Window::set_default_icon_name(tovak::WQApplicationInfo::bundleIdentifier());
    // Every window, dialogs of GTK's own among them, reads as the program's style sheet wants.
    installProgramStyle();
    // The desktop's light or dark preference is read now, without waiting, so that it is known
    // by the time the first window asks.
    platform::Appearance::startFollowingSystemAppearance();
    // Before the settings model hands the launch-at-login manager its helper, whose set-up looks
    // at the login item.
    tovak::WQLaunchAtLoginManager::shared().setLoginItemUnavailableReason(whyNotStartedAtLogin());
    // The settings model gets its parts before anything asks it for them.
    SettingsModelParts& parts = connectedSettingsModel();
    Trellik& model = parts.trellik;
    registerPreferencePanes(model, parts.privacyLock, parts.wallpaper);
    // WebKit's spell checker follows the settings from the first page on (it loads its
    // dictionaries itself, once a page needs them).
    spellChecking_ = std::make_unique<SpellChecking>(model.settings());
    delegate_ = AppDelegate::create(*this, parts);
    AppDelegate::setCurrent(delegate_);
    delegate_->applicationWillFinishLaunching();
    platform::StartTimeline::mark("application-started-up");
}

void Application::finishLaunchingOnce() {
    if (launched_) return;
    launched_ = true;
    // The program lives on in the tray with every window hidden; only Quit ends it.
    hold();
    delegate_->applicationDidFinishLaunching();
    bool anyVisible = false;
    for (auto* window : programWindows(*this)) anyVisible = anyVisible || window->get_visible();
    if (!anyVisible && delegate_->applicationShouldOpenUntitledFile()) delegate_->applicationOpenUntitledFile();
}

void Application::on_activate() {
    if (!launched_) {
        finishLaunchingOnce();
        return;
    }
    // A second start, or the launcher clicked: the reopen.
    bool anyVisible = false;
    for (auto* window : programWindows(*this)) anyVisible = anyVisible || window->get_visible();
    delegate_->applicationShouldHandleReopen(anyVisible);
}

void Application::on_open(const type_vec_files& files, const Glib::ustring&) {
    finishLaunchingOnce();
    for (const auto& file : files) {
        if (!file) continue;
        delegate_->handleURLEvent(std::string(file->get_uri()), accountNamedForOpen_);
    }
    accountNamedForOpen_ = false;
}

void Application::shutdown() {
    information_.reset();
    phoneNumber_.reset();
    if (delegate_) {
        delegate_->applicationWillTerminate();
        // Windows go while GTK is still up.
        if (auto* controller = mainController()) controller->destroyWindow();
    }
    Settings::standard().synchronize();
}

WQWindowController* Application::mainController() const {
    if (!delegate_) return nullptr;
    return dynamic_cast<WQWindowController*>(delegate_->mainWindowController().get());
}

Gtk::Window* Application::mainWindow() const {
    auto* controller = mainController();
    return controller ? controller->window() : nullptr;
}

std::shared_ptr<MainWindowControllerHandle> Application::instantiateMainWindowController() {
    auto controller = WQWindowController::instantiate(delegate_->mainMenu().bar, connectedSettingsModel().trellik,
                                                      connectedSettingsModel().privacyGate);
    if (controller && controller->window()) add_window(*controller->window());
    platform::StartTimeline::mark("window-made");
    // The window's content: the web client, a page for each account, all of them on one
    // download of the configuration.
    if (controller) {
        if (!accounts_) accounts_ = std::make_unique<AccountStore>(AccountStore::standardLocations());
        SettingsModelParts& model = connectedSettingsModel();
        if (!sharedConfiguration_) sharedConfiguration_ = SharedConfiguration::create(*model.configuration);
        const AccountStore& store = *accounts_;
        controller->setAccounts(*accounts_, [this, &model, &store](const Account& account) {
            MainPage::Environment environment;
            environment.services.exitProcess = exitProcess_;
            environment.host.sharedConfiguration = sharedConfiguration_;
            return MainPage::makeForAccount(model, store, account, std::move(environment));
        });
        MainMenu& menu = delegate_->mainMenu();
        controller->setAccountMenu(menu.addAccountMenuItem, menu.accountsSeparator, menu.accountMenuItems);
        platform::StartTimeline::mark("page-set-up");
        // A chat link from outside asks which account opens it, when there are several.
        if (auto* links = delegate_->chatLinks())
            links->setAccountChooser([weak = std::weak_ptr<WQWindowController>(controller)](auto done) {
                if (auto window = weak.lock()) return window->askWhichAccountOpens(std::move(done));
                done(true);
            });
        if (const auto& refused = accounts_->loadError())
            accountdialogs::showDamagedList(*refused, *controller->windowNotifications());
        if (accountToShow_) {
            const Account* asked = accounts_->find(*accountToShow_);
            if (asked) controller->showAccount(asked->id);
            else platform::systemLog("No account has the name or id asked for", platform::LogLevel::warning);
            accountToShow_.reset();
        }
    }
    return controller;
}

std::shared_ptr<PreferencesWindowHandle> Application::makePreferencesWindowController(
    const std::vector<std::string>& paneIdentifiers, const std::string& title) {
    std::vector<std::unique_ptr<PreferencesPane>> panes;
    for (const auto& identifier : paneIdentifiers) panes.push_back(makePreferencesPane(identifier));
    auto controller = std::make_shared<PreferencesWindowController>(std::move(panes), title);
    if (auto* window = controller->window()) {
        add_window(*window);
        attachDialog(*window, mainWindow());
        quitWithControlQ(*window, [this] { terminate(); });
    }
    return controller;
}

std::shared_ptr<AboutWindowHandle> Application::makeAboutWindowController() {
    auto controller = std::make_shared<VEXAboutWindowController>();
    if (auto* window = controller->window()) {
        add_window(*window);
        attachDialog(*window, mainWindow());
        quitWithControlQ(*window, [this] { terminate(); });
    }
    return controller;
}

std::vector<std::string> Application::pasteboardTypes() const {
    std::vector<std::string> types;
    for (const auto& target : Gtk::Clipboard::get()->wait_for_targets()) types.push_back(target);
    return types;
}

void Application::hideApplication() {
    for (auto* window : programWindows(*this)) {
        // The main window goes out of sight only as far as the tray or the taskbar can bring it back.
        if (auto* main = dynamic_cast<WQWindow*>(window); main && main->get_visible()) {
            main->closeWindow();
        } else {
            window->hide();
        }
    }
}

void Application::terminate() { quitEndingDialogs(); }

void Application::quitEndingDialogs() {
    quit();
    // A nested loop ends when its dialog is unmapped; the quit takes effect once control is back
    // in the application's own loop.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        GtkWidget* window = GTK_WIDGET(item->data);
        if (GTK_IS_DIALOG(window) && gtk_widget_get_visible(window)) gtk_widget_hide(window);
    }
    g_list_free(toplevels);
}

void Application::closeKeyWindow() {
    if (auto* window = keyWindow(*this)) window->close();
}

void Application::minimizeKeyWindow() {
    if (auto* window = keyWindow(*this)) window->iconify();
}

void Application::toggleFullScreen() {
    if (auto* controller = mainController(); controller && controller->window()) controller->window()->toggleFullScreen();
}

void Application::editCommand(const std::string& command) {
    auto* window = keyWindow(*this);
    Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    if (!focus) return;
    if (auto* editable = dynamic_cast<Gtk::Editable*>(focus)) {
        if (command == "cut") editable->cut_clipboard();
        if (command == "copy") editable->copy_clipboard();
        if (command == "select-all") editable->select_region(0, -1);
        return;
    }
    if (auto* text = dynamic_cast<Gtk::TextView*>(focus)) {
        auto buffer = text->get_buffer();
        if (command == "cut") buffer->cut_clipboard(Gtk::Clipboard::get(), true);
        if (command == "copy") buffer->copy_clipboard(Gtk::Clipboard::get());
        if (command == "select-all") buffer->select_range(buffer->begin(), buffer->end());
        return;
    }
    if (WEBKIT_IS_WEB_VIEW(focus->gobj())) {
        auto* web = WEBKIT_WEB_VIEW(focus->gobj());
        if (command == "cut") webkit_web_view_execute_editing_command(web, WEBKIT_EDITING_COMMAND_CUT);
        if (command == "copy") webkit_web_view_execute_editing_command(web, WEBKIT_EDITING_COMMAND_COPY);
        if (command == "select-all") webkit_web_view_execute_editing_command(web, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        if (command == "undo") webkit_web_view_execute_editing_command(web, WEBKIT_EDITING_COMMAND_UNDO);
        if (command == "redo") webkit_web_view_execute_editing_command(web, WEBKIT_EDITING_COMMAND_REDO);
    }
}

void Application::disposeLater(std::unique_ptr<Gtk::MessageDialog> dialog) {
    if (!dialog) return;
    dialog->hide();
    platform::MainQueue::async([raw = dialog.release()] { delete raw; });
}

void Application::showInformation(const std::string& message) {
    // One dialog: a second request while it is up brings it forward with the new text.
    if (!information_) {
        information_ = std::make_unique<Gtk::MessageDialog>(message, false, Gtk::MESSAGE_INFO, Gtk::BUTTONS_OK, true);
        information_->set_title(tovak::WQApplicationInfo::applicationName());
        information_->signal_response().connect([this](int) { disposeLater(std::move(information_)); });
    } else {
        information_->set_message(message);
    }
    attachDialog(*information_, mainWindow());
    information_->present();
}

void Application::showAlert(const std::string& title, const std::string& message) {
    auto dialog = std::make_unique<Gtk::MessageDialog>(title, false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_OK, true);
    dialog->set_secondary_text(message);
    dialog->set_title(tovak::WQApplicationInfo::applicationName());
    attachDialog(*dialog, keyWindow(*this));
    auto* raw = dialog.release();
    raw->signal_response().connect([raw](int) { disposeLater(std::unique_ptr<Gtk::MessageDialog>(raw)); });
    raw->present();
}

void Application::askForPhoneNumber(std::function<void(const std::string& digits)> accepted) {
    // One dialog: asking again brings the open one forward.
    if (!phoneNumber_ || phoneNumber_->isDone()) {
        // The answered dialog goes, unless a newer one took its place meanwhile.
        const auto generation = ++phoneNumberGeneration_;
        phoneNumber_ = std::make_unique<PhoneNumberDialog>(connectedSettingsModel().privacyGate, mainWindow(),
                                                           std::move(accepted), [this, generation] {
            if (generation == phoneNumberGeneration_) phoneNumber_.reset();
        });
    }
    phoneNumber_->present();
}

void Application::presentSupportAlert(std::function<void(int response)> onResponse) {
    SupportAlert::present(std::move(onResponse));
}

}  // namespace parlivo
