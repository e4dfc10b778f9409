// The application's one shared state: the broker session the commands work on, the configuration,
// the connected flag and the running session's stop token. Shared by std::shared_ptr between
// the dispatcher, every running command and the jobs they start; any thread. Each part has its
// own lock: take one at a time (the refresh step alone takes order_logger while holding state),
// and never hold one across a broker call or an emit.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "broker/broker_handle.hpp"
#include "config/config.hpp"
#include "order_log/order_logger.hpp"
#include "state/app_state.hpp"

namespace velmora::gui {

// Test seam: told on the locking thread as each part of any GuiState is locked (true) and
// unlocked (false). The application installs none; the test doubles install one to check that no
// broker call or emit runs while a part is held.
using LockObserver = void (*)(bool locked);
void set_lock_observer(LockObserver observer);

namespace detail {

inline std::atomic<LockObserver> lock_observer{nullptr};

// Tells the observer, if any, that the calling thread holds one more part while it lives.
class ObservedLock {
  public:
    ObservedLock() : observer_(lock_observer.load(std::memory_order_acquire)) {
        if (observer_ != nullptr) {
            observer_(true);
        }
    }
    ~ObservedLock() {
        if (observer_ != nullptr) {
            observer_(false);
        }
    }
    ObservedLock(const ObservedLock&) = delete;
    ObservedLock& operator=(const ObservedLock&) = delete;

  private:
    LockObserver observer_;
};

}  // namespace detail

// One part of GuiState behind its own mutex.
template <class T>
class Locked {
  public:
    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}

    // Runs `use` on the part while it is locked and answers what `use` answers.
    template <class Use>
    decltype(auto) with(Use&& use) {
        std::lock_guard lock(mutex_);
        const detail::ObservedLock observed;
        return std::forward<Use>(use)(value_);
    }

    // A copy of the part, taken under the lock.
    T get() const requires std::copy_constructible<T> {
        std::lock_guard lock(mutex_);
        const detail::ObservedLock observed;
        return value_;
    }

    // Replaces the part; the old value is released after the lock is.
    void set(T value) { exchange(std::move(value)); }

    // Replaces the part and answers the old value.
    T exchange(T value) {
        std::lock_guard lock(mutex_);
        const detail::ObservedLock observed;
        return std::exchange(value_, std::move(value));
    }

  private:
    mutable std::mutex mutex_;
    T value_{};
};

// Always made by std::make_shared: a job that outlives the command starting it (the event pump)
// keeps it alive through shared_from_this().
struct GuiState : std::enable_shared_from_this<GuiState> {
    // Not connected, a stop token not yet stopped, no session; `config` is what start-up loaded, if
    // anything.
    explicit GuiState(std::optional<config::Config> loaded) : config(std::move(loaded)) {}
    GuiState(const GuiState&) = delete;
    GuiState& operator=(const GuiState&) = delete;
    // Releases the session state, the configuration, the broker handle, then the order log.
    ~GuiState();

    // The current session's token, read before its handle: a connect puts its token in place
    // before its handle, so the handle read afterwards is that session's or a newer one's.
    std::stop_token session_token() const { return stop_flag.get().get_token(); }

    // Runs `use` on the session state and answers true while the session of `session` is still
    // the current one; once it was replaced or disconnected, answers false and leaves the state
    // alone. A connect stops the token of the session it replaces before it installs its own
    // state, a disconnect stops the current token, and the token is looked at under the state
    // lock: so nothing an ended session fetched or was pushed can reach a newer session's state.
    // The pump and the refresh both apply through here.
    template <class Use>
    bool with_state_of(const std::stop_token& session, Use&& use) {
        return state.with([&](std::optional<AppState>& current) {
            if (session.stop_requested()) {
                return false;
            }
            std::forward<Use>(use)(current);
            return true;
        });
    }

    Locked<bool> connected{false};
    // The current session's stop token: every connect installs a fresh one and stops the one it
    // replaces, disconnect stops it (under this lock), and each session's pump and refresh watch
    // their own.
    Locked<std::stop_source> stop_flag;
    Locked<std::optional<AppState>> state;
    Locked<std::optional<config::Config>> config;
    Locked<std::shared_ptr<BrokerHandle>> handle;  // null: not connected
    Locked<std::optional<OrderLogger>> order_logger;
};

}  // namespace velmora::gui
