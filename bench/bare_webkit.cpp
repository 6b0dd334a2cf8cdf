// The bare WebKitGTK window the web host is measured against: one window, one web view, the
// loopback certificate trusted for 127.0.0.1, the two handlers the measured page talks to, and
// the one answer its start-up waits for. Usage: bare_webkit CERTIFICATE URL
// With PARLIVO_START_TIMELINE=1 it notes the steps of its start as the program does (main() and
// the page's request and commit; wall clock in ms since the epoch) on standard error.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/BareWindowStartup.h"

static void mark(const char* step) {
    static const bool on = [] {
        const char* value = std::getenv("PARLIVO_START_TIMELINE");
        return value && std::strcmp(value, "1") == 0;
    }();
    if (on) std::fprintf(stderr, "parlivo-start %s %.3f 0\n", step, g_get_real_time() / 1000.0);
}

int main(int argc, char** argv) {
    mark("main");
    gtk_init(&argc, &argv);
    mark("gtk-started");
    if (argc != 3) return 2;
    WebKitWebContext* context = webkit_web_context_get_default();
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[1], nullptr);
    if (!certificate) return 2;
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, "127.0.0.1");
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    webkit_user_content_manager_register_script_message_handler(manager, "eventHandler");
    webkit_user_content_manager_register_script_message_handler(manager, "logHandler");
    g_signal_connect(manager, "script-message-received::eventHandler", G_CALLBACK(answerStandinStartup), view);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_unix_signal_add(SIGTERM, [](gpointer) { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_widget_show_all(window);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_COMMITTED) mark("page-committed");
                     }),
                     nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[2]);
    mark("page-requested");
    gtk_main();
    return 0;
}
