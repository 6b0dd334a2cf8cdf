/*
 * Gives tests a view into a ViewController by holding a reference to it and forwarding each call
 * to the page loader, the layers, the service set or the controller's own members. The seam keeps
 * no state of its own, so every read shows the controller as it is at that moment. References it
 * returns point into those parts and stay valid only while the parts live.
 */
#pragma once

// What the view controller's tests read and do besides its interfaces: the state of its parts
// and the page loader's own decisions. The program never uses it (ViewController names it its
// friend).

#include <memory>
#include <optional>
#include <string>

#include <gtkmm/overlay.h>

#include "app/web/PageLayers.h"
#include "app/web/PageLoader.h"
#include "app/web/PagePermissionRequests.h"
#include "app/web/PageServiceSet.h"
#include "app/web/ViewController.h"

namespace parlivo {

class ViewControllerSeam {
public:
    // Only the reference is kept, so the controller must outlive this seam.
    explicit ViewControllerSeam(ViewController& controller) : controller_(controller) {}

    // The page loader's
    const std::shared_ptr<WQWebView>& aWkWebView() const { return controller_.loader_->webView(); }
    const std::optional<platform::Error>& aError() const { return controller_.loader_->lastError(); }
    bool webDidStartUp() const { return controller_.loader_->webDidStartUp(); }
    std::optional<bool> sendingEnabled() const { return controller_.loader_->sendingEnabled(); }
    const platform::Reachability* reachability() const { return controller_.loader_->reachability(); }
    const platform::Reachability* pageRetryReachability() const { return controller_.loader_->pageRetryReachability(); }
    void retryConfiguration() const { controller_.loader_->retryConfiguration(); }
    // Lets a test hand the loader a navigation action directly and read the policy it decides,
    // without a real page navigating.
    platform::NavigationActionPolicy decidePolicyForNavigationAction(platform::WebView& webView,
                                                                     const platform::NavigationAction& action) const {
        return controller_.loader_->decidePolicyForNavigationAction(webView, action);
    }
    // Forwarded directly to the loader; the effect is whatever the loader does for such a request.
    void createWebViewRequested(platform::WebView& webView, const platform::NavigationAction& action) const {
        controller_.loader_->createWebViewRequested(webView, action);
    }

    // The layers'
    const std::shared_ptr<LoadingViewController>& loadingViewController() const {
        return controller_.layers_->loadingViewController();
    }
    const std::shared_ptr<DynamicDataErrorViewController>& errorViewController() const {
        return controller_.layers_->errorViewController();
    }
    const std::shared_ptr<PrivacyViewController>& privacyViewController() const {
        return controller_.layers_->privacyViewController();
    }
    const std::shared_ptr<ShareToWebViewController>& shareToWebViewController() const {
        return controller_.layers_->shareToWebViewController();
    }
    const std::shared_ptr<WQDropView>& aDropView() const { return controller_.layers_->aDropView(); }
    Gtk::Overlay& webContainer() const { return controller_.layers_->webContainer(); }
    bool overlayCovers(double x, double y) const { return controller_.layers_->overlayCovers(x, y); }

    // The permission question on screen, if any.
    const MediaPermissionDialog* mediaPermissionDialog() const {
        // lock() gives an empty pointer once the service set is gone, so the answer is null then
        // as well as when no question is on screen.
        const auto services = controller_.services_.lock();
        return services ? services->permissions->dialog() : nullptr;
    }

    // The controller's own
    // The appearance last applied (platform::Appearance's names).
    const std::string& appliedAppearance() const { return controller_.appliedAppearance_; }
    int windowAppearanceApplications() const { return controller_.windowAppearanceApplications_; }
    // Calls the controller's handler directly, so a test can trigger the appearance step without a
    // real window.
    void viewDidAppear() const { controller_.viewDidAppear(); }
    void setSendingEnabled(bool enabled) const { controller_.setSendingEnabled(enabled); }

private:
    // A reference member makes the seam non-assignable; each use reads through to the live
    // controller.
    ViewController& controller_;
};

}  // namespace parlivo
