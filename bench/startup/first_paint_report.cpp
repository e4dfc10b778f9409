/*
 * Chains callbacks on the GTK main loop: the end of the page load starts a script in the page, and
 * the script's answer is printed as one line. Connecting returns at once, so the caller must run
 * the main loop afterwards for a line to appear. A failed script call also ends in a printed line,
 * not in an exit.
 */
#include "first_paint_report.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <string_view>

namespace velmora::bench {
namespace {

// Answers the entry's time and the navigation's start on the epoch clock, as
// "<paint> <navigation start>", waiting for the entry when the paint is still to come.
constexpr std::string_view kFirstPaint = R"js(
    return await new Promise((resolve) => {
      const at = (entry) =>
        `${performance.timeOrigin + entry.startTime} ${performance.timeOrigin}`;
      const done = performance.getEntriesByName("first-contentful-paint")[0];
      if (done) {
        resolve(at(done));
        return;
      }
      new PerformanceObserver((list, observer) => {
        const entry = list.getEntriesByName("first-contentful-paint")[0];
        if (entry) {
          observer.disconnect();
          resolve(at(entry));
        }
      }).observe({ type: "paint", buffered: true });
    });)js";

void write_line(const char* format, const char* value) {
    std::printf(format, value);
    // Standard output is fully buffered when it is a pipe, so without the flush the line would sit
    // in this process while its window stays open.
    std::fflush(stdout);
}

void on_first_paint(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    if (error != nullptr) {
        write_line("first-paint-failed %s\n", error->message);
        g_error_free(error);
        return;
    }
    if (!jsc_value_is_string(value)) {
        write_line("first-paint-failed %s\n", "the page has no paint timing");
    } else {
        gchar* times = jsc_value_to_string(value);
        write_line("first-paint %s\n", times);
        g_free(times);
    }
    g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    // Disconnected first, so a later load in the same view cannot write a second report. The match
    // is on function and data, so the null here must equal the data given when connecting.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(&on_load_changed),
                                         nullptr);
    // The text runs as the body of an async function, which is why it may use return and await at
    // its top level.
    webkit_web_view_call_async_javascript_function(
        view, kFirstPaint.data(), static_cast<gssize>(kFirstPaint.size()), nullptr, nullptr,
        nullptr, nullptr, on_first_paint, nullptr);
}

}  // namespace

void report_first_paint(WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace velmora::bench
