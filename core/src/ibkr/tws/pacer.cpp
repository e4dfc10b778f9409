/*
 * Tickets and one condition variable decide who may send: a waiting call keeps its claim only
 * while its ticket is the newest, and it gives up the lock while it sleeps.
 */
#include "ibkr/tws/pacer.hpp"

namespace velmora::ibkr::tws::detail {

Pacer::Turn Pacer::wait_turn() {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = ++newest_;
    changed_.notify_all();  // a request still waiting gives way to this one
    while (true) {
        if (closed_) {
            return Turn::Closed;
        }
        if (ticket != newest_) {
            return Turn::Superseded;
        }
        const Clock::time_point now = clock_->now();
        if (!last_sent_ || now >= *last_sent_ + spacing_) {
            last_sent_ = now;
            return Turn::Go;
        }
        // With a spacing of 1000 ms and the last send at 5000, a call at 5400 sleeps until 6000.
        clock_->wait_until(lock, changed_, *last_sent_ + spacing_);
    }
}

void Pacer::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

}  // namespace velmora::ibkr::tws::detail
