#pragma once

#include <memory>

#include "app/notifications/DesktopNotifications.h"
#include "app/web/PageServiceSet.h"
#include "app/web/PageServices.h"
#include "app/web/ViewController.h"

namespace Gtk {
class Window;
}

namespace parlivo {

class AccountStore;
struct Account;
class SettingsModelParts;

// The main window's page: the web host (the view controller with its page loader and layers) and
// the services the page talks to. Made and wired here, the page's composition root; the window
// controller keeps it for as long as the window shows the page.
class MainPage {
public:
    // What the page reaches outside the program; tests replace parts of it.
    struct Environment {
        ViewController::Environment host;
        PageServices::Environment services;
        // The account the page is: its notifications carry it, and name it when there are
        // several. None is the first account's ("main").
        NotificationPage account;
    };

    // `model`: the settings model and the objects made beside it that the page uses (the lock,
    // the unread total and the delivery its notifications join, the share hand-off).
    static MainPage make(SettingsModelParts& model, Environment environment = {});
    // The page of `account` of `store`: the first account's exactly as the single page has always
    // been (the shared web context, its lock screen the window's); every other account's in a web
    // context of its own on the account's folders, following the lock without a lock screen of
    // its own. `environment.host.sharedConfiguration` is what makes the pages share one
    // download of the configuration.
    static MainPage makeForAccount(SettingsModelParts& model, const AccountStore& store, const Account& account,
                                   Environment environment = {});

    // The window the view lies in: the view controller's, and the save panel's and the permission
    // question's.
    void setWindow(std::weak_ptr<Gtk::Window> window) const;

    const std::shared_ptr<ViewController>& controller() const { return controller_; }
    const std::shared_ptr<const PageServiceSet>& services() const { return services_; }
    // The page's own unread count and desktop notifications (unreadMessages,
    // observeUnreadMessages); a page made by make() has them.
    DesktopNotifications& notifications() const { return *notifications_; }
    const std::shared_ptr<DesktopNotifications>& sharedNotifications() const { return notifications_; }

private:
    // First: the services below hold it, and go before it.
    std::shared_ptr<DesktopNotifications> notifications_;
    std::shared_ptr<const PageServiceSet> services_;
    std::shared_ptr<PageServices> pageServices_;
    std::shared_ptr<ViewController> controller_;
};

}  // namespace parlivo
