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

// How long a wait for something that must happen may take. Each wait returns as soon as the thing
// happens, so only a failing test waits this out; it is wide so that a loaded machine, where a
// web process can stall for seconds, never fails a sound test.
inline constexpr std::chrono::milliseconds kEventWait = 60s;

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
                                                std::chrono::milliseconds timeout = kEventWait);

    // Runs `body` again and again until it answers the JSON text `expected`; false when
    // `timeout` passed first.
    bool wait_for_result(std::string_view body, std::string_view expected,
                         std::chrono::milliseconds timeout = kEventWait);

    // Runs the main loop until `done` holds; false when `timeout` passed first.
    bool wait_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = kEventWait);

    // Runs the main loop for `duration`, for checks that something does not happen.
    void pump_for(std::chrono::milliseconds duration);

    // The URI the view shows.
    std::string uri() const;

    // Waits for the load in progress to finish and the document to be complete (its deferred
    // and module scripts run); false on failure or time-out.
    bool wait_for_load(std::chrono::milliseconds timeout = kEventWait);

  private:
    // Watches the view's loads; the page opened by start() is waited for.
    void watch_loads();

    std::unique_ptr<shell::Application> app_;
    bool load_finished_ = false;
    bool load_failed_ = false;
};

}  // namespace velmora::gui::testing
