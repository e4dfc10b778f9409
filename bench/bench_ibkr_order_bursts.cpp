// How long a burst of order updates takes to reach the session state of an Interactive Brokers
// session on the loopback fake gateway, against how many orders the session already holds: a
// burst of 1,000 ORDER_STATUS messages (each a change: a fill of one more share) pushed on top of
// 100, 1,000, 5,000 and 10,000 working orders, through the real client, the order stream and
// AppState::apply, until the state shows the burst's last update. Reports the burst-to-state time
// (manual time) and the process's CPU time per update, the fake gateway's own share included. The
// time per update should stay flat as the session grows.
//
// Run: build/bench/bench_ibkr_order_bursts [--benchmark_repetitions=5]

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "broker/broker_streamer.hpp"
#include "ibkr/client_id.hpp"
#include "ibkr/connect.hpp"
#include "ibkr/handle.hpp"
#include "support/fake_tws_gateway.hpp"
#include "support/ibkr_session.hpp"

namespace velmora::ibkr {
namespace {

using testing::FakeTwsGateway;
using testing::TwsFields;
namespace msg = testing::tws_messages;

constexpr int kBurst = 1'000;
constexpr auto kSafetyBound = std::chrono::seconds(120);

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One session with `orders` working orders, its stream applied to its state as it arrives.
class Session {
  public:
    explicit Session(int orders) : client_(next_client_id(kBaseClient) + 1) {
        std::vector<TwsFields> working;
        for (int id = 1; id <= orders; ++id) {
            working.push_back(msg::open_order({.order_id = id, .client_id = client_}));
        }
        gateway_.set_open_orders(std::move(working));
        auto session = connect(
            test_support::ibkr_config({.address = gateway_.address(), .client_id = kBaseClient}),
            test_support::fast_ibkr_timings());
        if (!session) {
            return;
        }
        state_ = std::move(session->state);
        handle_ = session->handle;
        auto started = BrokerStreamer::start(std::move(session->streamer));
        if (started) {
            events_.emplace(std::move(started->events));
            thread_ = std::move(started->thread);
        }
    }
    ~Session() {
        if (handle_) {
            handle_->disconnect();
        }
        thread_.join();
    }

    bool ready() const { return events_.has_value() && gateway_.client_id() == client_; }

    // Pushes a burst that fills `filled` shares of each of the first orders and waits until the
    // state shows the last of them; false when the stream ended first.
    bool burst(int filled, int orders) {
        std::vector<TwsFields> updates;
        for (int i = 0; i < kBurst; ++i) {
            const int id = 1 + i % orders;
            updates.push_back(msg::order_status(id, "Submitted", std::to_string(filled),
                                                std::to_string(100 - filled), "185.5", std::nullopt,
                                                client_));
        }
        if (!gateway_.push_all(updates)) {
            return false;
        }
        const std::string last = std::to_string(1 + (kBurst - 1) % orders);
        while (!shows(last, filled)) {
            auto received = events_->recv_timeout(kSafetyBound);
            if (!received) {
                return false;
            }
            state_.apply(std::move(*received));
        }
        return true;
    }

  private:
    // Each connect of the process takes the next id above the base; the orders are the
    // session's own, as after a day of trading.
    static constexpr std::int32_t kBaseClient = 7001;

    bool shows(const std::string& id, int filled) const {
        for (const Order& order : state_.orders) {
            if (order.order_id == id) {
                return order.filled_quantity == static_cast<double>(filled);
            }
        }
        return false;
    }

    std::int32_t client_;
    FakeTwsGateway gateway_;
    AppState state_;
    std::shared_ptr<BrokerHandle> handle_;
    std::optional<EventReceiver> events_;
    concurrency::DetachedThread thread_;
};

void BM_BurstOnTopOfSessionOrders(benchmark::State& state) {
    const int orders = static_cast<int>(state.range(0));
    Session session(orders);
    if (!session.ready()) {
        state.SkipWithError("the session did not start on its client id");
        return;
    }
    int filled = 0;
    double cpu = 0.0;
    for (auto _ : state) {
        filled = filled % 99 + 1;
        const double cpu_before = process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        if (!session.burst(filled, orders)) {
            state.SkipWithError("the stream ended");
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        cpu += process_cpu_seconds() - cpu_before;
        state.SetIterationTime(took.count());
    }
    const double updates = static_cast<double>(state.iterations()) * kBurst;
    state.counters["cpu_us_per_update"] = cpu / updates * 1e6;
    state.counters["session_orders"] = orders;
}

BENCHMARK(BM_BurstOnTopOfSessionOrders)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(5'000)
    ->Arg(10'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0);

}  // namespace
}  // namespace velmora::ibkr

BENCHMARK_MAIN();
