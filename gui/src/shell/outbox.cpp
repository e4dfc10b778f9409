#include "shell/outbox.hpp"

#include <utility>

namespace velmora::gui::shell {

void Outbox::push(Delivery delivery) {
    std::lock_guard lock(mutex_);
    const bool was_empty = queue_.empty();
    if (observer_) {
        observer_(delivery);
    }
    queue_.push_back(std::move(delivery));
    if (was_empty && wake_) {
        wake_();
    }
}

std::deque<Delivery> Outbox::take_all() {
    std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
}

bool Outbox::empty() const {
    std::lock_guard lock(mutex_);
    return queue_.empty();
}

void Outbox::set_wake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    if (wake_ && !queue_.empty()) {
        wake_();
    }
}

void Outbox::set_observer(std::function<void(const Delivery&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

}  // namespace velmora::gui::shell
