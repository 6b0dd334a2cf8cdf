#include "app/shell/MainPage.h"

#include "app/accounts/AccountStore.h"
#include "platform/web/WebContext.h"
#include "app/media/WQAudioRecorder.h"
#include "app/media/WQWebMediaController.h"
#include "app/notifications/WQNotificationCenter.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "app/shell/TrellikParts.h"
#include "app/web/DownloadController.h"
#include "app/web/PageLayers.h"
#include "app/web/PageLoader.h"
#include "app/web/PageMessageDispatcher.h"
#include "app/web/PagePermissionRequests.h"
#include "app/web/WQAlertCenter.h"
#include "app/web/WQAlertDialog.h"
#include "app/web/WQLocalWebStore.h"
#include "app/web/WQPatchJSHandler.h"

namespace parlivo {

MainPage MainPage::make(SettingsModelParts& model, Environment environment) {
    Trellik& trellik = model.trellik;
    PrivacyLock& lock = model.privacyLock;
    PrivacyGate& gate = model.privacyGate;
    // The program's configuration and diagnosis, for every page (a test may give the page its own
    // configuration).
    DynamicData& configuration = environment.host.configuration ? *environment.host.configuration : *model.configuration;
    WQDiagnosis& diagnosis = model.diagnosis;
    environment.host.configuration = &configuration;
    environment.host.diagnosis = &diagnosis;
    environment.host.privacyGate = &gate;
    auto services = std::make_shared<PageServiceSet>();
    services->localWebStore = std::make_shared<WQLocalWebStore>(trellik.settings().store());
    // The page's alerts: GTK message dialogs on its window, in the style's appearance.
    services->alerts = std::make_shared<WQAlertCenter>(gate, std::string(trellik.settings().visualAppearance()));
    services->alerts->setPresenter(makeAlertDialogPresenter(gate));
    services->notificationCenter =
        std::make_shared<WQNotificationCenter>(trellik.settings(), diagnosis, configuration, gate);
    services->webMediaController = WQWebMediaController::create(trellik.settings(), configuration, gate);
    services->patchJSHandler = std::make_shared<WQPatchJSHandler>();
    services->audioRecorder = WQAudioRecorder::create(gate);

    MainPage page;
    page.services_ = services;
    page.controller_ = ViewController::create(trellik, lock, model.shareHandoff, std::move(environment.host), services);
    // The page's notifications come back to this page's controller, whichever page is shown.
    std::weak_ptr<ViewController> weakController = page.controller_;
    if (environment.account.accountId.empty()) environment.account.accountId = AccountStore::firstAccountId;
    page.notifications_ = model.makePageNotifications(
        std::move(environment.account),
        [weakController]() -> std::shared_ptr<TrellikWebViewDelegate> { return weakController.lock(); });
    auto& loader = page.controller_->pageLoader();
    auto& layers = page.controller_->layers();

    // The media panels and the camera take their place in the layers over the page.
    services->webMediaController->parentViewController = layers.weak_from_this();
    // Microphone and camera are the page's own origin's to ask for, never behind the lock screen.
    std::weak_ptr<PageLoader> weakLoader = loader.weak_from_this();
    services->permissions = std::make_shared<PagePermissionRequests>(
        trellik.settings(), gate,
        [weakLoader] {
            auto shown = weakLoader.lock();
            return shown ? shown->pageOrigin() : std::string();
        },
        [weakController] {
            auto shown = weakController.lock();
            return shown && shown->isLockedDown();
        });
    page.pageServices_ = PageServices::create(trellik, page.notifications_, gate, configuration, diagnosis,
                                              weakLoader, std::move(environment.services));
    services->services = page.pageServices_;
    services->downloads = page.pageServices_->downloads();
    // The page's start-up events go to the view controller, its requests to the services.
    services->bridge = std::make_shared<PageMessageDispatcher>(gate, page.controller_, page.pageServices_);
    return page;
}

MainPage MainPage::makeForAccount(SettingsModelParts& model, const AccountStore& store, const Account& account,
                                  Environment environment) {
    environment.account = {account.id, account.name};
    if (account.id != AccountStore::firstAccountId) {
        const AccountFolders folders = store.folders(account.id);
        environment.host.context = platform::WebContext::make({folders.websiteData, folders.cache});
        environment.host.showsLockScreen = false;
    }
    return make(model, std::move(environment));
}

void MainPage::setWindow(std::weak_ptr<Gtk::Window> window) const {
    controller_->setWindow(window);
    services_->permissions->setWindow(window);
    pageServices_->setWindow(std::move(window));
}

}  // namespace parlivo
