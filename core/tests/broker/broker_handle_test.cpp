#include "broker/broker_handle.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broker/broker_session.hpp"

namespace velmora {
namespace {

// Fills only the operations every broker must supply, so everything else is the default.
class RequiredOnlyHandle final : public BrokerHandle {
  public:
    Result<std::string> place_order(const OrderRequest&) override { return "placed"; }
    Result<std::string> cancel_order(std::string_view, std::string_view) override {
        return "cancelled";
    }
    Result<std::string> close_position(std::string_view, std::string_view) override {
        return "closed";
    }
    Result<std::vector<SymbolSuggest>> search_symbol(std::string_view) override {
        return std::vector<SymbolSuggest>{};
    }
    Result<Instrument> get_instrument_info(std::string_view) override { return Instrument{}; }
    Result<void> switch_account(std::string_view) override { return {}; }
    std::string_view broker_name() const override { return "required-only"; }
};

TEST(BrokerHandle, DefaultsSucceedSayNotSupportedOrRefuseShortLocates) {
    std::shared_ptr<BrokerHandle> handle = std::make_shared<RequiredOnlyHandle>();
    const std::vector<std::string> symbols = {"AAPL", "MSFT"};

    EXPECT_TRUE(handle->subscribe_quotes(symbols));
    EXPECT_TRUE(handle->subscribe_depth(symbols, {}));
    EXPECT_TRUE(handle->subscribe_timeandsale({}, symbols));
    EXPECT_TRUE(handle->request_order_history(0, 1'700'000'000'000));

    // Not supported is no failure, and no empty list either: there is nothing to replace with.
    auto positions = handle->get_positions();
    ASSERT_TRUE(positions);
    EXPECT_EQ(*positions, std::nullopt);
    auto orders = handle->get_orders();
    ASSERT_TRUE(orders);
    EXPECT_EQ(*orders, std::nullopt);

    const Result<void> refused[] = {
        handle->request_short_locate("AAPL", 100, "LOCATE1"),
        handle->accept_short_locate("L1"),
        handle->decline_short_locate("L1"),
    };
    for (const auto& result : refused) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), Error::Kind::Http);
        EXPECT_EQ(result.error().display(), "HTTP error: Short locate not supported");
    }
    handle->disconnect();
}

// Streams heartbeats until a send fails, then says so on `finished`.
class HeartbeatStreamer final : public BrokerStreamer {
  public:
    explicit HeartbeatStreamer(concurrency::Sender<bool> finished)
        : finished_(std::move(finished)) {}

  protected:
    Result<StartedStream> start_streaming() override {
        auto [events, receiver] = make_event_channel();
        auto thread = concurrency::DetachedThread::spawn(
            [events = std::move(events), finished = std::move(finished_)] mutable {
                while (events.send(broker_event::Heartbeat{})) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                (void)finished.send(true);
            });
        if (!thread) {
            return std::unexpected(thread.error());
        }
        return StartedStream{std::move(receiver), std::move(*thread)};
    }

  private:
    concurrency::Sender<bool> finished_;
};

TEST(BrokerStreamer, StreamThreadEndsAtItsNextSendOnceThePumpDropsTheReceiver) {
    auto [finished_tx, finished_rx] = concurrency::make_channel<bool>();
    BrokerSession session{AppState{}, std::make_shared<RequiredOnlyHandle>(),
                          std::make_unique<HeartbeatStreamer>(std::move(finished_tx))};

    auto started = BrokerStreamer::start(std::move(session.streamer));
    ASSERT_TRUE(started);
    EXPECT_EQ(session.streamer, nullptr);
    for (int i = 0; i < 3; ++i) {
        auto event = started->events.recv_timeout(std::chrono::seconds(10));
        ASSERT_TRUE(event);
        EXPECT_TRUE(std::holds_alternative<broker_event::Heartbeat>(*event));
    }
    { auto dropped = std::move(*started); }  // the pump stops: receiver and thread handle go
    EXPECT_EQ(finished_rx.recv_timeout(std::chrono::seconds(10)).value_or(false), true);
}

}  // namespace
}  // namespace velmora
