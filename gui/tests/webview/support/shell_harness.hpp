// Drives the real window shell in the real WebKitGTK (under Xvfb) for tests: builds the
// application from a context, opens its page, runs script in the page and waits on the main
// loop. Page tests grow on it (a scripted native side, a virtual clock). Main thread only.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/application.hpp"

typedef struct _GtkWindow GtkWindow;

namespace velmora::gui::testing {

using namespace std::chrono_literals;

// How long a wait for something that must happen may take when the test runs by hand. Each wait
// returns as soon as the thing happens, so only a failing test waits this out.
inline constexpr std::chrono::milliseconds kEventWait = 60s;

// How long the next wait for something that must happen may take. Under ctest, whose entry
// states its own bound in VELMORA_TEST_BOUND (seconds), a wait lasts until shortly before that
// bound, counted from the process's start: a loaded machine, where a web process can stall for
// seconds, fails a sound test at no wait before it would fail the entry, and a wait that fails
// still says what it waited for before ctest ends the process. By hand, kEventWait.
std::chrono::milliseconds event_wait();

// The application's real context with its assets replaced, for test pages; the policy, origin,
// window settings and icon stay the real ones.
shell::AppContext context_with_assets(std::vector<shell::Asset> assets,
                                      const shell::ScriptHashing& hashing);

class ShellHarness {
  public:
    // Builds the application, routes page calls to `handler` and waits until the context's
    // page has loaded. A failure to build or load fails the current test.
    explicit ShellHarness(shell::AppContext context, shell::CommandHandler handler = {});

    // Takes an application that was already started and waits until its page has loaded.
    explicit ShellHarness(std::unique_ptr<shell::Application> started);
    ~ShellHarness();

    shell::Application& app() { return *app_; }
    WebKitWebView* view() const { return app_->web_view(); }
    GtkWindow* window() const;

    // Opens a path of the app's origin and waits until it has loaded.
    bool open(std::string_view path);

    // Runs `body` as the body of an async function in the page's main world and answers the
    // JSON text of what it returns (awaiting a returned promise), or the error's message.
    std::expected<std::string, std::string> run(std::string_view body,
                                                std::chrono::milliseconds timeout = event_wait());

    // Runs `body` again and again until it answers the JSON text `expected`; false when
    // `timeout` passed first.
    bool wait_for_result(std::string_view body, std::string_view expected,
                         std::chrono::milliseconds timeout = event_wait());

    // Runs the main loop until `done` holds; false when `timeout` passed first.
    bool wait_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = event_wait());

    // Runs the main loop for `duration`, for checks that something does not happen.
    void pump_for(std::chrono::milliseconds duration);

    // The URI the view shows.
    std::string uri() const;

    // The URIs of the navigations and new windows the view refused so far, in order.
    const std::vector<std::string>& refused() const { return refused_; }

    // Waits until the view has refused `count` navigations or new windows in all.
    bool wait_for_refusals(std::size_t count, std::chrono::milliseconds timeout = event_wait());

    // Waits for the load in progress to finish and the document to be complete (its deferred
    // and module scripts run); false on failure or time-out.
    bool wait_for_load(std::chrono::milliseconds timeout = event_wait());

  private:
    // Watches the view's loads and refusals; the page opened by start() is waited for.
    void watch_loads();

    std::unique_ptr<shell::Application> app_;
    bool load_finished_ = false;
    bool load_failed_ = false;
    std::vector<std::string> refused_;
};

}  // namespace velmora::gui::testing
