#include "support/event_recorder.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <variant>

#include "support/lock_count.hpp"

namespace velmora::test {
namespace {

// Joins several lambdas into one callable, so std::visit picks the one whose parameter fits the
// delivery's type.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

EventRecorder::EventRecorder() {
    outbox_->set_observer([this](const gui::shell::Delivery& delivery) { record(delivery); });
    main_thread_ = std::thread([this] { drain(); });
    outbox_->set_wake([this] {
        {
            const std::lock_guard lock(mutex_);
            ready_ = true;
        }
        changed_.notify_all();
    });
}

EventRecorder::~EventRecorder() {
    // Both callbacks capture this recorder, so they are taken off the outbox before the thread is
    // stopped and the members go.
    outbox_->set_wake({});
    outbox_->set_observer({});
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    main_thread_.join();
}

void EventRecorder::drain() {
    while (true) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return ready_ || ending_; });
            if (ending_) {
                return;
            }
            // Cleared before the taking, so a wake that comes during take_ready() sets it again
            // and causes another round.
            ready_ = false;
        }
        take_ready();
    }
}

void EventRecorder::take_ready() {
    gui::shell::ReadyDeliveries ready = outbox_->take_ready();
    bool acknowledge = false;
    {
        const std::lock_guard lock(mutex_);
        for (const gui::shell::Delivery& delivery : ready.deliveries) {
            if (const auto* event = std::get_if<gui::shell::EventDelivery>(&delivery)) {
                delivered_.push_back({event->name, event->payload_text()});
            }
        }
        if (ready.ticket) {
            held_ticket_ = ready.ticket;
            // Only decided here: release_acknowledgement() locks mutex_ itself, so it has to run
            // after this block.
            acknowledge = !holding_;
        }
    }
    changed_.notify_all();
    if (acknowledge) {
        release_acknowledgement();
    }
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
                           events_.push_back({event.name, event.payload_text()});
                       },
                       [this](const gui::shell::CallAnswer& answer) { answers_.push_back(answer); },
                       [this](const gui::shell::CloseRequest&) { ++close_requests_; }},
            delivery);
    }
    changed_.notify_all();
}

std::vector<RecordedEvent> EventRecorder::events() const {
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
    // Counts what events_ holds, so clear() starts it again: after three events and a clear(),
    // waiting for one needs a fourth.
    return changed_.wait_for(lock, deadline, [&] { return events_.size() >= count; });
}

// Leaves holding_ and held_ticket_ alone, so a held page state can still be released afterwards.
void EventRecorder::clear() {
    const std::lock_guard lock(mutex_);
    events_.clear();
    delivered_.clear();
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

std::vector<RecordedEvent> EventRecorder::delivered() const {
    const std::lock_guard lock(mutex_);
    return delivered_;
}

bool EventRecorder::wait_for_delivered(std::size_t count,
                                       std::chrono::milliseconds deadline) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return delivered_.size() >= count; });
}

void EventRecorder::hold_acknowledgements() {
    const std::lock_guard lock(mutex_);
    holding_ = true;
}

bool EventRecorder::release_acknowledgement(bool and_stop_holding) {
    std::optional<std::uint64_t> ticket;
    {
        const std::lock_guard lock(mutex_);
        // The exchange empties held_ticket_ under the lock, so a ticket is acknowledged once even
        // if two threads release together. Clearing holding_ under the same lock leaves no gap: a
        // ticket stored earlier is taken here, and one stored later is acknowledged by
        // take_ready().
        ticket = std::exchange(held_ticket_, std::nullopt);
        if (and_stop_holding) {
            holding_ = false;
        }
    }
    if (ticket) {
        outbox_->acknowledge(*ticket);  // outside the lock: the pump's listener runs in here
    }
    return ticket.has_value();
}

bool EventRecorder::wait_for_held(std::chrono::milliseconds deadline) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return held_ticket_.has_value(); });
}

}  // namespace velmora::test
