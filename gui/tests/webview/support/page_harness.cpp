/*
 * Runs the real page in the web view against scripted native answers and drives it with hand-made
 * GTK input. Construction fills in the answers a test left open, builds the application, adds the
 * test scripts and only then starts the page. From there on the methods go through the
 * ShellHarness, reading the page by scripts that use __testProbe, __testClock and __testConsole.
 * Input and events reach the page some time after they are sent, so most senders read a probe
 * counter first, send, and wait for the counter to move.
 */
#include "support/page_harness.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "json/parse.hpp"
#include "support/page_payloads.hpp"
#include "support/page_test_scripts.hpp"
#include "velmora_app_context.hpp"
#include "version.hpp"

namespace velmora::gui::testing {
namespace {

// Answers scripted before the harness is built win over its defaults.
void answer_unless_scripted(ScriptedNative& native, std::string command, std::string json_value) {
    if (!native.handles(command)) {
        native.answer(std::move(command), std::move(json_value));
    }
}

void add_document_start_script(WebKitUserContentManager* manager, std::string_view source) {
    // The C interface needs a terminated string, which a string_view does not promise.
    const std::string text(source);
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager holds its own reference to the script, so this one is given up.
    webkit_user_script_unref(script);
}

// Added after the shell's page API, so they run after it and before the page's own script.
void inject_test_scripts(shell::Application& app) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(app.web_view());
    add_document_start_script(manager, virtual_clock_script());
    add_document_start_script(manager, page_probe_script());
}

// The page formats numbers and times in its default locale, which follows the environment's;
// tests of those texts see one locale wherever they run.
void use_test_locale(shell::Application& app, const std::vector<std::string>& languages) {
    std::vector<const gchar*> names;
    for (const std::string& language : languages) {
        names.push_back(language.c_str());
    }
    // WebKit reads the list up to a null entry. The pointers before it borrow from the caller's
    // strings, which outlive the call.
    names.push_back(nullptr);
    webkit_web_context_set_preferred_languages(webkit_web_view_get_context(app.web_view()),
                                               names.data());
}

// The application's real context and page, started only once the test scripts are in place.
std::unique_ptr<shell::Application> started_with_test_scripts(
    shell::CommandHandler handler, const std::vector<std::string>& languages) {
    auto context = velmora_app_context();
    if (!context) {
        ADD_FAILURE() << "no application context: " << context.error();
        return nullptr;
    }
    auto app = shell::Application::create(std::move(*context));
    if (!app) {
        ADD_FAILURE() << "the shell could not be built: " << app.error()
                      << " (run the test under xvfb-run -a)";
        return nullptr;
    }
    // A document-start script only reaches documents loaded after it was added, so the scripts and
    // the locale have to be in place before start loads the page.
    inject_test_scripts(**app);
    use_test_locale(**app, languages);
    (*app)->start(std::move(handler));
    return std::move(*app);
}

// Builds the event by hand and passes it straight to GTK's dispatcher, so no key has to go through
// the X server. The dispatch returns before the page has handled the key, which is why callers
// wait on the probe.
void send_key_event(GtkWidget* widget, GdkEventType type, guint keyval, GdkModifierType modifiers) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.send_event = FALSE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = modifiers;
    // WebKit reads the hardware key code for the key's code and location.
    GdkKeymapKey* keys = nullptr;
    gint key_count = 0;
    // The first key that produces the symbol is taken. A symbol missing from the keymap leaves the
    // code and group at zero, and the event is still sent.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                          &key_count) &&
        key_count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

GdkDevice* pointer_of(GtkWidget* widget) {
    return gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
}

// The coordinates are relative to the widget's window. The state tells which buttons are held
// during the move: none for a plain move, the first button in a drag.
void send_motion(GtkWidget* widget, double x, double y, GdkModifierType state) {
    GdkEvent* event = gdk_event_new(GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->motion.send_event = FALSE;
    event->motion.time = GDK_CURRENT_TIME;
    event->motion.x = x;
    event->motion.y = y;
    event->motion.state = state;
    gdk_event_set_device(event, pointer_of(widget));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

// The state describes the buttons as they were just before the event, as GDK reports them: a press
// carries no button mask, and its release carries GDK_BUTTON1_MASK.
void send_button(GtkWidget* widget, GdkEventType type, double x, double y, GdkModifierType state) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->button.send_event = FALSE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
    event->button.state = state;
    gdk_event_set_device(event, pointer_of(widget));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

}  // namespace

PageHarness::PageHarness(ScriptedNative& native, std::vector<std::string> languages)
    : native_(native) {
    // These defaults describe a page at rest: no hotkeys, a plain configuration and no connection.
    answer_unless_scripted(native, "get_version", json_string(kBuildVersion));
    answer_unless_scripted(native, "get_hotkeys", "[]");
    answer_unless_scripted(native, "get_config", config_payload("dxtrade"));
    answer_unless_scripted(native, "get_state", get_state_result(false, std::nullopt));
    auto app = started_with_test_scripts(native.handler(), languages);
    if (app) {
        shell_ = std::make_unique<ShellHarness>(std::move(app));
    }
}

PageHarness::~PageHarness() = default;

// The result is JSON text, so a string comes back with its quotes. A failing script is recorded as
// a test failure together with its source, and the test goes on with an empty result.
std::string PageHarness::js(std::string_view body, std::chrono::milliseconds timeout) {
    auto result = shell_->run(body, timeout);
    if (!result) {
        ADD_FAILURE() << "page script failed: " << result.error() << "\n" << body;
        return "";
    }
    return *result;
}

// Unwraps the JSON string that js returns. A missing element makes the script throw, so js reports
// that first and the id is named here in a second failure.
std::string PageHarness::text(std::string_view id) {
    const std::string json_text =
        js("return document.getElementById(" + json_string(id) + ").textContent;");
    auto parsed = json::parse(json_text);
    const std::string* text = parsed ? parsed->as_string() : nullptr;
    if (text == nullptr) {
        ADD_FAILURE() << "no element with id " << id;
        return "";
    }
    return *text;
}

// Runs the script directly and not through js, so a condition that throws counts as not yet true
// instead of failing the test; it may name an element the page has still to create. Boolean()
// makes a truthy value such as a node compare as "true".
bool PageHarness::wait_for(std::string_view condition, std::chrono::milliseconds timeout) {
    const std::string script = "return Boolean(" + std::string(condition) + ");";
    return shell_->wait_until(
        [&] {
            auto result = shell_->run(script);
            return result && *result == "true";
        },
        timeout);
}

// Counts all calls of the command so far, so a caller waiting for a further one passes the new
// total. The call has then reached the native side, but the page may not have handled the answer
// yet.
bool PageHarness::wait_for_call(std::string_view command, std::size_t count,
                                std::chrono::milliseconds timeout) {
    return shell_->wait_until([&] { return native_.count(command) >= count; }, timeout);
}

void PageHarness::emit(std::string_view event, std::string payload_json) {
    const std::string name = json_string(event);
    // Watching has to begin before the event is sent, or the page could receive it uncounted. With
    // two seen before, the wait below is for more than two.
    const std::string seen_before = js("return __testProbe.watch(" + name + ");");
    EXPECT_TRUE(shell_->app().handle().emit(event, std::move(payload_json))) << event;
    EXPECT_TRUE(wait_for("__testProbe.events[" + name + "] > " + seen_before))
        << "the page never received " << event;
}

// Moves the page's clock, not the real one: 4300ms becomes advance(4300). Awaiting it means the
// page has been moved on by the time this returns.
void PageHarness::advance(std::chrono::milliseconds duration) {
    js("await __testClock.advance(" + std::to_string(duration.count()) + "); return true;");
}

void PageHarness::press_key(guint keyval, GdkModifierType modifiers) {
    hold_key(keyval, 1, modifiers);
}

// Unlike press_key, this does not wait for the page to see the release, so the caller has to wait
// for whatever effect it expects.
void PageHarness::send_key(guint keyval) {
    GtkWidget* view = GTK_WIDGET(shell_->view());
    send_key_event(view, GDK_KEY_PRESS, keyval, static_cast<GdkModifierType>(0));
    send_key_event(view, GDK_KEY_RELEASE, keyval, static_cast<GdkModifierType>(0));
}

// Sends any number of presses but one release: three presses are a first press and two repeats.
// Hence one step of the release counter is enough to wait for.
void PageHarness::hold_key(guint keyval, int presses, GdkModifierType modifiers) {
    const std::string released_before = js("return __testProbe.keysReleased;");
    GtkWidget* view = GTK_WIDGET(shell_->view());
    // WebKit counts a press that follows a press of the same key without a release as an
    // auto-repeat, as the X server's own repeats arrive.
    for (int i = 0; i < presses; ++i) {
        send_key_event(view, GDK_KEY_PRESS, keyval, modifiers);
    }
    send_key_event(view, GDK_KEY_RELEASE, keyval, modifiers);
    EXPECT_TRUE(wait_for("__testProbe.keysReleased > " + released_before))
        << "the page never saw the key " << gdk_keyval_name(keyval);
}

void PageHarness::click_at(double x, double y, int clicks) {
    const std::string released_before = js("return __testProbe.buttonsReleased;");
    GtkWidget* view = GTK_WIDGET(shell_->view());
    const auto none = static_cast<GdkModifierType>(0);
    send_motion(view, x, y, none);
    for (int i = 0; i < clicks; ++i) {
        send_button(view, GDK_BUTTON_PRESS, x, y, none);
        // GDK reports a double click as an extra event after the second press, so two clicks send
        // press, release, press, double press, release. Further clicks add plain presses.
        if (i == 1) {
            send_button(view, GDK_2BUTTON_PRESS, x, y, none);
        }
        send_button(view, GDK_BUTTON_RELEASE, x, y, GDK_BUTTON1_MASK);
    }
    // The sum is left for the page to work out: with three releases before and two clicks the
    // condition reads ">= 3 + 2".
    EXPECT_TRUE(wait_for("__testProbe.buttonsReleased >= " + released_before + " + " +
                         std::to_string(clicks)))
        << "the page never saw the click at " << x << "," << y;
}

void PageHarness::drag(std::pair<double, double> from, std::pair<double, double> to) {
    const std::string released_before = js("return __testProbe.buttonsReleased;");
    GtkWidget* view = GTK_WIDGET(shell_->view());
    const auto none = static_cast<GdkModifierType>(0);
    send_motion(view, from.first, from.second, none);
    send_button(view, GDK_BUTTON_PRESS, from.first, from.second, none);
    // The pointer travels in eight equal moves, so the page sees a path and not one jump. From 0
    // to 80 it stops at 10, 20 and so on, and the last move lands on the target, where the button
    // is released.
    constexpr int kSteps = 8;
    for (int step = 1; step <= kSteps; ++step) {
        send_motion(view, from.first + (to.first - from.first) * step / kSteps,
                    from.second + (to.second - from.second) * step / kSteps, GDK_BUTTON1_MASK);
    }
    send_button(view, GDK_BUTTON_RELEASE, to.first, to.second, GDK_BUTTON1_MASK);
    EXPECT_TRUE(wait_for("__testProbe.buttonsReleased > " + released_before))
        << "the page never saw the drag end";
}

// GTK applies the new size later, so the page's own inner size is waited for. If the window never
// takes exactly that size the result is false, and the caller decides whether that fails the test.
bool PageHarness::resize(int width, int height) {
    gtk_window_resize(shell_->window(), width, height);
    return wait_for("window.innerWidth === " + std::to_string(width) +
                    " && window.innerHeight === " + std::to_string(height));
}

// Entries that are not strings are skipped. A failed read gives an empty list too, but js has then
// already marked the test as failed.
std::vector<std::string> PageHarness::console() {
    auto parsed = json::parse(js("return __testConsole;"));
    std::vector<std::string> lines;
    const json::Array* entries = parsed ? parsed->as_array() : nullptr;
    if (entries != nullptr) {
        for (const json::Value& entry : *entries) {
            if (const std::string* line = entry.as_string()) {
                lines.push_back(*line);
            }
        }
    }
    return lines;
}

// The new document runs the injected scripts afresh, while the scripted native side is left as it
// is, so its call counts carry on across the reload.
bool PageHarness::reload() {
    return shell_->open("/index.html");
}

}  // namespace velmora::gui::testing
