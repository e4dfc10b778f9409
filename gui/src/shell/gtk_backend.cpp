// The GTK 3 / WebKitGTK 4.1 backend of the window shell: everything that touches either library.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "diagnostics.hpp"
#include "shell/application.hpp"
#include "shell/content_policy.hpp"
#include "shell/page_bridge.hpp"
#include "shell/payload_changes.hpp"

namespace velmora::gui::shell {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// Owns one GObject reference.
template <class T>
class ObjectRef {
  public:
    ObjectRef() = default;
    explicit ObjectRef(T* object) : object_(object) {}
    ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ObjectRef& operator=(ObjectRef&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ObjectRef() {
        if (object_ != nullptr) {
            g_object_unref(object_);
        }
    }
    T* get() const { return object_; }

  private:
    T* object_ = nullptr;
};

// A page call whose answer is still to come: the reply WebKit keeps for it, and the script
// context its message came in, where the answer's value is made.
class PendingReply {
  public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    PendingReply(PendingReply&& other) noexcept
        : reply_(std::exchange(other.reply_, nullptr)), context_(std::move(other.context_)) {}
    PendingReply& operator=(PendingReply&&) = delete;
    ~PendingReply() {
        if (reply_ != nullptr) {
            webkit_script_message_reply_unref(reply_);
        }
    }

    void answer(const std::string& envelope) const {
        ObjectRef<JSCValue> value(jsc_value_new_string(context_.get(), envelope.c_str()));
        webkit_script_message_reply_return_value(reply_, value.get());
    }

  private:
    WebKitScriptMessageReply* reply_;
    ObjectRef<JSCContext> context_;
};

constexpr std::string_view kRefusedSender = "Command refused: the page is not the application's";

// What the asset scheme serves. WebKit keeps one web context per process and a scheme can be
// registered with it only once, so the scheme's handler serves whichever application is alive.
struct AssetServer {
    AppOrigin origin;
    AssetTable assets;
    std::string content_security_policy;
};

// Main thread only, like every WebKit call.
std::shared_ptr<const AssetServer>& active_asset_server() {
    static std::shared_ptr<const AssetServer> server;
    return server;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    const std::shared_ptr<const AssetServer> server = active_asset_server();
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const Asset* asset =
        (server && uri != nullptr && path != nullptr && server->origin.contains(uri))
            ? server->assets.find(path)
            : nullptr;
    if (asset == nullptr) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s",
                                    uri != nullptr ? uri : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    ObjectRef<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->bytes.size())));
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (asset->is_page()) {
        const std::string policy = with_script_sources(server->content_security_policy,
                                                       server->assets.script_sources_for(path));
        soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// A GSource that drains the outbox on the main loop whenever it holds something. Other threads
// only push and wake the context, which is safe from any thread.
struct OutboxSource {
    GSource source;
    Application::Impl* impl;
};

}  // namespace

struct Application::Impl : Window {
    AppContext context;
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
    std::shared_ptr<PayloadChanges> payload_changes = std::make_shared<PayloadChanges>();
    PageBridge bridge{outbox};
    std::map<std::uint64_t, PendingReply> pending;
    std::uint64_t next_call_id = 1;

    ObjectRef<WebKitUserContentManager> content_manager;
    GtkWidget* gtk_window = nullptr;  // owned by GTK's toplevel list until destroyed
    WebKitWebView* view = nullptr;    // owned by gtk_window
    GSource* outbox_source = nullptr;
    bool loop_running = false;
    std::function<void()> closed_hook;
    std::function<void(std::string_view)> refusal_observer;

    // One watch for each signal that closes the window; `source` is 0 when it is not watched.
    struct SignalWatch {
        Impl* impl = nullptr;
        int signal = 0;
        guint source = 0;
    };
    std::array<SignalWatch, 3> signal_watches{};
    void stop_watching_signals();

    explicit Impl(AppContext ctx) : context(std::move(ctx)) {}
    ~Impl() override;

    const std::string& label() const override { return context.window.label; }
    void set_title(const std::string& title) override {
        if (gtk_window != nullptr) {
            gtk_window_set_title(GTK_WINDOW(gtk_window), title.c_str());
        }
    }

    bool page_is_on_origin() const {
        const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
        return uri != nullptr && context.origin.contains(uri);
    }

    std::expected<void, std::string> build();
    void build_web_view();
    void attach_outbox();
    void drain_outbox();
    void deliver(EventDelivery event, std::optional<std::uint64_t> ticket);
    void deliver(const CallAnswer& answer);
    void receive(JSCValue* value, WebKitScriptMessageReply* reply);
    bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
};

namespace {

gboolean outbox_prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<OutboxSource*>(source)->impl->outbox->has_ready();
}

gboolean outbox_check(GSource* source) {
    return reinterpret_cast<OutboxSource*>(source)->impl->outbox->has_ready();
}

gboolean outbox_dispatch(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<OutboxSource*>(source)->impl->drain_outbox();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs outbox_source_funcs = {outbox_prepare, outbox_check, outbox_dispatch,
                                    nullptr,        nullptr,      nullptr};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    static_cast<Application::Impl*>(data)->receive(value, reply);
    return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    return static_cast<Application::Impl*>(data)->decide_policy(decision, type) ? TRUE : FALSE;
}

// The page's answer to a paced event, to be acknowledged in the outbox it came from and told to
// the payload changes, for which only an answer of true means the page holds the payload.
struct PacedEvent {
    std::weak_ptr<Outbox> outbox;
    std::weak_ptr<PayloadChanges> payload_changes;
    std::uint64_t ticket;
};

bool is_true(JSCValue* value) {
    return value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
}

// A listener's failure is the page's own business; the page API answers true for a paced event
// it took whatever its listeners did, and fails only for a payload it could not read or build. A
// paced event is acknowledged however its call ended (done, failed, or cut short by a new page),
// so the page's state never stops flowing.
void on_event_delivered(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    ObjectRef<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, &error));
    const bool failed = error != nullptr;
    if (failed) {
        g_error_free(error);
    }
    const std::unique_ptr<PacedEvent> paced(static_cast<PacedEvent*>(data));
    if (paced) {
        if (const auto changes = paced->payload_changes.lock()) {
            changes->answered(paced->ticket, !failed && is_true(value.get()));
        }
        if (const auto outbox = paced->outbox.lock()) {
            outbox->acknowledge(paced->ticket);
        }
    }
}

// A string GVariant that owns `text` itself: a large payload is handed to WebKit without
// another copy on this side.
GVariant* string_variant(std::string text) {
    auto* owned = new std::string(std::move(text));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->c_str(), owned->size() + 1,  // with its NUL, as the string type wants
        [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
    // Untrusted: GLib checks the text when it is read, and answers "" for text that is not
    // UTF-8 instead of passing it on.
    GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, FALSE);
    g_bytes_unref(bytes);
    return variant;
}

// Owns one reference to a GVariant.
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantRef = std::unique_ptr<GVariant, VariantUnref>;

// WebKit turns only some GVariant types into script values (no booleans): the pacing is in the
// function's body instead. WebKit only borrows the arguments of a call, so a floating dictionary
// handed to it would never be freed — one whole payload lost per event. The reference is sunk
// here and dropped once the call has taken what it needs.
VariantRef event_arguments(EventDelivery event, std::optional<std::uint64_t> ticket) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&builder, "{sv}", "name", string_variant(std::move(event.name)));
    g_variant_builder_add(
        &builder, "{sv}", "payload",
        string_variant(event.composed ? event.composed->text() : std::move(event.payload_json)));
    if (ticket) {
        g_variant_builder_add(&builder, "{sv}", "ticket", string_variant(std::to_string(*ticket)));
    }
    return VariantRef(g_variant_ref_sink(g_variant_builder_end(&builder)));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data);

void on_window_destroy(GtkWidget*, gpointer data) {
    auto* impl = static_cast<Application::Impl*>(data);
    impl->gtk_window = nullptr;
    impl->view = nullptr;
    if (auto hook = std::exchange(impl->closed_hook, {})) {
        hook();
    }
    if (impl->loop_running) {
        gtk_main_quit();
    }
}

constexpr std::array<int, 3> kClosingSignals{SIGTERM, SIGINT, SIGHUP};

// Runs on the main loop, so closing the window here is the close button's own road: the closed
// hook writes or keeps what the order log holds. The main loop may then be busy for a while,
// and a user who sends a second signal wants out: the default action ends the process at once.
gboolean on_closing_signal(gpointer data) {
    auto* watch = static_cast<Application::Impl::SignalWatch*>(data);
    Application::Impl* impl = watch->impl;
    watch->source = 0;  // removed by the answer below
    impl->stop_watching_signals();
    diagnostics::write_line(
        fmt::format("[app] SIG{} received: closing the window; a second signal ends at once",
                    sigabbrev_np(watch->signal)));
    if (impl->gtk_window != nullptr) {
        gtk_window_close(GTK_WINDOW(impl->gtk_window));
    }
    return G_SOURCE_REMOVE;
}

// A new document has replaced the one that may still hold a paced event; it will never answer.
void on_load_changed(WebKitWebView*, WebKitLoadEvent load_event, gpointer data) {
    if (load_event == WEBKIT_LOAD_COMMITTED) {
        auto* impl = static_cast<Application::Impl*>(data);
        impl->outbox->forget_held();
        impl->payload_changes->forget();
    }
}

void set_process_identity(const AppContext& context) {
    // GLib wants these set once per process; tests build several applications.
    static std::once_flag once;
    std::call_once(once, [&] {
        g_set_prgname(context.identifier.c_str());
        g_set_application_name(context.product_name.c_str());
    });
}

void register_asset_scheme(WebKitWebContext* web_context, const std::string& scheme) {
    static std::set<std::string> registered;
    if (!registered.insert(scheme).second) {
        return;
    }
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_asset, nullptr,
                                           nullptr);
    // A secure scheme makes the page a secure context, as an https page would be.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(web_context), scheme.c_str());
}

std::expected<ObjectRef<GdkPixbuf>, std::string> decode_icon(const std::string& png) {
    ObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (loader.get() == nullptr ||
        !gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()),
                                 png.size(), nullptr) ||
        !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        return std::unexpected("the window icon is not a PNG image");
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    return ObjectRef<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// The page keeps one state and replaces it many times a second. JavaScriptCore's young
// collections move whatever the page holds at that moment into the old generation, where only a
// full collection frees it, and the engine schedules a full one only once the old generation has
// grown several times over: with a large account's page that is a rise of a megabyte a second,
// for minutes. With every collection a full one the page's heap stays at what it really holds;
// since states reach the page as their changes, for no more work than the young collections
// cost.
//
// On a machine of 16 GB or more the engine also lets its heap grow to four times what the last
// collection kept before it collects again, against twice below that. A large account's page
// keeps some 80 MB, so its web process would climb by some 200 MB between collections, and keep
// more of that climb after each one as the orders that changed spread over its pages. Limiting
// the growth to what smaller machines get keeps the page within about twice what it holds, for
// a collection every ten seconds or so instead of one a minute.
//
// WebKit's web processes inherit our environment and the engine reads its options from it; a
// value the user set is left as it is.
void bound_web_process_heap() {
    g_setenv("JSC_useGenerationalGC", "false", FALSE);
    g_setenv("JSC_heapGrowthMaxIncrease", "1", FALSE);
}

}  // namespace

std::expected<void, std::string> Application::Impl::build() {
    bound_web_process_heap();
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("cannot open the display");
    }
    auto icon = decode_icon(context.window.icon_png);
    if (!icon) {
        return std::unexpected(icon.error());
    }
    set_process_identity(context);

    gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(gtk_window);
    gtk_window_set_title(window, context.window.title.c_str());
    gtk_window_set_default_size(window, context.window.width, context.window.height);
    GdkGeometry limits{};
    limits.min_width = context.window.min_width;
    limits.min_height = context.window.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_icon(window, icon->get());
    g_signal_connect(gtk_window, "destroy", G_CALLBACK(on_window_destroy), this);

    build_web_view();
    gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));
    attach_outbox();
    return {};
}

void Application::Impl::build_web_view() {
    WebKitWebContext* web_context = webkit_web_context_get_default();
    register_asset_scheme(web_context, context.origin.scheme);
    active_asset_server() = std::make_shared<const AssetServer>(
        AssetServer{context.origin, context.assets, context.content_security_policy});

    content_manager = ObjectRef<WebKitUserContentManager>(webkit_user_content_manager_new());
    const std::string channel(kMessageChannel);
    g_signal_connect(content_manager.get(),
                     ("script-message-with-reply-received::" + channel).c_str(),
                     G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content_manager.get(), channel.c_str(), nullptr);
    const std::string pattern = context.origin.match_pattern();
    const gchar* const allow_list[] = {pattern.c_str(), nullptr};
    WebKitUserScript* api =
        webkit_user_script_new(page_api_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_manager.get(), api);
    webkit_user_script_unref(api);

    ObjectRef<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    // The page is text, tables and a few borders, painted a region at a time. Composited
    // rendering gives it nothing to show for its cost: a GL context in the web process, shaders
    // built for every kind of shape the page draws and a texture per layer, which where GL is
    // rendered in software (a virtual machine, a remote desktop, no GPU driver) come to ~85 MB
    // and the rasteriser's threads, while a state shown on the next frame, a burst of updates and
    // key handling measure the same or quicker painted directly.
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                        "user-content-manager", content_manager.get(), "settings",
                                        settings.get(), nullptr));
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

void Application::Impl::attach_outbox() {
    outbox_source = g_source_new(&outbox_source_funcs, sizeof(OutboxSource));
    reinterpret_cast<OutboxSource*>(outbox_source)->impl = this;
    g_source_attach(outbox_source, nullptr);
    outbox->set_wake([] { g_main_context_wakeup(nullptr); });
}

void Application::Impl::stop_watching_signals() {
    for (SignalWatch& watch : signal_watches) {
        if (watch.source != 0) {
            g_source_remove(std::exchange(watch.source, 0));
        }
        if (watch.signal != 0) {
            std::signal(watch.signal, SIG_DFL);
        }
    }
}

Application::Impl::~Impl() {
    for (SignalWatch& watch : signal_watches) {
        if (watch.source != 0) {
            g_source_remove(std::exchange(watch.source, 0));
        }
    }
    outbox->set_wake({});
    if (outbox_source != nullptr) {
        g_source_destroy(outbox_source);
        g_source_unref(outbox_source);
    }
    pending.clear();
    if (content_manager.get() != nullptr) {
        g_signal_handlers_disconnect_by_data(content_manager.get(), this);
    }
    if (gtk_window != nullptr) {
        g_signal_handlers_disconnect_by_data(view, this);
        g_signal_handlers_disconnect_by_data(gtk_window, this);
        gtk_widget_destroy(gtk_window);
    }
    active_asset_server().reset();
}

void Application::Impl::drain_outbox() {
    ReadyDeliveries ready = outbox->take_ready();
    for (Delivery& delivery : ready.deliveries) {
        std::visit(Overloaded{[&](EventDelivery& event) {
                                  const bool paced = event.latest_only();
                                  deliver(std::move(event), paced ? ready.ticket : std::nullopt);
                              },
                              [this](const CallAnswer& answer) { deliver(answer); },
                              [this](const CloseRequest&) {
                                  if (gtk_window != nullptr) {
                                      gtk_window_close(GTK_WINDOW(gtk_window));
                                  }
                              }},
                   delivery);
    }
}

void Application::Impl::deliver(EventDelivery event, std::optional<std::uint64_t> ticket) {
    // Events carry session data: they go to the app's own page only.
    if (!page_is_on_origin()) {
        if (ticket) {
            outbox->acknowledge(*ticket);
        }
        return;
    }
    EventCall call = EventCall::news;
    PacedEvent* paced = nullptr;
    if (ticket) {
        PageText text =
            event.composed
                ? payload_changes->prepare(event.name, *std::exchange(event.composed, {}), *ticket)
                : payload_changes->prepare(event.name, std::move(event.payload_json), *ticket);
        event.payload_json = std::move(text.text);
        call = text.is_change ? EventCall::state_change : EventCall::state;
        paced = new PacedEvent{outbox, payload_changes, *ticket};
    }
    const std::string_view body = event_call_body(call);
    const VariantRef arguments = event_arguments(std::move(event), ticket);
    webkit_web_view_call_async_javascript_function(
        view, body.data(), static_cast<gssize>(body.size()), arguments.get(), nullptr, nullptr,
        nullptr, on_event_delivered, paced);
}

void Application::Impl::deliver(const CallAnswer& answer) {
    const auto found = pending.find(answer.call_id);
    if (found == pending.end()) {
        return;
    }
    found->second.answer(answer_envelope(answer));
    pending.erase(found);
}

void Application::Impl::receive(JSCValue* value, WebKitScriptMessageReply* reply) {
    // The message channel exists in every page the view shows; only the app's own page may
    // call commands.
    if (!page_is_on_origin() || !jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply,
                                                         std::string(kRefusedSender).c_str());
        return;
    }
    const std::uint64_t call_id = next_call_id++;
    pending.emplace(call_id, PendingReply(reply, jsc_value_get_context(value)));
    gchar* text = jsc_value_to_string(value);
    const std::string message(text != nullptr ? text : "");
    g_free(text);
    bridge.receive(message, call_id);
}

bool Application::Impl::decide_policy(WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return false;
    }
    // Links, scripts, reloads and dropped files or links all navigate through here.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr &&
        context.origin.contains(uri)) {
        return false;  // WebKit's default: go ahead
    }
    const std::string refused(uri != nullptr ? uri : "");
    webkit_policy_decision_ignore(decision);
    if (refusal_observer) {
        refusal_observer(refused);
    }
    return true;
}

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Application::~Application() = default;

std::expected<std::unique_ptr<Application>, std::string> Application::create(AppContext context) {
    auto impl = std::make_unique<Impl>(std::move(context));
    if (auto built = impl->build(); !built) {
        return std::unexpected(built.error());
    }
    return std::unique_ptr<Application>(new Application(std::move(impl)));
}

Window* Application::window(std::string_view label) {
    return impl_->gtk_window != nullptr && impl_->label() == label ? impl_.get() : nullptr;
}

AppHandle Application::handle() const {
    return AppHandle(impl_->outbox);
}

void Application::start(CommandHandler handler) {
    impl_->bridge.set_handler(std::move(handler));
    if (impl_->gtk_window != nullptr) {
        gtk_widget_show_all(impl_->gtk_window);
        gtk_widget_grab_focus(GTK_WIDGET(impl_->view));
    }
    open_page(impl_->context.window.page);
}

void Application::on_window_closed(std::function<void()> hook) {
    impl_->closed_hook = std::move(hook);
}

void Application::close_on_signals() {
    for (std::size_t i = 0; i < kClosingSignals.size(); ++i) {
        // One ignored from the start (nohup) stays ignored, as its starter asked.
        struct sigaction current {};
        if (sigaction(kClosingSignals[i], nullptr, &current) == 0 &&
            current.sa_handler == SIG_IGN) {
            continue;
        }
        Impl::SignalWatch& watch = impl_->signal_watches[i];
        watch.impl = impl_.get();
        watch.signal = kClosingSignals[i];
        watch.source = g_unix_signal_add(watch.signal, on_closing_signal, &watch);
    }
}

void Application::on_navigation_refused(std::function<void(std::string_view uri)> observer) {
    impl_->refusal_observer = std::move(observer);
}

void Application::run_event_loop() {
    impl_->loop_running = impl_->gtk_window != nullptr;
    if (impl_->loop_running) {
        gtk_main();
    }
    // Command threads may still be running; nothing they hold needs an orderly end.
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

WebKitWebView* Application::web_view() const {
    return impl_->view;
}

void Application::open_page(std::string_view path) {
    if (impl_->view != nullptr) {
        webkit_web_view_load_uri(impl_->view, impl_->context.origin.uri_of(path).c_str());
    }
}

}  // namespace velmora::gui::shell
