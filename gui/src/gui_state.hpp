// The application's one shared state: the broker session the commands work on, the configuration,
// the connected flag and the running session's stop token. Shared by std::shared_ptr between
// the dispatcher, every running command and the jobs they start; any thread. Each part has its
// own lock: take one at a time (the refresh step and the pump take order_logger while holding
// state, so that lists are logged in the order they are applied), and never hold one across a
// broker call or an emit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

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
        if constexpr (std::is_invocable_v<Use, const T&>) {
            return std::forward<Use>(use)(std::as_const(value_));
        } else {
            ++changes_;
            return std::forward<Use>(use)(value_);
        }
    }

    // How many times the part was handed out to be changed: to a use of with() that takes it
    // mutable, and by set() and exchange(). Read inside with(), where the lock is held: a reader
    // that saw a count before knows nobody changed the part since while the count stayed.
    std::uint64_t changes() const { return changes_; }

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
        ++changes_;
        return std::exchange(value_, std::move(value));
    }

  private:
    mutable std::mutex mutex_;
    T value_{};
    std::uint64_t changes_ = 0;
};

// Why a session's stop token was set; a connect that began under it tells the page which.
enum class SessionEnd : std::uint8_t { running, disconnected, replaced };

// A session's stop source with the reason it was stopped. Copies share one source, so a copy
// compares equal to the one it was taken from and sees it stop. Any thread.
class SessionStop {
  public:
    std::stop_token token() const { return shared_->source.get_token(); }
    bool stopped() const { return shared_->source.stop_requested(); }

    // Stops the session; of several reasons the first one given is kept. Waits for an announce()
    // under way, so whatever the ender tells the page afterwards reaches it after that news.
    void end(SessionEnd why) const {
        const std::lock_guard announcing(shared_->announcing);
        SessionEnd running = SessionEnd::running;
        shared_->why.compare_exchange_strong(running, why, std::memory_order_acq_rel);
        shared_->source.request_stop();
    }

    // Runs `tell` (an emit to the page, which only queues) unless the session has ended, and
    // answers whether it ran. An end() cannot come between the check and the emit: news of a
    // running session never reaches the page after the news of its end.
    template <class Tell>
    bool announce(Tell&& tell) const {
        const std::lock_guard announcing(shared_->announcing);
        if (stopped()) {
            return false;
        }
        std::forward<Tell>(tell)();
        return true;
    }

    // SessionEnd::running until end() was called.
    SessionEnd why_ended() const { return shared_->why.load(std::memory_order_acquire); }

    friend bool operator==(const SessionStop& a, const SessionStop& b) {
        return a.shared_ == b.shared_;
    }

  private:
    struct Shared {
        std::stop_source source;
        std::atomic<SessionEnd> why{SessionEnd::running};
        std::mutex announcing;  // held only while one page event is queued, or to end
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The current session's stop token and broker handle, in one slot so that they are read and
// replaced together: whoever takes the handle also takes the token of the session it belongs to,
// and a refresh can never pair a new session's token with the broker that session replaced.
struct SessionSlot {
    // Every connect installs a fresh one and stops the one it replaces; disconnect stops it.
    SessionStop stop;
    std::shared_ptr<BrokerHandle> handle;  // null: not connected
};

// A switch of accounts as the order commands see it: while the broker has not answered, it may
// trade on either account, so nothing new may be sent; once it answered, it trades on the target,
// whatever account the session state shows until the broker's own account event comes. Only the
// session the switch ran on counts: a connect starts afresh.
struct AccountSwitchMark {
    SessionStop session;
    std::string target;
    bool answered = false;
};

// Always made by std::make_shared: a job that outlives the command starting it (the event pump)
// keeps it alive through shared_from_this().
struct GuiState : std::enable_shared_from_this<GuiState> {
    // Not connected, a stop token not yet stopped, no session; `config` is what start-up loaded, if
    // anything.
    explicit GuiState(std::optional<config::Config> loaded) : config(std::move(loaded)) {}
    GuiState(const GuiState&) = delete;
    GuiState& operator=(const GuiState&) = delete;
    // Releases the session state, the configuration, the broker handle, then the order logs.
    ~GuiState();

    // The current session's token.
    std::stop_token session_token() const { return session.get().stop.token(); }
    // The current session's broker handle; null while none is connected.
    std::shared_ptr<BrokerHandle> broker_handle() const { return session.get().handle; }

    // Runs `use` on the session state and answers true while the session of `token` is still
    // the current one; once it was replaced or disconnected, answers false and leaves the state
    // alone. A connect stops the token of the session it replaces before it installs its own
    // state, a disconnect stops the current token, and the token is looked at under the state
    // lock: so nothing an ended session fetched or was pushed can reach a newer session's state.
    // The pump and the refresh both apply through here.
    template <class Use>
    bool with_state_of(const std::stop_token& token, Use&& use) {
        return state.with([&](std::optional<AppState>& current) {
            if (token.stop_requested()) {
                return false;
            }
            std::forward<Use>(use)(current);
            return true;
        });
    }

    Locked<bool> connected{false};
    // The current session's stop token and broker handle; each session's pump and refresh watch
    // their own token.
    Locked<SessionSlot> session;
    Locked<std::optional<AppState>> state;
    Locked<std::optional<config::Config>> config;
    Locked<std::optional<OrderLogger>> order_logger;
    // The last account switch of the session, if any; set and settled by the switch alone.
    Locked<std::optional<AccountSwitchMark>> account_switch;
    // The order logs a disconnect or a reconnect shut down whose writers may still be writing:
    // the window's close waits for them as for the current one.
    Locked<std::vector<OrderLogger>> retired_order_logs;
};

}  // namespace velmora::gui
