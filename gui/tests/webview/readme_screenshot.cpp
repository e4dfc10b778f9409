// Makes the pictures in docs/: connected-session.png, the README's picture of a connected session
// in the window's opening size (1000×620), and locate-quote-900x500.png, the smallest window with
// the short-locate pane open and a quote showing. The real page in the real web view under Xvfb,
// drawing a sample session, captured as the web view shows it. Not part of the test suite; run it
// after a change to the page's looks:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/gui/tests/readme_screenshot
#include <cairo.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <string>

#include "json/parse.hpp"
#include "json/writer.hpp"
#include "support/page_test.hpp"

namespace velmora::gui::testing {
namespace {

using ReadmeScreenshot = PageTest;

SessionState busy_session() {
    SessionState state = sample_session();
    state.positions.push_back(
        Position{.quantity = -50.0, .cost = -20000.0, .cost_basis = 400.0, .symbol = "MSFT"});
    state.prices["MSFT"] = PriceQuote{.symbol = "MSFT", .bid = 401.2, .ask = 401.3, .last = 401.25};
    return state;
}

struct Snapshot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
    std::string error;
};

void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
    auto* snapshot = static_cast<Snapshot*>(data);
    GError* error = nullptr;
    snapshot->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error != nullptr) {
        snapshot->error = error->message;
        g_error_free(error);
    }
    snapshot->done = true;
}

void save_snapshot(PageHarness& page, const std::string& name) {
    page.shell().pump_for(std::chrono::milliseconds(500));  // lets the page paint the state
    Snapshot snapshot;
    webkit_web_view_get_snapshot(page.shell().view(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot, &snapshot);
    ASSERT_TRUE(page.shell().wait_until([&] { return snapshot.done; }));
    ASSERT_NE(snapshot.surface, nullptr) << snapshot.error;
    const std::string path = VELMORA_SOURCE_DIR "/docs/" + name;
    EXPECT_EQ(cairo_surface_write_to_png(snapshot.surface, path.c_str()), CAIRO_STATUS_SUCCESS)
        << path;
    cairo_surface_destroy(snapshot.surface);
}

TEST_F(ReadmeScreenshot, ConnectedSession) {
    PageHarness& page = open_connected(busy_session());
    ASSERT_TRUE(page.resize(1000, 620));
    save_snapshot(page, "connected-session.png");
}

TEST_F(ReadmeScreenshot, LocateQuoteInTheSmallestWindow) {
    PageHarness& page = open_connected(busy_session());
    ASSERT_TRUE(page.resize(900, 500));
    page.emit("short-locate-destinations", R"(["ABC_SHORT_LOCATE"])");
    page.press_key(GDK_KEY_l);
    // 45 seconds from the page clock's present, as a fresh quote has.
    auto expiry_json =
        json::parse(page.js("return new Date(__testClock.now() + 45000).toISOString();"));
    const std::string expiry =
        expiry_json && expiry_json->is_string() ? *expiry_json->as_string() : "";
    const ShortLocateRequest quoted = quoted_locate("L1", "BOLT", expiry);
    page.emit("short-locate-update", json::to_json_text(quoted));
    ASSERT_TRUE(page.wait_for("document.getElementById('lq-symbol').textContent === 'BOLT'"));
    save_snapshot(page, "locate-quote-900x500.png");
}

}  // namespace
}  // namespace velmora::gui::testing
