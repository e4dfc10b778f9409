// The real page for page tests and the page benchmark: the embedded index.html, main.js and
// styles.css served by the real shell (so the policy and its digests are the real ones) in the
// real WebKitGTK under Xvfb, with a ScriptedNative answering the commands, a virtual clock for
// the page's timers, captured console lines and real key presses through GDK. Main thread only.
#pragma once

#include <gdk/gdk.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scripted_native.hpp"
#include "support/shell_harness.hpp"

namespace velmora::gui::testing {

class PageHarness {
  public:
    // Loads the application's page with `native` answering its commands. Start-up commands the
    // test left unscripted get neutral answers: the build's version, no hotkeys, a dxtrade
    // configuration and no session. `native` must outlive the harness.
    // `languages` are the web view's preferred languages, which its default locale follows.
    explicit PageHarness(ScriptedNative& native, std::vector<std::string> languages = {"en-US"});
    ~PageHarness();

    ShellHarness& shell() { return *shell_; }

    // Runs `body` as an async function in the page and answers the JSON text of its result; a
    // script that throws or does not finish fails the current test and answers "".
    std::string js(std::string_view body, std::chrono::milliseconds timeout = event_wait());

    // The textContent of the element with this id.
    std::string text(std::string_view id);

    // Waits until the page expression `condition` is true.
    bool wait_for(std::string_view condition, std::chrono::milliseconds timeout = event_wait());

    // Waits until `command` has been called `count` times in all.
    bool wait_for_call(std::string_view command, std::size_t count = 1,
                       std::chrono::milliseconds timeout = event_wait());

    // Emits `event` through the shell and waits until the page's listeners have run.
    void emit(std::string_view event, std::string payload_json);

    // Moves the page's virtual clock on, firing the timers that fall due, in order.
    void advance(std::chrono::milliseconds duration);

    // One real key press and release through GDK into the web view; waits until the page has
    // handled the release.
    void press_key(guint keyval, GdkModifierType modifiers = static_cast<GdkModifierType>(0));

    // One key press and release through GDK into the web view, without waiting for the page.
    void send_key(guint keyval);

    // A key held down: `presses` key presses, the later ones auto-repeats, then one release;
    // waits until the page has handled the release.
    void hold_key(guint keyval, int presses,
                  GdkModifierType modifiers = static_cast<GdkModifierType>(0));

    // The real pointer through GDK into the web view, at page coordinates (CSS pixels of the
    // window): moves there, presses and releases the first button `clicks` times (2: a double
    // click); waits until the page has handled the last release.
    void click_at(double x, double y, int clicks = 1);

    // Presses the first button at `from`, moves the pointer to `to` and releases it there; waits
    // until the page has handled the release.
    void drag(std::pair<double, double> from, std::pair<double, double> to);

    // Resizes the window and waits until the page has the new size.
    bool resize(int width, int height);

    // The console lines and uncaught errors of the page since it loaded, as "level: text".
    std::vector<std::string> console();

    // Loads the page afresh and waits until it has loaded; the clock, the console and the
    // probes start afresh with it.
    bool reload();

  private:
    ScriptedNative& native_;
    std::unique_ptr<ShellHarness> shell_;
};

}  // namespace velmora::gui::testing
