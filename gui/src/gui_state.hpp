// The application's one shared state: the broker session the commands work on, the configuration
// and the two flags that tie the commands to the event pump. Shared by std::shared_ptr between
// the dispatcher, every running command and the jobs they start; any thread. Each part has its
// own lock: take one at a time (the refresh step alone takes order_logger while holding state),
// and never hold one across a broker call or an emit.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "broker/broker_handle.hpp"
#include "config/config.hpp"
#include "order_log/order_logger.hpp"
#include "state/app_state.hpp"

namespace velmora::gui {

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
        return std::forward<Use>(use)(value_);
    }

    // A copy of the part, taken under the lock.
    T get() const requires std::copy_constructible<T> {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Replaces the part; the old value is released after the lock is.
    void set(T value) { exchange(std::move(value)); }

    // Replaces the part and answers the old value.
    T exchange(T value) {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::move(value));
    }

  private:
    mutable std::mutex mutex_;
    T value_{};
};

struct GuiState {
    // Not connected, not stopped, no session; `config` is what start-up loaded, if anything.
    explicit GuiState(std::optional<config::Config> loaded) : config(std::move(loaded)) {}
    GuiState(const GuiState&) = delete;
    GuiState& operator=(const GuiState&) = delete;
    // Releases the session state, the configuration, the broker handle, then the order log.
    ~GuiState();

    Locked<bool> connected{false};
    Locked<bool> stop_flag{false};
    Locked<std::optional<AppState>> state;
    Locked<std::optional<config::Config>> config;
    Locked<std::shared_ptr<BrokerHandle>> handle;  // null: not connected
    Locked<std::optional<OrderLogger>> order_logger;
};

}  // namespace velmora::gui
