#include "shell/outbox.hpp"

#include <utility>
#include <vector>

namespace velmora::gui::shell {
namespace {

const EventDelivery* latest_only_event(const Delivery& delivery) {
    const auto* event = std::get_if<EventDelivery>(&delivery);
    return event != nullptr && event->latest_only ? event : nullptr;
}

}  // namespace

void Outbox::push(Delivery delivery) {
    std::string replaced;  // freed after the lock is released: a state can be large
    std::lock_guard lock(mutex_);
    const bool was_ready = has_ready_locked();
    if (observer_) {
        observer_(delivery);
    }
    const EventDelivery* incoming = latest_only_event(delivery);
    auto* last = queue_.empty() ? nullptr : std::get_if<EventDelivery>(&queue_.back());
    // Only the last in the queue is replaced: anything after an older state must still reach
    // the page after that state and before the newer one.
    if (incoming != nullptr && last != nullptr && last->latest_only &&
        last->name == incoming->name) {
        replaced = std::exchange(last->payload_json,
                                 std::move(std::get<EventDelivery>(delivery).payload_json));
    } else {
        queue_.push_back(std::move(delivery));
    }
    wake_if_ready_locked(was_ready);
}

ReadyDeliveries Outbox::take_ready() {
    ReadyDeliveries ready;
    std::lock_guard lock(mutex_);
    while (!queue_.empty()) {
        if (latest_only_event(queue_.front()) != nullptr) {
            if (held_) {
                break;
            }
            held_ = next_ticket_++;
            ready.ticket = held_;
        }
        ready.deliveries.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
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
    return !queue_.empty() && !(held_ && latest_only_event(queue_.front()) != nullptr);
}

void Outbox::wake_if_ready_locked(bool was_ready) {
    if (!was_ready && wake_ && has_ready_locked()) {
        wake_();
    }
}

void Outbox::acknowledge(std::uint64_t ticket) {
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(mutex_);
        if (held_ != ticket) {
            return;
        }
        const bool was_ready = has_ready_locked();
        held_.reset();
        wake_if_ready_locked(was_ready);
        if (!latest_pending_locked()) {
            for (const auto& [id, listener] : ready_listeners_) {
                listeners.push_back(listener);
            }
        }
    }
    for (const auto& listener : listeners) {
        listener();
    }
}

void Outbox::forget_held() {
    std::optional<std::uint64_t> held;
    {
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

std::uint64_t Outbox::add_ready_listener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_listener_++;
    ready_listeners_.emplace(id, std::move(listener));
    return id;
}

void Outbox::remove_ready_listener(std::uint64_t id) {
    std::function<void()> removed;  // whatever it holds is released outside the lock
    std::lock_guard lock(mutex_);
    if (auto found = ready_listeners_.find(id); found != ready_listeners_.end()) {
        removed = std::move(found->second);
        ready_listeners_.erase(found);
    }
}

void Outbox::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    if (wake_ && has_ready_locked()) {
        wake_();
    }
}

void Outbox::set_observer(std::function<void(const Delivery&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

}  // namespace velmora::gui::shell
