/*
 * Connects native code with the page through a shared Outbox. AppHandle checks an event's name and
 * then queues the event with a turn that decides how it waits, so a refused name leaves the queue
 * untouched. Responder holds the right to answer one call: a non-null outbox_ means the answer is
 * still owed, and answering or moving away clears it.
 */
#include "shell/invocation.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velmora::gui::shell {

bool is_valid_event_name(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '/' || c == ':' || c == '_';
    });
}

bool AppHandle::emit(std::string_view event, std::string payload_json) const {
    if (!is_valid_event_name(event)) {
        return false;
    }
    outbox_->push(EventDelivery{std::string(event), std::move(payload_json)});
    return true;
}

bool AppHandle::emit_latest(std::string_view event, std::string payload_json) const {
    if (!is_valid_event_name(event)) {
        return false;
    }
    outbox_->push(
        EventDelivery{std::string(event), std::move(payload_json), EventTurn::latest_only});
    return true;
}

bool AppHandle::emit_latest(std::string_view event, ComposedPayload payload) const {
    if (!is_valid_event_name(event)) {
        return false;
    }
    // payload_json stays empty here because payload_text() prefers the composed form whenever it
    // is set.
    outbox_->push(
        EventDelivery{std::string(event), {}, EventTurn::latest_only, std::move(payload)});
    return true;
}

bool AppHandle::emit_at_once(std::string_view event, std::string payload_json) const {
    if (!is_valid_event_name(event)) {
        return false;
    }
    outbox_->push(EventDelivery{std::string(event), std::move(payload_json), EventTurn::at_once});
    return true;
}

void AppHandle::close_window() const {
    outbox_->push(CloseRequest{});
}

Responder::Responder(std::shared_ptr<Outbox> outbox, std::uint64_t call_id, std::string command)
    : outbox_(std::move(outbox)), call_id_(call_id), command_(std::move(command)) {}

// Moving a shared_ptr leaves the source null, so the source's destructor finds no answer owed and
// the call stays open under the new owner.
Responder::Responder(Responder&& other) noexcept
    : outbox_(std::move(other.outbox_)),
      call_id_(other.call_id_),
      command_(std::move(other.command_)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
    // Without this test, a self-move would reject the call the object still holds.
    if (this != &other) {
        // The call held so far is about to be overwritten, so it must be rejected first or its
        // promise would stay pending.
        abandon();
        outbox_ = std::move(other.outbox_);
        call_id_ = other.call_id_;
        command_ = std::move(other.command_);
    }
    return *this;
}

Responder::~Responder() {
    abandon();
}

void Responder::resolve(std::string json_value) && {
    answer(true, std::move(json_value));
}

void Responder::reject(std::string error_text) && {
    answer(false, std::move(error_text));
}

void Responder::abandon() {
    if (outbox_) {
        answer(false, fmt::format("Command {} ended without an answer", command_));
    }
}

void Responder::answer(bool ok, std::string body) {
    if (!outbox_) {
        return;
    }
    outbox_->push(CallAnswer{call_id_, ok, std::move(body)});
    // Marks the call as answered; the destructor, or a second answer, then does nothing.
    outbox_.reset();
}

}  // namespace velmora::gui::shell
