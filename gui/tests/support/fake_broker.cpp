/*
 * Stands in for a broker and its event stream, so tests can script answers and see what was
 * called. Each broker method first goes through enter(), which records the call, wakes waiting
 * tests and throws if told to; then the method's hook answers if there is one, or a default does.
 * On the stream side FakeStream::make() splits a channel: the sender goes to a StreamProbe the
 * test keeps, the receiver to a streamer that gives it up when started. The broker and the probe
 * each guard their records with a mutex of their own.
 */
#include "support/fake_broker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "json/number_text.hpp"
#include "support/lock_count.hpp"

namespace velmora::test {
namespace {

std::string number_text(double value) {
    return json::double_text(value);
}

std::string optional_text(const std::optional<std::string>& value) {
    return value ? *value : "None";
}

std::string optional_text(const std::optional<double>& value) {
    return value ? number_text(*value) : "None";
}

std::string joined(std::span<const std::string> items) {
    std::string out;
    for (const std::string& item : items) {
        out += out.empty() ? "" : ",";
        out += item;
    }
    return out;
}

void expect_no_gui_lock(std::string_view what) {
    if (const std::size_t held = gui_locks_held_by_this_thread(); held != 0) {
        ADD_FAILURE() << what << " ran while the calling thread held " << held
                      << " GuiState lock(s)";
    }
}

}  // namespace

// The vector is kept in the hook and copied out on each call, so every get_positions() gives the
// same list until the hook is replaced. Setting the hook takes no lock, so do it before another
// thread can call the broker.
void FakeBroker::answer_positions(std::vector<Position> positions) {
    on_get_positions = [positions = std::move(positions)] {
        return Result<std::optional<std::vector<Position>>>(positions);
    };
}

void FakeBroker::answer_orders(std::vector<Order> orders) {
    on_get_orders = [orders = std::move(orders)] {
        return Result<std::optional<std::vector<Order>>>(orders);
    };
}

// The entry stays after it has thrown, so each later call of `operation` throws too; a second
// throw_on() for the same name replaces the message.
void FakeBroker::throw_on(std::string operation, std::string message) {
    const std::lock_guard lock(mutex_);
    throwing_[std::move(operation)] = std::move(message);
}

std::vector<BrokerCall> FakeBroker::calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

// Only the records go, so count() starts from zero again; scripted throws and hooks stay in force.
void FakeBroker::forget_calls() {
    const std::lock_guard lock(mutex_);
    calls_ = {};
    orders_placed_ = {};
}

std::vector<BrokerCall> FakeBroker::calls_to(std::string_view operation) const {
    std::vector<BrokerCall> found;
    // calls() returns a copy, so moving elements out of it leaves calls_ as it was.
    for (BrokerCall& call : calls()) {
        if (call.operation == operation) {
            found.push_back(std::move(call));
        }
    }
    return found;
}

std::size_t FakeBroker::count(std::string_view operation) const {
    return calls_to(operation).size();
}

std::vector<OrderRequest> FakeBroker::orders_placed() const {
    const std::lock_guard lock(mutex_);
    return orders_placed_;
}

bool FakeBroker::wait_for_calls(std::string_view operation, std::size_t times,
                                std::chrono::milliseconds deadline) const {
    std::unique_lock lock(mutex_);
    return called_.wait_for(lock, deadline, [&] {
        // Counts in calls_ directly, because count() would lock mutex_ a second time. Calls made
        // before the wait began count too.
        return static_cast<std::size_t>(
                   std::ranges::count(calls_, operation, &BrokerCall::operation)) >= times;
    });
}

// The name passed here is what throw_on(), count() and wait_for_calls() match, letter for letter.
// A call that is going to throw is recorded first, so tests can still find it.
void FakeBroker::enter(std::string operation, std::vector<std::string> args,
                       std::optional<OrderRequest> order) {
    expect_no_gui_lock("broker call " + operation);
    std::optional<std::string> thrown;
    {
        const std::lock_guard lock(mutex_);
        // Stored under the same lock as the call, so whoever sees a place_order call also finds
        // its request in orders_placed().
        if (order) {
            orders_placed_.push_back(std::move(*order));
        }
        if (const auto found = throwing_.find(operation); found != throwing_.end()) {
            thrown = found->second;
        }
        calls_.push_back(BrokerCall{std::move(operation), std::move(args)});
    }
    called_.notify_all();
    if (thrown) {
        // Thrown only after the lock is released and the waiters are woken; the calling method's
        // hook is then skipped.
        throw std::runtime_error(*thrown);
    }
}

Result<std::string> FakeBroker::place_order(const OrderRequest& order) {
    // Nine texts in a fixed order, with None for an unset value: an order without prices has None
    // at indexes 4 and 5.
    enter("place_order",
          {order.symbol, order.side, order.order_type, number_text(order.quantity),
           optional_text(order.price), optional_text(order.stop_price), order.tif,
           optional_text(order.position_effect), optional_text(order.instrument_id)},
          order);
    return on_place_order ? on_place_order(order) : Result<std::string>("placed");
}

Result<std::string> FakeBroker::cancel_order(std::string_view account_id,
                                             std::string_view order_chain_id) {
    enter("cancel_order", {std::string(account_id), std::string(order_chain_id)});
    return on_cancel_order ? on_cancel_order(account_id, order_chain_id)
                           : Result<std::string>("cancelled");
}

Result<std::string> FakeBroker::close_position(std::string_view position_code,
                                               std::string_view symbol) {
    enter("close_position", {std::string(position_code), std::string(symbol)});
    return on_close_position ? on_close_position(position_code, symbol)
                             : Result<std::string>("closed");
}

Result<std::vector<SymbolSuggest>> FakeBroker::search_symbol(std::string_view query) {
    enter("search_symbol", {std::string(query)});
    return on_search_symbol ? on_search_symbol(query) : std::vector<SymbolSuggest>{};
}

Result<Instrument> FakeBroker::get_instrument_info(std::string_view symbol) {
    enter("get_instrument_info", {std::string(symbol)});
    if (on_get_instrument_info) {
        return on_get_instrument_info(symbol);
    }
    // Without a hook any symbol is accepted: the answer echoes it and leaves the other fields at
    // their defaults.
    Instrument instrument;
    instrument.symbol = std::string(symbol);
    return instrument;
}

Result<void> FakeBroker::switch_account(std::string_view account_id) {
    enter("switch_account", {std::string(account_id)});
    return on_switch_account ? on_switch_account(account_id) : Result<void>();
}

Result<void> FakeBroker::subscribe_quotes(std::span<const std::string> symbols) {
    enter("subscribe_quotes", {symbols.begin(), symbols.end()});
    return on_subscribe_quotes ? on_subscribe_quotes(symbols) : Result<void>();
}

Result<void> FakeBroker::subscribe_depth(std::span<const std::string> symbols_to_add,
                                         std::span<const std::string> symbols_to_remove) {
    // Two arguments, the additions and then the removals, each joined with commas: adding A and B
    // and removing nothing records "A,B" and an empty text.
    enter("subscribe_depth", {joined(symbols_to_add), joined(symbols_to_remove)});
    return {};
}

Result<void> FakeBroker::subscribe_timeandsale(std::span<const std::string> symbols_to_add,
                                               std::span<const std::string> symbols_to_remove) {
    enter("subscribe_timeandsale", {joined(symbols_to_add), joined(symbols_to_remove)});
    return {};
}

Result<std::optional<std::vector<Position>>> FakeBroker::get_positions() {
    enter("get_positions", {});
    // With no hook the base class answers, so a test meets the same default as with a broker that
    // does not override this.
    return on_get_positions ? on_get_positions() : BrokerHandle::get_positions();
}

Result<std::optional<std::vector<Order>>> FakeBroker::get_orders() {
    enter("get_orders", {});
    return on_get_orders ? on_get_orders() : BrokerHandle::get_orders();
}

Result<void> FakeBroker::request_order_history(std::int64_t from, std::int64_t to) {
    enter("request_order_history", {std::to_string(from), std::to_string(to)});
    return on_request_order_history ? on_request_order_history(from, to) : Result<void>();
}

Result<void> FakeBroker::request_short_locate(std::string_view symbol, std::int64_t quantity,
                                              std::string_view destination) {
    enter("request_short_locate",
          {std::string(symbol), std::to_string(quantity), std::string(destination)});
    return on_request_short_locate
               ? on_request_short_locate(symbol, quantity, destination)
               : BrokerHandle::request_short_locate(symbol, quantity, destination);
}

Result<void> FakeBroker::accept_short_locate(std::string_view locate_id) {
    enter("accept_short_locate", {std::string(locate_id)});
    return on_accept_short_locate ? on_accept_short_locate(locate_id)
                                  : BrokerHandle::accept_short_locate(locate_id);
}

Result<void> FakeBroker::decline_short_locate(std::string_view locate_id) {
    enter("decline_short_locate", {std::string(locate_id)});
    return on_decline_short_locate ? on_decline_short_locate(locate_id)
                                   : BrokerHandle::decline_short_locate(locate_id);
}

void FakeBroker::disconnect() {
    enter("disconnect", {});
    if (on_disconnect) {
        on_disconnect();
    }
}

// --- the stream ----------------------------------------------------------------------------

namespace {

class FakeStreamer final : public BrokerStreamer {
  public:
    FakeStreamer(EventReceiver events, std::shared_ptr<StreamProbe> probe)
        : events_(std::move(events)), probe_(std::move(probe)) {}

  protected:
    // Moves the receiver out, so a streamer can be started with its channel only once.
    Result<StartedStream> start_streaming() override { return probe_->start(std::move(events_)); }

  private:
    EventReceiver events_;
    std::shared_ptr<StreamProbe> probe_;
};

}  // namespace

// If both a throw and an error are set, the throw wins. In either case `events` is destroyed with
// the call, and with it the receiving end handed in.
Result<StartedStream> StreamProbe::start(EventReceiver events) {
    expect_no_gui_lock("the streamer's start");
    std::optional<std::string> thrown;
    {
        const std::lock_guard lock(mutex_);
        started_ = true;
        thrown = start_throw_;
        if (start_error_ && !thrown) {
            return std::unexpected(*start_error_);
        }
    }
    changed_.notify_all();
    if (thrown) {
        throw std::runtime_error(*thrown);
    }
    // Nothing runs behind the channel: the test's own thread is the stream thread.
    return StartedStream{std::move(events), concurrency::DetachedThread()};
}

bool StreamProbe::send(BrokerEvent event) {
    // The lock is held through the send, so close() cannot take the sender away meanwhile.
    const std::lock_guard lock(mutex_);
    return feed_ && feed_->send(std::move(event));
}

void StreamProbe::close() {
    // Declared before the lock, so it is destroyed after it: the sender goes once mutex_ is free,
    // and anything its end sets off can use the probe.
    std::optional<EventSender> dropped;
    const std::lock_guard lock(mutex_);
    dropped.swap(feed_);
}

bool StreamProbe::started() const {
    const std::lock_guard lock(mutex_);
    return started_;
}

bool StreamProbe::wait_started(std::chrono::milliseconds deadline) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [this] { return started_; });
}

// Probes by sending a real heartbeat, so a true result also leaves that event for the receiver.
// After close() it is false whatever the receiver does.
bool StreamProbe::pump_listening() {
    return send(broker_event::Heartbeat{});
}

bool StreamProbe::wait_pump_gone(std::chrono::milliseconds deadline) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    while (pump_listening()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void StreamProbe::fail_start(Error error) {
    const std::lock_guard lock(mutex_);
    start_error_ = std::move(error);
}

void StreamProbe::throw_on_start(std::string message) {
    const std::lock_guard lock(mutex_);
    start_throw_ = std::move(message);
}

FakeStream FakeStream::make() {
    auto [sender, receiver] = make_event_channel();
    auto probe = std::make_shared<StreamProbe>();
    // Set without the lock, as nobody else has the probe yet.
    probe->feed_ = std::move(sender);
    return FakeStream{std::make_unique<FakeStreamer>(std::move(receiver), probe), probe};
}

// The streamer is moved out, so a session can be taken with its stream once; the broker is shared,
// and the test can go on watching it.
BrokerSession FakeSession::take(AppState state) {
    return BrokerSession{std::move(state), broker, std::move(stream.streamer)};
}

void install_broker(gui::GuiState& gui, std::shared_ptr<BrokerHandle> handle) {
    gui.session.with([&](gui::SessionSlot& session) { session.handle = std::move(handle); });
}

void install_session(gui::GuiState& gui, std::shared_ptr<BrokerHandle> handle, AppState state) {
    install_broker(gui, std::move(handle));
    gui.state.set(std::move(state));
    // Set last, so whoever sees connected as true finds the handle and the state already in place.
    gui.connected.set(true);
}

}  // namespace velmora::test
