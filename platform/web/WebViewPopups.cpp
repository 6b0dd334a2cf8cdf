// What WebKit shows of the page outside the page: its context menu, the list of a <select> and the
// colour chooser of an <input type="color">. Each is a window of the program's that the page's
// content fills or that acts on the page, so the delegate hears of it while it is open and may
// end it (the privacy lock does), as Escape or Cancel would. WebKit's own context menu and colour
// chooser are kept and ended through GTK; the list is the web view's own (a menu of the page's
// options), since WebKit's own list offers no way to end it.
#include <webkit2/webkit2.h>

#include <utility>

#include "platform/foundation/MainQueue.h"
#include "platform/web/WebView.h"

namespace platform {

struct WebView::Popups {
    explicit Popups(WebView& view) : view(view) {}
    ~Popups() {
        endOptionMenu();
        endColorChooser();
    }

    WebView& view;
    ObserverToken contextMenu;

    // The <select>'s list: WebKit's menu and the GTK menu that shows it.
    WebKitOptionMenu* options = nullptr;
    GtkWidget* optionMenu = nullptr;
    unsigned long optionsClosed = 0;
    ObserverToken optionMenuWatch;

    // WebKit's colour chooser while it is up.
    GtkWidget* colorDialog = nullptr;
    unsigned long colorGone = 0;
    ObserverToken colorChooserWatch;

    ObserverToken watch(std::string_view kind, std::function<void()> close) {
        auto delegate = view.delegate_.lock();
        return delegate ? delegate->pagePopupOpened(view, kind, std::move(close)) : ObserverToken();
    }

    // Every menu WebKit or we popped up for the page, ended as Escape ends it.
    void cancelMenus() {
        GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(view.view_));
        GList* copy = g_list_copy(menus);  // cancelling detaches nothing, but stays safe if it does
        for (GList* item = copy; item; item = item->next)
            if (gtk_widget_get_visible(GTK_WIDGET(item->data))) gtk_menu_shell_cancel(GTK_MENU_SHELL(item->data));
        g_list_free(copy);
    }

    // Whether the page's menus, open or closed but not yet gone, act when an item is activated.
    // A closed menu lives on for a while (WebKit keeps its context menu until the next one), and
    // its items still answer a reader on the accessibility bus that kept them (their action
    // selects and activates them, shown or not); an insensitive menu makes each of its items
    // insensitive, which GTK's activation checks.
    void setMenusAnswer(bool answer) {
        for (GList* item = gtk_menu_get_for_attach_widget(GTK_WIDGET(view.view_)); item; item = item->next)
            gtk_widget_set_sensitive(GTK_WIDGET(item->data), answer);
    }

    void showOptionMenu(WebKitOptionMenu* menu, GdkEvent* event, GdkRectangle* rectangle) {
        endOptionMenu();
        options = WEBKIT_OPTION_MENU(g_object_ref(menu));
        optionMenu = gtk_menu_new();
        gtk_menu_attach_to_widget(GTK_MENU(optionMenu), GTK_WIDGET(view.view_), nullptr);
        const guint count = webkit_option_menu_get_n_items(options);
        for (guint index = 0; index < count; ++index) {
            WebKitOptionMenuItem* option = webkit_option_menu_get_item(options, index);
            const gchar* label = webkit_option_menu_item_get_label(option);
            GtkWidget* entry = nullptr;
            if (webkit_option_menu_item_is_group_label(option)) {
                entry = gtk_menu_item_new_with_label(label);
                gtk_widget_set_sensitive(entry, FALSE);
            } else {
                entry = gtk_check_menu_item_new_with_label(label);
                gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(entry), TRUE);
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), webkit_option_menu_item_is_selected(option));
                gtk_widget_set_sensitive(entry, webkit_option_menu_item_is_enabled(option));
                if (const gchar* tooltip = webkit_option_menu_item_get_tooltip(option)) gtk_widget_set_tooltip_text(entry, tooltip);
                g_object_set_data(G_OBJECT(entry), "parlivo-option", GUINT_TO_POINTER(index));
                g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer data) {
                                     auto* self = static_cast<Popups*>(data);
                                     if (!self->options) return;
                                     webkit_option_menu_activate_item(
                                         self->options, GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "parlivo-option")));
                                 }),
                                 this);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(optionMenu), entry);
            gtk_widget_show(entry);
        }
        // However it goes (a choice, Escape, a click elsewhere, the lock), WebKit hears it once;
        // after the choice, which GTK activates only once the menu has gone.
        g_signal_connect(optionMenu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer data) {
                             auto* self = static_cast<Popups*>(data);
                             if (GTK_WIDGET(shell) != self->optionMenu) return;
                             MainQueue::async([alive = std::weak_ptr<Popups>(self->view.popups_), shell] {
                                 auto popups = alive.lock();
                                 if (popups && GTK_WIDGET(shell) == popups->optionMenu) popups->endOptionMenu();
                             });
                         }),
                         this);
        // WebKit ends it itself (the page took the list away, a new page came).
        optionsClosed = g_signal_connect(options, "close", G_CALLBACK(+[](WebKitOptionMenu*, gpointer data) {
                                             static_cast<Popups*>(data)->endOptionMenu(false);
                                         }),
                                         this);
        // As wide as the list's box on the page, as a browser's list is.
        if (rectangle) gtk_widget_set_size_request(optionMenu, rectangle->width, -1);
        gtk_menu_popup_at_rect(GTK_MENU(optionMenu), gtk_widget_get_window(GTK_WIDGET(view.view_)), rectangle,
                               GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, event);
        optionMenuWatch = watch("option list", [this] { cancelMenus(); });
    }

    // `tellWebKit`: false when WebKit closed it itself.
    void endOptionMenu(bool tellWebKit = true) {
        optionMenuWatch.reset();
        if (GtkWidget* menu = std::exchange(optionMenu, nullptr)) gtk_widget_destroy(menu);
        if (WebKitOptionMenu* menu = std::exchange(options, nullptr)) {
            g_signal_handler_disconnect(menu, optionsClosed);
            if (tellWebKit) webkit_option_menu_close(menu);
            g_object_unref(menu);
        }
    }

    // WebKit's own colour chooser, once it is up: a dialog over the page's window.
    void watchColorChooser() {
        GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view.view_));
        if (!gtk_widget_is_toplevel(toplevel)) return;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            GtkWidget* window = GTK_WIDGET(item->data);
            if (!GTK_IS_COLOR_CHOOSER_DIALOG(window) || !gtk_widget_get_visible(window) || window == colorDialog ||
                gtk_window_get_transient_for(GTK_WINDOW(window)) != GTK_WINDOW(toplevel))
                continue;
            endColorChooser();
            colorDialog = window;
            colorGone = g_signal_connect(window, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                             static_cast<Popups*>(data)->endColorChooser();
                                         }),
                                         this);
            // Cancel, as the user's: the input keeps its colour and WebKit ends its chooser.
            colorChooserWatch = watch("colour chooser", [this] {
                if (colorDialog) gtk_dialog_response(GTK_DIALOG(colorDialog), GTK_RESPONSE_CANCEL);
            });
            break;
        }
        g_list_free(windows);
    }

    void endColorChooser() {
        colorChooserWatch.reset();
        if (GtkWidget* dialog = std::exchange(colorDialog, nullptr)) g_signal_handler_disconnect(dialog, colorGone);
    }
};

void WebView::setPopupMenusAnswer(bool answer) {
    if (popups_) popups_->setMenusAnswer(answer);
}

void WebView::connectPopupSignals() {
    popups_ = std::make_shared<Popups>(*this);
    auto connect = [this](const char* signal, GCallback callback) {
        viewSignals_.push_back(g_signal_connect(view_, signal, callback, this));
    };
    // WebKit's own context menu shows after this; the earlier handler has made its items.
    connect("context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                           gpointer data) -> gboolean {
                auto* self = static_cast<WebView*>(data);
                Popups& popups = *self->popups_;
                popups.contextMenu = popups.watch("context menu", [&popups] { popups.cancelMenus(); });
                return FALSE;
            }));
    connect("context-menu-dismissed", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                static_cast<WebView*>(data)->popups_->contextMenu.reset();
            }));
    connect("show-option-menu", G_CALLBACK(+[](WebKitWebView*, WebKitOptionMenu* menu, GdkEvent* event,
                                               GdkRectangle* rectangle, gpointer data) -> gboolean {
                auto* self = static_cast<WebView*>(data);
                auto keep = self->shared_from_this();
                self->popups_->showOptionMenu(menu, event, rectangle);
                return TRUE;
            }));
    // WebKit's own chooser shows once this returns (one the web view answered itself leaves
    // WebKitGTK unable to open another for the same input), and is looked for right after.
    connect("run-color-chooser", G_CALLBACK(+[](WebKitWebView*, WebKitColorChooserRequest*, gpointer data) -> gboolean {
                auto* self = static_cast<WebView*>(data);
                MainQueue::async([alive = std::weak_ptr<Popups>(self->popups_)] {
                    if (auto popups = alive.lock()) popups->watchColorChooser();
                });
                return FALSE;
            }));
}

}  // namespace platform
