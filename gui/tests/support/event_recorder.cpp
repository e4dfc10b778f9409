#include "support/event_recorder.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "support/lock_count.hpp"

namespace velmora::test {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

EventRecorder::EventRecorder() {
    outbox_->set_observer([this](const gui::shell::Delivery& delivery) { record(delivery); });
    // Nothing drains the queue on a main loop here: keep it empty as things arrive.
    outbox_->set_wake({});
}

EventRecorder::~EventRecorder() {
    outbox_->set_observer({});
}

void EventRecorder::record(const gui::shell::Delivery& delivery) {
    if (const auto* event = std::get_if<gui::shell::EventDelivery>(&delivery)) {
        if (const std::size_t held = gui_locks_held_by_this_thread(); held != 0) {
            ADD_FAILURE() << "event \"" << event->name
                          << "\" emitted while the emitting thread held " << held
                          << " GuiState lock(s)";
        }
    }
    {
        const std::lock_guard lock(mutex_);
        std::visit(
            Overloaded{[this](const gui::shell::EventDelivery& event) {
                           events_.push_back({event.name, event.payload_json});
                       },
                       [this](const gui::shell::CallAnswer& answer) { answers_.push_back(answer); },
                       [this](const gui::shell::CloseRequest&) { ++close_requests_; }},
            delivery);
    }
    changed_.notify_all();
}

std::vector<RecordedEvent> EventRecorder::events() const {
    (void)outbox_->take_all();
    const std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::string> EventRecorder::names() const {
    std::vector<std::string> out;
    for (const RecordedEvent& event : events()) {
        out.push_back(event.name);
    }
    return out;
}

std::vector<std::string> EventRecorder::payloads(std::string_view name) const {
    std::vector<std::string> out;
    for (const RecordedEvent& event : events()) {
        if (event.name == name) {
            out.push_back(event.payload);
        }
    }
    return out;
}

bool EventRecorder::wait_for_events(std::size_t count, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return events_.size() >= count; });
}

void EventRecorder::clear() {
    (void)outbox_->take_all();
    const std::lock_guard lock(mutex_);
    events_.clear();
    answers_.clear();
    close_requests_ = 0;
}

std::vector<gui::shell::CallAnswer> EventRecorder::answers() const {
    const std::lock_guard lock(mutex_);
    return answers_;
}

bool EventRecorder::wait_for_answers(std::size_t count, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return answers_.size() >= count; });
}

std::size_t EventRecorder::close_requests() const {
    const std::lock_guard lock(mutex_);
    return close_requests_;
}

}  // namespace velmora::test
