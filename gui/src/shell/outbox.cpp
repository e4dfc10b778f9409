/*
 * Keeps deliveries in one queue under one mutex and decides which may go to the page. push() adds
 * or replaces, take_ready() removes what may go and records a taken state in held_, and
 * acknowledge() clears held_ so that the next state can follow. Both push() and acknowledge()
 * compare readiness before and after their change, and wake the main thread only when it turns
 * from not ready to ready. The wake and observer functions run with the mutex locked, so they must
 * not call back into the Outbox.
 */
#include "shell/outbox.hpp"

#include <algorithm>
#include <utility>

namespace velmora::gui::shell {
namespace {

const EventDelivery* latest_only_event(const Delivery& delivery) {
    const auto* event = std::get_if<EventDelivery>(&delivery);
    return event != nullptr && event->latest_only() ? event : nullptr;
}

bool goes_at_once(const Delivery& delivery) {
    const auto* event = std::get_if<EventDelivery>(&delivery);
    return event != nullptr && event->turn == EventTurn::at_once;
}

}  // namespace

void Outbox::push(Delivery delivery) {
    EventDelivery replaced;  // freed after the lock is released: a state can be large
    std::lock_guard lock(mutex_);
    // Must be read before the queue changes, or the step to ready would go unnoticed.
    const bool was_ready = has_ready_locked();
    if (observer_) {
        observer_(delivery);
    }
    if (goes_at_once(delivery)) {
        release_waiting_states_locked();
    }
    const EventDelivery* incoming = latest_only_event(delivery);
    const auto waiting =
        incoming == nullptr ? queue_.end() : std::ranges::find_if(queue_, [&](const Delivery& d) {
            const EventDelivery* queued = latest_only_event(d);
            return queued != nullptr && queued->name == incoming->name;
        });
    // The newer state takes the older one's turn: what was given between them then reaches the
    // page after a state newer than the one it followed, never before any.
    if (waiting != queue_.end()) {
        auto& taken_place = std::get<EventDelivery>(*waiting);
        auto& newer = std::get<EventDelivery>(delivery);
        // Both forms are exchanged, so a composed payload replaced by plain text leaves no old
        // sections behind for payload_text() to prefer.
        replaced.payload_json =
            std::exchange(taken_place.payload_json, std::move(newer.payload_json));
        replaced.composed = std::exchange(taken_place.composed, std::move(newer.composed));
    } else {
        queue_.push_back(std::move(delivery));
    }
    wake_if_ready_locked(was_ready);
}

// A waiting state becomes an event in order: it goes now, unpaced, and no newer state takes
// its place any more; one that follows is queued after the news that released it.
void Outbox::release_waiting_states_locked() {
    for (Delivery& queued : queue_) {
        if (auto* event = std::get_if<EventDelivery>(&queued); event && event->latest_only()) {
            event->turn = EventTurn::in_order;
        }
    }
}

bool Outbox::goes_now_locked(const Delivery& delivery, bool& state_waits) const {
    if (latest_only_event(delivery) != nullptr) {
        // Once one state has to wait, later states of other names wait too, which keeps their
        // order.
        const bool goes = !held_ && !state_waits;
        state_waits = state_waits || !goes;
        return goes;
    }
    // A command's answer never waits for the page's frame.
    return !state_waits || std::holds_alternative<CallAnswer>(delivery);
}

ReadyDeliveries Outbox::take_ready() {
    ReadyDeliveries ready;
    std::lock_guard lock(mutex_);
    std::deque<Delivery> staying;
    bool state_waits = false;
    // With nothing held and the queue state A, news N, state B, answer C: A goes and sets held_, N
    // follows it, B now has to wait, and C passes B because it is an answer. B alone stays queued.
    for (Delivery& delivery : queue_) {
        if (!goes_now_locked(delivery, state_waits)) {
            staying.push_back(std::move(delivery));
            continue;
        }
        if (latest_only_event(delivery) != nullptr) {
            held_ = next_ticket_++;
            ready.ticket = held_;
        }
        ready.deliveries.push_back(std::move(delivery));
    }
    queue_ = std::move(staying);
    return ready;
}

bool Outbox::has_ready() const {
    std::lock_guard lock(mutex_);
    return has_ready_locked();
}

bool Outbox::empty() const {
    std::lock_guard lock(mutex_);
    return queue_.empty();
}

bool Outbox::has_ready_locked() const {
    bool state_waits = false;
    // The scan stops at the first delivery that may go, so it need not simulate held_ changing as
    // take_ready() does.
    return std::ranges::any_of(
        queue_, [&](const Delivery& delivery) { return goes_now_locked(delivery, state_waits); });
}

void Outbox::wake_if_ready_locked(bool was_ready) {
    if (!was_ready && wake_ && has_ready_locked()) {
        wake_();
    }
}

void Outbox::acknowledge(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    if (held_ != ticket) {
        return;
    }
    const bool was_ready = has_ready_locked();
    held_.reset();
    wake_if_ready_locked(was_ready);
}

void Outbox::forget_held() {
    std::optional<std::uint64_t> held;
    {
        // The lock ends with this block because acknowledge() locks the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        held = held_;
    }
    if (held) {
        acknowledge(*held);
    }
}

bool Outbox::latest_pending() const {
    std::lock_guard lock(mutex_);
    return latest_pending_locked();
}

bool Outbox::latest_pending_locked() const {
    if (held_) {
        return true;
    }
    for (const Delivery& delivery : queue_) {
        if (latest_only_event(delivery) != nullptr) {
            return true;
        }
    }
    return false;
}

void Outbox::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    // Deliveries queued before the function was set have already passed their step to ready, and
    // later pushes would not wake for them.
    if (wake_ && has_ready_locked()) {
        wake_();
    }
}

void Outbox::set_observer(std::function<void(const Delivery&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

}  // namespace velmora::gui::shell
