/*
 * Puts a started application's web view under a test's control by turning the GLib main loop from
 * the test itself. Both constructors end in watch_loads(), which connects the load signals and
 * waits for the first page; open() clears the load flags, navigates and waits again. The waits all
 * go through wait_until(), which turns the loop so that signal and script callbacks can set the
 * flags it polls. Default time-outs come from event_wait(), so under a bound they shrink as the
 * process runs on.
 */
#include "support/shell_harness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "velmora_app_context.hpp"

namespace velmora::gui::testing {
namespace {

// Lives on the stack of run(). The callback fills in result first and sets done last, and run()
// polls done before it reads result.
struct ScriptRun {
    bool done = false;
    std::expected<std::string, std::string> result = std::unexpected("not finished");
};

void on_script_finished(GObject* source, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<ScriptRun*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (value == nullptr) {
        run->result = std::unexpected(error != nullptr ? error->message : "no result");
        if (error != nullptr) {
            g_error_free(error);
        }
    } else {
        // The page side stringifies, so a usable answer is a string. JSON.stringify gives
        // undefined for a body that returns nothing, and that becomes the bare text undefined,
        // without the quotes a returned string would have.
        gchar* json = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        run->result = std::string(json != nullptr ? json : "undefined");
        g_free(json);
        g_object_unref(value);
    }
    run->done = true;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) {
        *static_cast<bool*>(data) = true;
    }
}

// WebKit still reports WEBKIT_LOAD_FINISHED after a failure, so this only marks the load as bad
// and wait_for_load() ends on the finished flag. Returning FALSE leaves WebKit's own handling of
// the error in place.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    *static_cast<bool*>(data) = true;
    return FALSE;
}

// Read before main, so an entry's bound counts from about when ctest started the process.
const std::chrono::steady_clock::time_point process_start = std::chrono::steady_clock::now();

// When the waits of this process give up: a tenth of the entry's bound before it, or none when
// the process runs outside ctest.
std::optional<std::chrono::steady_clock::time_point> wait_deadline() {
    static const std::optional<std::chrono::steady_clock::time_point> deadline =
        []() -> std::optional<std::chrono::steady_clock::time_point> {
        const char* bound = std::getenv("VELMORA_TEST_BOUND");
        // An unset variable, zero, a negative number or text without leading digits all end up as
        // no deadline.
        const long seconds = bound != nullptr ? std::strtol(bound, nullptr, 10) : 0;
        if (seconds <= 0) {
            return std::nullopt;
        }
        // Multiplied before dividing, in whole seconds: a bound of 100 gives 90 seconds after
        // process_start, and 15 gives 135 / 10 = 13.
        return process_start + std::chrono::seconds(seconds) * 9 / 10;
    }();
    return deadline;
}

}  // namespace

std::chrono::milliseconds event_wait() {
    const auto deadline = wait_deadline();
    if (!deadline) {
        return kEventWait;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *deadline - std::chrono::steady_clock::now());
    // Past the deadline this is zero, not negative. wait_until() tests its condition before the
    // clock, so something that already holds still passes.
    return std::max(left, std::chrono::milliseconds(0));
}

shell::AppContext context_with_assets(std::vector<shell::Asset> assets,
                                      const shell::ScriptHashing& hashing) {
    auto context = velmora_app_context();
    EXPECT_TRUE(context.has_value());
    auto table = shell::AssetTable::build(std::move(assets), hashing);
    EXPECT_TRUE(table.has_value()) << table.error();
    context->assets = std::move(*table);
    return std::move(*context);
}

ShellHarness::ShellHarness(shell::AppContext context, shell::CommandHandler handler) {
    auto app = shell::Application::create(std::move(context));
    if (!app) {
        ADD_FAILURE() << "the shell could not be built: " << app.error()
                      << " (run the test under xvfb-run -a)";
        return;
    }
    app_ = std::move(*app);
    app_->start(std::move(handler));
    watch_loads();
}

ShellHarness::ShellHarness(std::unique_ptr<shell::Application> started) : app_(std::move(started)) {
    watch_loads();
}

void ShellHarness::watch_loads() {
    app_->on_navigation_refused([this](std::string_view uri) { refused_.emplace_back(uri); });
    // The load start() began runs on the main loop, which has not turned since.
    g_signal_connect(view(), "load-changed", G_CALLBACK(on_load_changed), &load_finished_);
    g_signal_connect(view(), "load-failed", G_CALLBACK(on_load_failed), &load_failed_);
    EXPECT_TRUE(wait_for_load()) << "the page did not load";
}

ShellHarness::~ShellHarness() {
    if (app_ && view() != nullptr) {
        // Each handler was connected with a flag's address as its data, so that address finds it
        // again. This has to happen while the view still exists.
        g_signal_handlers_disconnect_by_data(view(), &load_finished_);
        g_signal_handlers_disconnect_by_data(view(), &load_failed_);
    }
    // Reset here and not left to member destruction: refused_ is declared after app_ and would be
    // destroyed before it, while the refusal callback appends to refused_.
    app_.reset();
    // Let GTK and WebKit finish tearing the window down before the next test builds one.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

GtkWindow* ShellHarness::window() const {
    return view() != nullptr ? GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view()))) : nullptr;
}

bool ShellHarness::open(std::string_view path) {
    // Cleared before navigating, so that a finish left over from an earlier page is not taken for
    // this one's.
    load_finished_ = load_failed_ = false;
    app_->open_page(path);
    return wait_for_load();
}

bool ShellHarness::wait_for_load(std::chrono::milliseconds timeout) {
    // One deadline covers both phases: if the load takes 20 of 60 seconds, the script phase gets
    // the remaining 40.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool ended = wait_until([this] { return load_finished_; }, timeout);
    const bool ok = ended && !load_failed_;
    load_finished_ = load_failed_ = false;
    // The view reports the load finished once the document is parsed, before its deferred and
    // module scripts have run; a test starts once the page's own script has wired it up.
    return ok && wait_until(
                     [this] {
                         auto state = run("return document.readyState;");
                         return state && *state == R"("complete")";
                     },
                     std::chrono::duration_cast<std::chrono::milliseconds>(
                         deadline - std::chrono::steady_clock::now()));
}

bool ShellHarness::wait_for_refusals(std::size_t count, std::chrono::milliseconds timeout) {
    return wait_until([&] { return refused_.size() >= count; }, timeout);
}

std::expected<std::string, std::string> ShellHarness::run(std::string_view body,
                                                          std::chrono::milliseconds timeout) {
    if (view() == nullptr) {
        return std::unexpected("the window is closed");
    }
    ScriptRun run;
    // Stringified in the page, so the text keeps the page's own key order.
    const std::string text =
        "return JSON.stringify(await (async () => {\n" + std::string(body) + "\n})());";
    webkit_web_view_call_async_javascript_function(
        view(), text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr, nullptr, nullptr,
        on_script_finished, &run);
    if (!wait_until([&] { return run.done; }, timeout)) {
        // The callback still points at `run`; let it land before `run` goes out of scope.
        wait_until([&] { return run.done; }, kEventWait);
        return std::unexpected("the script did not finish in time");
    }
    return run.result;
}

bool ShellHarness::wait_for_result(std::string_view body, std::string_view expected,
                                   std::chrono::milliseconds timeout) {
    // Each attempt is a run() with its own default time-out, so the limit here is checked only
    // between attempts. An error from the page counts as not yet, and the body is run again.
    return wait_until(
        [&] {
            auto result = run(body);
            return result && *result == expected;
        },
        timeout);
}

bool ShellHarness::wait_until(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // A short timer bounds each blocking iteration, so the deadline is seen in time.
        bool fired = false;
        const guint tick = g_timeout_add(
            10,
            [](gpointer flag) {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &fired);
        g_main_context_iteration(nullptr, TRUE);
        // Another source may have ended the iteration. The timer then still holds the address of
        // fired, which goes out of scope with this pass, so it must be removed. A timer that fired
        // has removed itself, and its id is no longer valid.
        if (!fired) {
            g_source_remove(tick);
        }
    }
    return true;
}

void ShellHarness::pump_for(std::chrono::milliseconds duration) {
    wait_until([] { return false; }, duration);
}

std::string ShellHarness::uri() const {
    const char* uri = view() != nullptr ? webkit_web_view_get_uri(view()) : nullptr;
    return uri != nullptr ? uri : "";
}

}  // namespace velmora::gui::testing
