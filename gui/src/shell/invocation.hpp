// One call of a command by the page, as the shell hands it to the command handler, and the
// handle through which native code reaches the page: emitting events and closing the window.
// Responder and AppHandle may be used from any thread; the handler is called on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "json/writer.hpp"
#include "shell/outbox.hpp"

namespace velmora::gui::shell {

// Whether the shell accepts `name` as an event name: non-empty, only ASCII letters, digits and
// "-", "/", ":", "_".
bool is_valid_event_name(std::string_view name);

class AppHandle {
  public:
    explicit AppHandle(std::shared_ptr<Outbox> outbox) : outbox_(std::move(outbox)) {}

    // Delivers the event to the page after everything handed over before it. False when the
    // name is refused; a page that is not listening simply never sees it.
    bool emit(std::string_view event, std::string payload_json) const;

    // As emit(), with the payload written as JSON once.
    template <class T>
    bool emit_value(std::string_view event, const T& payload) const {
        return emit(event, json::to_json_text(payload));
    }

    // As emit(), for an event that carries the page's whole current state: it replaces one of
    // the same name that still waits, and the page takes one at a time (see Outbox).
    bool emit_latest(std::string_view event, std::string payload_json) const;

    // As emit(), for news that must not wait for the page's frame, such as a connection's
    // status: a state still waiting for the page goes with it (see EventTurn::at_once).
    bool emit_at_once(std::string_view event, std::string payload_json) const;

    // As emit_latest(), with the payload given as its sections (see ComposedPayload).
    bool emit_latest(std::string_view event, ComposedPayload payload) const;

    // Whether a latest-only event still waits for the page or is being handled by it.
    bool latest_pending() const { return outbox_->latest_pending(); }

    // Closes the main window after everything handed over before; the event loop then ends.
    void close_window() const;

  private:
    std::shared_ptr<Outbox> outbox_;
};

// Answers one pending page call exactly once. Dropping it unanswered rejects the call, so a
// page's promise never waits forever.
class Responder {
  public:
    Responder(std::shared_ptr<Outbox> outbox, std::uint64_t call_id, std::string command);
    Responder(Responder&& other) noexcept;
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    // Resolves the page's promise with the JSON value `json_value` ("null" for none).
    void resolve(std::string json_value) &&;
    // Rejects the page's promise with `error_text`, exactly as given.
    void reject(std::string error_text) &&;

  private:
    void answer(bool ok, std::string body);
    void abandon();

    std::shared_ptr<Outbox> outbox_;  // null once answered or moved from
    std::uint64_t call_id_;
    std::string command_;
};

struct Invocation {
    std::string command;
    json::Value args;  // the page's argument object; any other value has no keys
    Responder responder;
    AppHandle app;
};

// Handles one invocation on the main thread without waiting for the command. True: the handler
// took the invocation and answers through its responder. False: the name is not a command; the
// invocation is left untouched and the shell rejects the call with "Command {} not found".
using CommandHandler = std::function<bool(Invocation&)>;

}  // namespace velmora::gui::shell
