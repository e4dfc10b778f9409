// The floor the start-up benchmark compares Velmora with: a GTK 3 window of the same size whose
// WebKitGTK view shows a one-line page from a custom scheme, and nothing else.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "first_paint_report.hpp"

namespace {

constexpr std::string_view kPage = "<!DOCTYPE html><html><body><p>velmora</p></body></html>";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream = g_memory_input_stream_new_from_data(
        kPage.data(), static_cast<gssize>(kPage.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(kPage.size()),
                                     "text/html");
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", serve_page, nullptr, nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 620);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    velmora::bench::report_first_paint(WEBKIT_WEB_VIEW(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/index.html");
    gtk_main();
}
