// The window shell: one GTK window whose WebKit web view shows the app's page from its own URI
// scheme, with the page API injected and page calls routed to a command handler. The only code
// that touches GTK or WebKit (shell/gtk_backend.cpp). One application per process at a time.
// Every member runs on the main thread; the AppHandle it hands out may be used from any thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_context.hpp"
#include "shell/invocation.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace velmora::gui::shell {

// One window of the application, as the setup hook sees it.
class Window {
  public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    // Best effort: a window that is already gone keeps no title.
    virtual void set_title(const std::string& title) = 0;
};

class Application {
  public:
    // Opens the display and builds the main window, its web view, the asset scheme and the page
    // API from `context`. The failure text says what could not be built.
    static std::expected<std::unique_ptr<Application>, std::string> create(AppContext context);

    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The window with this label, or nullptr.
    Window* window(std::string_view label);

    // The handle commands use to emit events and close the window; valid after the application
    // is gone too (then nothing is delivered).
    AppHandle handle() const;

    // Shows the window, routes every page call to `handler` from then on, and opens the
    // window's page.
    void start(CommandHandler handler);

    // `hook` runs once on the main thread when the main window has closed, however it was
    // closed, before the event loop ends; for work that must be done before the process ends.
    void on_window_closed(std::function<void()> hook);

    // From now on SIGTERM, SIGINT and SIGHUP close the main window as its close button does, on
    // the main loop, with one line on standard error; after the first, a second ends the process
    // at once. For the executable: the process's handling of the three signals changes.
    void close_on_signals();

    // `observer` hears, on the main thread, the URI of each navigation or new window the view
    // refused, once WebKit has been told to drop it; a refusal leaves no other trace to wait on.
    void on_navigation_refused(std::function<void(std::string_view uri)> observer);

    // Runs the event loop until the main window is closed, then ends the process.
    [[noreturn]] void run_event_loop();

    // The main window's web view, for tests that drive the page; nullptr once it is closed.
    WebKitWebView* web_view() const;

    // Opens an asset of the app's origin in the main window, e.g. "/index.html".
    void open_page(std::string_view path);

    struct Impl;

  private:
    explicit Application(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::gui::shell
