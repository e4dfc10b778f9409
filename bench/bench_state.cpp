// What the event pump costs per broker event on a busy session: apply the event to the session
// state and, when apply reports a change, serialize the whole state for the page. Also measures
// the state writer alone against nlohmann's dump() of an equivalent tree, and prints the ratio.
// And what one INSTRUMENTS list costs to apply, from 1,000 to 80,000 instruments: the time per
// instrument must stay flat, and 80,000 must take at most 100 ms. And instruments and positions
// applied to a session that knows 80,000 instruments: at most 5 ms per 1,000 items arriving.
//
// Run: build/bench/bench_state [--benchmark_min_time=2]

#include <benchmark/benchmark.h>

#include "ratio_reporter.hpp"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "state/app_state.hpp"

namespace velmora {
namespace {

constexpr int kAccounts = 3;
constexpr int kPositions = 200;
constexpr int kOrders = 1000;
constexpr int kSymbols = 200;

std::string numbered(std::string_view prefix, int n) {
    return std::string(prefix) + std::to_string(n);
}

std::string symbol_of(int n) {
    return numbered("SYM", n);
}

Account make_account(int n) {
    Account a;
    a.id = numbered("ACC-10", n);
    a.account_code = numbered("DEMO", n);
    a.paper_money = true;
    a.cash_type = "MARGIN";
    a.trade_asset_types = std::vector<std::string>{"STOCK", "OPTION"};
    a.currency = "USD";
    return a;
}

AccountMetrics make_metrics(double base) {
    AccountMetrics m;
    m.available_funds = base * 0.8;
    m.open_pl = base * 0.013;
    m.equity = base;
    m.initial_margin = base * 0.25;
    m.maintenance_margin = base * 0.2;
    m.net_liquidation = base * 1.01;
    m.cash_without_loan = base * 0.5;
    m.stock_buying_power = base * 4;
    m.settled_funds = base * 0.7;
    m.day_closed_pl = 12.34;
    m.day_net_pl = -56.78;
    m.day_open_pl = 90.12;
    return m;
}

Instrument make_instrument(int n) {
    Instrument i;
    i.id = std::to_string(100000 + n);
    i.symbol = symbol_of(n);
    i.description = "Example Corporation " + std::to_string(n) + " Common Stock";
    i.instrument_type = "STOCK";
    i.currency = "USD";
    i.currency_precision = 2;
    i.precision = 2;
    i.quantity_increment = 1.0;
    i.quantity_precision = 0;
    i.price_increment = 0.01;
    i.lot_size = 1.0;
    i.multiplier = 1.0;
    i.open = true;
    i.trading_hours = "09:30-16:00";
    i.additional_fields = std::map<std::string, std::string>{{"ETB", "true"}, {"HTB", "false"}};
    return i;
}

Position make_position(const std::string& account_id, int n) {
    Position p;
    p.uid = numbered("pos-", n);
    p.account_id = account_id;
    p.position_key.emplace();
    p.position_key->instrument_id = std::to_string(100000 + n % kSymbols);
    p.position_key->position_code = numbered("PC", n);
    p.quantity = (n % 2 ? -1 : 1) * (100.0 + n);
    p.cost = 12345.67 + n;
    p.cost_basis = 123.4567 + n;
    p.open_cost = 12345.67 + n;
    p.margin_rate = 0.25;
    p.time = 1700000000000 + n;
    p.modified_time = 1700000500000 + n;
    p.user_login = "trader";
    p.symbol = symbol_of(n % kSymbols);
    return p;
}

Order make_order(const std::string& account_id, int n) {
    Order o;
    o.account = account_id;
    o.order_id = std::to_string(5000000 + n);
    o.order_code = numbered("OC-", n);
    o.version = 3;
    o.client_order_id = numbered("client-", n);
    o.action_code = "NEW";
    o.leg_count = 1;
    o.order_type = n % 3 ? "LIMIT" : "MARKET";
    o.instrument = symbol_of(n % kSymbols);
    o.status = n % 5 ? "WORKING" : "FILLED";
    o.final_status = n % 5 == 0;
    o.side = n % 2 ? "BUY" : "SELL";
    o.tif = "DAY";
    OrderLeg leg;
    leg.instrument = o.instrument;
    leg.position_effect = "OPENING";
    leg.price = 101.25 + n % 50;
    leg.leg_ratio = 1.0;
    leg.quantity = 100.0;
    leg.filled_quantity = n % 5 ? 0.0 : 100.0;
    leg.remaining_quantity = n % 5 ? 100.0 : 0.0;
    leg.average_price = 101.2375;
    o.legs = std::vector<OrderLeg>{leg};
    o.issue_time = "2024-03-01T14:30:00Z";
    o.transaction_time = "2024-03-01T14:30:01Z";
    o.order_chain_id = std::to_string(9000000 + n);
    o.quantity = 100.0;
    o.limit_price = 101.25 + n % 50;
    o.average_price = 101.2375;
    o.filled_quantity = leg.filled_quantity;
    o.remaining_quantity = leg.remaining_quantity;
    o.time_in_force = "DAY";
    return o;
}

PriceQuote make_quote(int n, int tick) {
    PriceQuote q;
    q.symbol = symbol_of(n);
    q.bid = 100.0 + n * 0.37 + tick * 0.01;
    q.ask = *q.bid + 0.02;
    q.last = *q.bid + 0.01;
    q.timestamp = 1709303400000 + tick;
    q.volume = 1000000 + tick;
    return q;
}

// A busy session as the page pump sees it: three accounts, the current one with its positions
// and orders, 200 instruments and 200 quoted symbols.
AppState busy_state() {
    AppState state;
    for (int a = 0; a < kAccounts; ++a) {
        state.accounts.push_back(make_account(a));
    }
    state.current_account = state.accounts.front();
    const std::string& account_id = state.current_account->id;
    state.metrics = make_metrics(250000.0);
    for (int n = 0; n < kPositions; ++n) {
        state.positions.push_back(make_position(account_id, n));
    }
    for (int n = 0; n < kOrders; ++n) {
        state.orders.push_back(make_order(account_id, n));
    }
    std::vector<Instrument> instruments;
    for (int n = 0; n < kSymbols; ++n) {
        instruments.push_back(make_instrument(n));
        state.prices[symbol_of(n)] = make_quote(n, 0);
    }
    state.instruments = std::move(instruments);
    state.connected = true;
    state.status = "Connected";
    return state;
}

// A mixed stream, mostly quotes, as a streaming session delivers it: per 20 events 14 quotes,
// 2 metrics of the current account, 1 of another account, one full order list with one order
// changed, one full position list and one heartbeat.
std::vector<BrokerEvent> mixed_events(const AppState& state) {
    std::vector<BrokerEvent> events;
    const std::string& current = state.current_account->id;
    int tick = 1;
    for (int round = 0; round < 10; ++round) {
        for (int q = 0; q < 14; ++q, ++tick) {
            events.emplace_back(
                broker_event::PriceUpdate{make_quote((round * 14 + q) % kSymbols, tick)});
        }
        events.emplace_back(broker_event::AccountMetrics{current, make_metrics(250000.0 + round)});
        events.emplace_back(broker_event::AccountMetrics{state.accounts[1].id, make_metrics(1e5)});
        auto orders = state.orders;
        orders[static_cast<std::size_t>(round)].status = "FILLED";
        events.emplace_back(broker_event::Orders{current, std::move(orders)});
        events.emplace_back(broker_event::AccountMetrics{"", make_metrics(250000.5 + round)});
        events.emplace_back(broker_event::Positions{current, state.positions});
        events.emplace_back(broker_event::Heartbeat{});
    }
    return events;
}

void BM_ApplyAndSerialize(benchmark::State& bench) {
    AppState state = busy_state();
    const std::vector<BrokerEvent> events = mixed_events(state);
    std::size_t next = 0;
    std::size_t bytes = 0;
    std::size_t states = 0;
    std::size_t last_size = 0;
    for (auto _ : bench) {
        BrokerEvent event = events[next];  // the producer's copy, consumed by apply
        next = (next + 1) % events.size();
        if (state.apply(std::move(event))) {
            // Sized from the previous state, with headroom for growth, as the pump does.
            std::string page_state = json::to_json_text(state, last_size + last_size / 8);
            last_size = page_state.size();
            bytes += page_state.size();
            ++states;
            benchmark::DoNotOptimize(page_state.data());
        }
    }
    bench.SetItemsProcessed(bench.iterations());
    bench.counters["events/s"] =
        benchmark::Counter(static_cast<double>(bench.iterations()), benchmark::Counter::kIsRate);
    bench.counters["bytes/state"] =
        states ? static_cast<double>(bytes) / static_cast<double>(states) : 0.0;
}
BENCHMARK(BM_ApplyAndSerialize)->Unit(benchmark::kMicrosecond);

std::vector<Instrument> instrument_list(int count) {
    std::vector<Instrument> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        list.push_back(make_instrument(n));
    }
    return list;
}

void report_per_item(benchmark::State& bench, int items, const char* counter) {
    bench.counters[counter] = benchmark::Counter(
        static_cast<double>(items),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// `list` applied once per iteration to a fresh state from `make_state`. Making the state and the
// event's copy and dropping the state are not timed.
template <class MakeState>
void apply_list(benchmark::State& bench, MakeState make_state,
                const std::vector<Instrument>& list) {
    for (auto _ : bench) {
        bench.PauseTiming();
        std::unique_ptr<AppState> state = make_state();
        BrokerEvent event = broker_event::Instruments{list};
        bench.ResumeTiming();
        benchmark::DoNotOptimize(state->apply(std::move(event)));
        bench.PauseTiming();
        state.reset();
        bench.ResumeTiming();
    }
    report_per_item(bench, static_cast<int>(list.size()), "per instrument");
}

// One list applied to a state that knows none of its instruments (the first list of a session)
// or all of them (a list sent again).
void apply_instruments(benchmark::State& bench, bool known) {
    const std::vector<Instrument> list = instrument_list(static_cast<int>(bench.range(0)));
    apply_list(
        bench,
        [&] {
            auto state = std::make_unique<AppState>();
            if (known) {
                state->instruments = list;
            }
            return state;
        },
        list);
}

// Lists from 1,000 to 80,000 instruments (a push frame of about 1.5 MiB).
void instrument_counts(benchmark::internal::Benchmark* bench) {
    for (int count : {1'000, 5'000, 10'000, 20'000, 40'000, 80'000}) {
        bench->Arg(count);
    }
    bench->Unit(benchmark::kMillisecond);
}

void BM_ApplyNewInstruments(benchmark::State& bench) {
    apply_instruments(bench, false);
}
BENCHMARK(BM_ApplyNewInstruments)->Apply(instrument_counts);

void BM_ApplyKnownInstruments(benchmark::State& bench) {
    apply_instruments(bench, true);
}
BENCHMARK(BM_ApplyKnownInstruments)->Apply(instrument_counts);

// Instruments and positions applied to a session that already knows 80,000 instruments: the cost
// must follow what arrives, not what is known. Building the known state is not timed.
constexpr int kKnownInstruments = 80'000;

std::unique_ptr<AppState> state_knowing_instruments() {
    auto state = std::make_unique<AppState>();
    state->instruments = instrument_list(kKnownInstruments);
    return state;
}

// One new instrument at a time, each to the list the ones before it grew, as many as were known:
// the list's storage doubles once over the run, as it does once over any such stretch. The
// events are made beforehand: pausing the timer for each would cost more than the work measured.
constexpr int kOneAtATime = kKnownInstruments;

void BM_ApplyOneNewInstrumentToKnown(benchmark::State& bench) {
    auto state = state_knowing_instruments();
    std::vector<BrokerEvent> events;
    events.reserve(kOneAtATime);
    for (int n = 0; n < kOneAtATime; ++n) {
        events.emplace_back(broker_event::Instruments{{make_instrument(kKnownInstruments + n)}});
    }
    auto next = events.begin();
    for (auto _ : bench) {
        benchmark::DoNotOptimize(state->apply(std::move(*next++)));
    }
    report_per_item(bench, 1, "per instrument");
}
BENCHMARK(BM_ApplyOneNewInstrumentToKnown)->Iterations(kOneAtATime)->Unit(benchmark::kMicrosecond);

void BM_ApplyNewInstrumentsToKnown(benchmark::State& bench) {
    std::vector<Instrument> arriving;
    arriving.reserve(kKnownInstruments);
    for (int n = kKnownInstruments; n < 2 * kKnownInstruments; ++n) {
        arriving.push_back(make_instrument(n));
    }
    apply_list(bench, state_knowing_instruments, arriving);
}
BENCHMARK(BM_ApplyNewInstrumentsToKnown)->Unit(benchmark::kMillisecond);

// A positions list without symbols, each position's symbol found from its instrument id.
void BM_ApplyPositionsWithoutSymbolsToKnown(benchmark::State& bench) {
    constexpr int kListed = 1'000;
    auto state = state_knowing_instruments();
    std::vector<Position> positions;
    for (int n = 0; n < kListed; ++n) {
        Position p = make_position("", n);
        p.symbol.reset();
        // Spread over the whole list, the last ones among the last instruments.
        p.position_key->instrument_id = std::to_string(100000 + kKnownInstruments - 1 - n * 79);
        positions.push_back(std::move(p));
    }
    for (auto _ : bench) {
        bench.PauseTiming();
        BrokerEvent event = broker_event::Positions{"", positions};
        bench.ResumeTiming();
        benchmark::DoNotOptimize(state->apply(std::move(event)));
    }
    report_per_item(bench, kListed, "per position");
}
BENCHMARK(BM_ApplyPositionsWithoutSymbolsToKnown)->Unit(benchmark::kMillisecond);

void BM_WriteState(benchmark::State& bench) {
    const AppState state = busy_state();
    std::size_t size = 0;
    for (auto _ : bench) {
        std::string text = json::to_json_text(state);
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(size) * bench.iterations());
    bench.counters["bytes/state"] = static_cast<double>(size);
}
BENCHMARK(BM_WriteState)->Unit(benchmark::kMicrosecond);

void BM_NlohmannDump(benchmark::State& bench) {
    // The same content as a tree, built once; only dump() is timed.
    const nlohmann::json tree = nlohmann::json::parse(json::to_json_text(busy_state()));
    std::size_t size = 0;
    for (auto _ : bench) {
        std::string text = tree.dump();
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(size) * bench.iterations());
    bench.counters["bytes/state"] = static_cast<double>(size);
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    velmora::bench::RatioReporter reporter("BM_WriteState", "BM_NlohmannDump",
                                           "writer speed relative to nlohmann dump()", 1.0);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
