// The page API is the door to order placement: the web view never leaves the app's origin, opens
// no other window, and a page of another origin gets neither the API nor an answer.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "support/scripted_native.hpp"
#include "support/shell_harness.hpp"
#include "velmora_app_context.hpp"

namespace velmora::gui::testing {
namespace {

constexpr std::string_view kAppPage = "velmora://app/index.html";

class NavigationGuard : public ::testing::Test {
  protected:
    void SetUp() override {
        native_.answer("get_version", R"("1")");
        auto context = velmora_app_context();
        ASSERT_TRUE(context);
        shell_ = std::make_unique<ShellHarness>(std::move(*context), native_.handler());
        ASSERT_EQ(shell_->uri(), kAppPage);
    }

    ScriptedNative native_;
    std::unique_ptr<ShellHarness> shell_;
};

// Each navigation is refused, and the view still shows the app's page with its API. The guard
// refuses all but a local file, which the engine itself refuses a page of another scheme before
// any guard is asked.
TEST_F(NavigationGuard, ThePageCannotNavigateOffItsOrigin) {
    struct Case {
        std::string_view target;
        bool asks_the_guard;
    };
    const Case cases[] = {
        {"https://example.com/", true},          {"file:///etc/passwd", false},
        {"data:text/html,<p>x</p>", true},       {"velmora://other/index.html", true},
        {"velmora://app.evil/index.html", true}, {"about:blank", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::size_t refused_before = shell_->refused().size();
        // A location change waits for a timer of the page's, which the script's own later timer
        // follows: once the script answers, the change has run its course up to the guard.
        ASSERT_TRUE(shell_->run("location.href = \"" + std::string(c.target) +
                                "\"; await new Promise((done) => setTimeout(done, 0)); return 0;"));
        if (c.asks_the_guard) {
            ASSERT_TRUE(shell_->wait_for_refusals(refused_before + 1));
            EXPECT_EQ(shell_->refused().back(), c.target);
        } else {
            EXPECT_EQ(shell_->refused().size(), refused_before);
        }
        EXPECT_EQ(shell_->uri(), kAppPage);
    }
    auto api = shell_->run("return typeof velmora.invoke;");
    EXPECT_EQ(api.value_or(api.error()), R"("function")");
}

TEST_F(NavigationGuard, NativeLoadsOffTheOriginAreRefusedToo) {
    // A file or link dropped onto the view arrives as this kind of navigation. Until the guard
    // has answered, the view shows the URI asked for.
    webkit_web_view_load_uri(shell_->view(), "file:///etc/hostname");
    ASSERT_TRUE(shell_->wait_for_refusals(1));
    EXPECT_EQ(shell_->refused().back(), "file:///etc/hostname");
    EXPECT_TRUE(shell_->wait_until([&] { return shell_->uri() == kAppPage; })) << shell_->uri();
    webkit_web_view_load_html(shell_->view(), "<p>foreign</p>", "http://foreign.test/");
    ASSERT_TRUE(shell_->wait_for_refusals(2));
    EXPECT_EQ(shell_->refused().back(), "http://foreign.test/");
    EXPECT_TRUE(shell_->wait_until([&] { return shell_->uri() == kAppPage; })) << shell_->uri();
}

int toplevel_count() {
    GList* windows = gtk_window_list_toplevels();
    const int count = static_cast<int>(g_list_length(windows));
    g_list_free(windows);
    return count;
}

TEST_F(NavigationGuard, NoNewWindowsAndLinksToOtherOriginsGoNowhere) {
    const int windows_before = toplevel_count();
    auto opened = shell_->run(R"js(
        const link = document.createElement("a");
        link.href = "https://example.com/";
        link.target = "_blank";
        document.body.appendChild(link);
        link.click();
        return window.open("velmora://app/index.html") === null;)js");
    EXPECT_EQ(opened.value_or(opened.error()), "true");
    // The link asks the guard for a window of its own; the engine refuses the script's window
    // itself, as the page may not open windows.
    ASSERT_TRUE(shell_->wait_for_refusals(1));
    EXPECT_EQ(shell_->refused(), std::vector<std::string>{"https://example.com/"});
    EXPECT_EQ(toplevel_count(), windows_before);
    EXPECT_EQ(shell_->uri(), kAppPage);
    // Nor can the inspector be opened from the context menu.
    EXPECT_FALSE(
        webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(shell_->view())));
}

TEST_F(NavigationGuard, AForeignPageGetsNoApiAndNoAnswers) {
    // Should the guard ever fail, the next two locks still hold: bypass it on purpose.
    const gulong guard = g_signal_handler_find(
        shell_->view(), G_SIGNAL_MATCH_ID, g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW),
        0, nullptr, nullptr, nullptr);
    ASSERT_NE(guard, 0u);
    g_signal_handler_block(shell_->view(), guard);
    webkit_web_view_load_html(shell_->view(), "<p>foreign</p>", "http://foreign.test/");
    ASSERT_TRUE(shell_->wait_for_load());
    ASSERT_EQ(shell_->uri(), "http://foreign.test/");
    const std::size_t calls_before = native_.calls().size();

    auto api = shell_->run("return typeof window.velmora;");
    EXPECT_EQ(api.value_or(api.error()), R"("undefined")");
    auto direct = shell_->run(R"js(
        try {
          await window.webkit.messageHandlers.velmora.postMessage(
              JSON.stringify({ cmd: "get_version", args: {} }));
          return "answered";
        } catch (error) {
          return String(error.message || error);
        })js");
    EXPECT_EQ(direct.value_or(direct.error()),
              R"("Command refused: the page is not the application's")");
    EXPECT_EQ(native_.calls().size(), calls_before);

    // Nor do events reach it.
    ASSERT_TRUE(shell_->run(R"js(
        window.__velmora_deliver__ = () => { window.leaked = true; }; return 0;)js"));
    shell_->app().handle().emit("state-update", "{}");
    shell_->pump_for(300ms);
    auto leaked = shell_->run("return window.leaked === true;");
    EXPECT_EQ(leaked.value_or(leaked.error()), "false");
}

}  // namespace
}  // namespace velmora::gui::testing
