// A bare WebKitGTK window with COUNT views of the stand-in page, each in a web context of its own
// with its own website data manager (its folders under DATA/<n>/), as accounts are: the first view
// shown, the others kept running behind it in a stack. Each context trusts the loopback
// certificate for 127.0.0.1, and each page gets the one answer its start-up waits for.
// Usage: bare_accounts_window CERTIFICATE URL COUNT DATA
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/BareWindowStartup.h"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 5) return 2;
    const int count = std::atoi(argv[3]);
    if (count < 1 || count > 9) return 2;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[1], nullptr);
    if (!certificate) return 2;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
    GtkWidget* stack = gtk_stack_new();
    gtk_container_add(GTK_CONTAINER(window), stack);
    for (int i = 0; i < count; ++i) {
        const std::string base = std::string(argv[4]) + "/" + std::to_string(i);
        const std::string data = base + "/data", cache = base + "/cache";
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, "127.0.0.1");
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        GtkWidget* view =
            GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
        g_object_unref(context);
        webkit_user_content_manager_register_script_message_handler(content, "eventHandler");
        webkit_user_content_manager_register_script_message_handler(content, "logHandler");
        g_signal_connect(content, "script-message-received::eventHandler", G_CALLBACK(answerStandinStartup), view);
        g_object_unref(content);
        gtk_stack_add_named(GTK_STACK(stack), view, std::to_string(i).c_str());
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[2]);
    }
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_unix_signal_add(SIGTERM, [](gpointer) { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_widget_show_all(window);
    gtk_stack_set_visible_child_name(GTK_STACK(stack), "0");
    gtk_main();
    return 0;
}
