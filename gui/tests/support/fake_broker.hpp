// Test doubles for the broker side of a session: a scripted BrokerHandle that records every call
// with its arguments, and a streamer whose event channel the test feeds. Both check that no lock
// of any GuiState is held while the command layer calls into the broker. Calls may come from any
// thread; scripts are set up before the calls they answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broker/broker_handle.hpp"
#include "broker/broker_session.hpp"
#include "broker/broker_streamer.hpp"
#include "gui_state.hpp"

namespace velmora::test {

// One call the fake broker received: the operation's name and each argument as text (texts as
// they are, numbers in the system's number text, an absent optional as "None", a list as its
// items joined by ",").
struct BrokerCall {
    std::string operation;
    std::vector<std::string> args;

    friend bool operator==(const BrokerCall&, const BrokerCall&) = default;
};

class FakeBroker final : public BrokerHandle {
  public:
    // `name` is what broker_name answers, standing in for the broker kind the fake plays.
    explicit FakeBroker(std::string name = "fake") : name_(std::move(name)) {}

    // Scripted answers, one per operation; each runs on the calling thread and may block or
    // throw. Unscripted operations succeed: reply texts "placed", "cancelled", "closed", no
    // suggestions, an Instrument carrying the symbol, and the contract's own defaults for
    // get_positions and get_orders (not supported) and for the short locates (refused).
    std::function<Result<std::string>(const OrderRequest&)> on_place_order;
    std::function<Result<std::string>(std::string_view, std::string_view)> on_cancel_order;
    std::function<Result<std::string>(std::string_view, std::string_view)> on_close_position;
    std::function<Result<std::vector<SymbolSuggest>>(std::string_view)> on_search_symbol;
    std::function<Result<Instrument>(std::string_view)> on_get_instrument_info;
    std::function<Result<void>(std::string_view)> on_switch_account;
    std::function<Result<void>(std::span<const std::string>)> on_subscribe_quotes;
    std::function<Result<std::optional<std::vector<Position>>>()> on_get_positions;
    std::function<Result<std::optional<std::vector<Order>>>()> on_get_orders;
    std::function<Result<void>(std::int64_t, std::int64_t)> on_request_order_history;
    std::function<Result<void>(std::string_view, std::int64_t, std::string_view)>
        on_request_short_locate;
    std::function<Result<void>(std::string_view)> on_accept_short_locate;
    std::function<Result<void>(std::string_view)> on_decline_short_locate;
    std::function<void()> on_disconnect;

    // Shorthands for the list scripts: this list, every time.
    void answer_positions(std::vector<Position> positions);
    void answer_orders(std::vector<Order> orders);

    // The thrown-exception mode: from now on `operation` throws std::runtime_error(`message`)
    // before its script runs, as a broker call that dies would.
    void throw_on(std::string operation, std::string message);

    // Every call so far, in the order they began.
    std::vector<BrokerCall> calls() const;
    // The calls of one operation, in order.
    std::vector<BrokerCall> calls_to(std::string_view operation) const;
    std::size_t count(std::string_view operation) const;
    // The requests of every place_order call, in order.
    std::vector<OrderRequest> orders_placed() const;
    // Lets go of the calls recorded so far, for a benchmark that calls for minutes: what the
    // calls above report starts again from none.
    void forget_calls();
    // Waits until `operation` has been called `times` times; false when `deadline` passes.
    bool wait_for_calls(std::string_view operation, std::size_t times,
                        std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

    Result<std::string> place_order(const OrderRequest& order) override;
    Result<std::string> cancel_order(std::string_view account_id,
                                     std::string_view order_chain_id) override;
    Result<std::string> close_position(std::string_view position_code,
                                       std::string_view symbol) override;
    Result<std::vector<SymbolSuggest>> search_symbol(std::string_view query) override;
    Result<Instrument> get_instrument_info(std::string_view symbol) override;
    Result<void> switch_account(std::string_view account_id) override;
    Result<void> subscribe_quotes(std::span<const std::string> symbols) override;
    Result<void> subscribe_depth(std::span<const std::string> symbols_to_add,
                                 std::span<const std::string> symbols_to_remove) override;
    Result<void> subscribe_timeandsale(std::span<const std::string> symbols_to_add,
                                       std::span<const std::string> symbols_to_remove) override;
    Result<std::optional<std::vector<Position>>> get_positions() override;
    Result<std::optional<std::vector<Order>>> get_orders() override;
    std::string_view broker_name() const override { return name_; }
    Result<void> request_order_history(std::int64_t from, std::int64_t to) override;
    Result<void> request_short_locate(std::string_view symbol, std::int64_t quantity,
                                      std::string_view destination) override;
    Result<void> accept_short_locate(std::string_view locate_id) override;
    Result<void> decline_short_locate(std::string_view locate_id) override;
    void disconnect() override;

  private:
    // Records the call, fails the test when a GuiState lock is held, throws when told to.
    void enter(std::string operation, std::vector<std::string> args,
               std::optional<OrderRequest> order = std::nullopt);

    const std::string name_;
    mutable std::mutex mutex_;
    mutable std::condition_variable called_;
    std::vector<BrokerCall> calls_;
    std::vector<OrderRequest> orders_placed_;
    std::map<std::string, std::string, std::less<>> throwing_;
};

// What a test holds of a fake stream: the feeding end of the event channel and what became of
// the streamer. Any thread.
class StreamProbe {
  public:
    // Queues `event` for the pump (events sent before the start wait in the channel). False
    // once the pump has let go of the channel or the feed was closed.
    bool send(BrokerEvent event);
    // Drops the feeding end: once the queued events are taken the pump finds the channel closed,
    // as when a broker's stream thread ends.
    void close();

    bool started() const;
    bool wait_started(std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    // Sends a Heartbeat, which changes no state: false once the pump has let go of the channel.
    bool pump_listening();
    // Polls pump_listening() until it fails; false when `deadline` passes first.
    bool wait_pump_gone(std::chrono::milliseconds deadline = std::chrono::seconds(10));

    // Makes the next start fail with `error`, or throw std::runtime_error(`message`).
    void fail_start(Error error);
    void throw_on_start(std::string message);

    // The fake streamer's start: records it and answers `events`, or the scripted failure.
    Result<StartedStream> start(EventReceiver events);

  private:
    friend struct FakeStream;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<EventSender> feed_;
    bool started_ = false;
    std::optional<Error> start_error_;
    std::optional<std::string> start_throw_;
};

// A streamer and its probe: hand `streamer` to the code under test, keep `probe`.
struct FakeStream {
    std::unique_ptr<BrokerStreamer> streamer;
    std::shared_ptr<StreamProbe> probe;

    static FakeStream make();
};

// A BrokerSession of the fake broker: `state`, the handle and a fresh fake stream.
struct FakeSession {
    std::shared_ptr<FakeBroker> broker = std::make_shared<FakeBroker>();
    FakeStream stream = FakeStream::make();

    // Hands out the session for a connect; the probe and the broker stay with the test.
    BrokerSession take(AppState state);
};

// Puts `handle` into the current session's slot of `gui` (null takes the broker out, as a
// disconnect does), keeping the session's token.
void install_broker(gui::GuiState& gui, std::shared_ptr<BrokerHandle> handle);

// Puts `handle` and `state` into `gui` and sets the connected flag, as a connect leaves them,
// without a pump or an order log.
void install_session(gui::GuiState& gui, std::shared_ptr<BrokerHandle> handle, AppState state);

}  // namespace velmora::test
