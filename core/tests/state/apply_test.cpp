// One table of scenarios over AppState::apply. Each step applies one event and states what apply
// answers and what the state then looks like, in the compact summary written by `summary` below
// (only non-empty parts appear).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/number_text.hpp"
#include "state/app_state.hpp"
#include "support/records.hpp"

namespace velmora {
namespace {

namespace ev = broker_event;

using test_support::account;
using test_support::equity;
using test_support::instrument;
using test_support::locate;
using test_support::order;
using test_support::position;
using test_support::quote;

// The order is visible in the summaries as acc=[A,B]. Z and the lower-case a used by some steps
// are in no accounts list, and C is listed only by the event that makes it current.
std::vector<Account> both_accounts() {
    return {account("A"), account("B")};
}

// --- The summary -----------------------------------------------------------------------------

std::string opt_text(const std::optional<std::string>& s) {
    // An absent string shows as a question mark, which keeps it apart from an empty one that adds
    // no text. A position p1 without a symbol reads p1:?.
    return s ? *s : "?";
}

// Absent numbers show as a dash, so a missing bid cannot be mistaken for a bid of 0.0.
template <class T>
std::string opt_number(const std::optional<T>& n) {
    if (!n) {
        return "-";
    }
    std::string out;
    // Chosen at compile time, so the formatter of the other kind is not instantiated for T. The
    // kinds stay visible in the text: an equity of 100 reads 100.0, while a quote's timestamp of 4
    // reads 4.
    if constexpr (std::is_floating_point_v<T>) {
        json::append_double_text(out, *n);
    } else {
        json::append_integer_text(out, *n);
    }
    return out;
}

// Keeps the order of the items, so a step also checks positions within a list. An empty list gives
// [].
template <class T, class F>
std::string list(const std::vector<T>& items, F&& one) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator is a plain character pointer, so this addition compiles only if the
        // callback returns a std::string; returning a string literal from it would not do.
        out += (i ? "," : "") + one(items[i]);
    }
    return out + "]";
}

// The reason follows an exclamation mark and is added only when present: order 123 rejected with
// r1 reads 123!r1. A reason that is present but empty would still leave the mark.
std::string order_text(const Order& o) {
    return opt_text(o.order_id) + (o.reject_reason ? "!" + *o.reject_reason : "");
}
std::string position_text(const Position& p) {
    return opt_text(p.uid) + ":" + opt_text(p.symbol);
}

// The map is walked in key order, so the text does not depend on which account's list arrived
// first. An account left with an empty list would still show, as in {A:[]}, which tells a removed
// entry from an emptied one.
template <class T, class F>
std::string buffers(const std::map<std::string, std::vector<T>>& map, F&& one) {
    std::string out = "{";
    for (const auto& [id, items] : map) {
        // The text starts as a single brace, so a size above one means an entry has already been
        // written and a comma is due.
        out += (out.size() > 1 ? "," : "") + id + ":" + list(items, one);
    }
    return out + "}";
}

// E.g. "cur=A acc=[A,B] m=100.0 pos=[p1:AAPL] ord=[o1!reason] bord={A:[o2]} cache={A:100.0}".
std::string summary(const AppState& s) {
    // Parts follow the order of the add calls below, not the order in which the state changed.
    // That is why the expected texts put bpos before bord even when the orders were buffered
    // first. The connection flag and its text are left out; the Scenarios test checks them
    // separately.
    std::vector<std::string> parts;
    // The text is built before the flag is looked at, because arguments are evaluated before the
    // call. Each part must therefore be buildable even when what it describes is absent.
    auto add = [&](bool present, std::string part) {
        if (present) {
            parts.push_back(std::move(part));
        }
    };
    add(s.current_account.has_value(), "cur=" + opt_text(s.current_account_id()));
    add(!s.accounts.empty(), "acc=" + list(s.accounts, [](const Account& a) { return a.id; }));
    // The inner test is needed although the first argument asks the same thing, since this text is
    // built even when there are no metrics. Metrics that exist without an equity read m=-, as when
    // the cached empty record of A becomes current; missing metrics drop the part.
    add(s.metrics.has_value(), "m=" + opt_number(s.metrics ? s.metrics->equity : std::nullopt));
    // The symbol shown is the one stored in the position. Applying a list fills it in from the
    // instruments known at that moment, so p2 with the id i9 stays p2:? even after an instrument
    // with that id arrives.
    add(!s.positions.empty(), "pos=" + list(s.positions, position_text));
    add(!s.orders.empty(), "ord=" + list(s.orders, order_text));
    add(!s.buffered_positions.empty(), "bpos=" + buffers(s.buffered_positions, position_text));
    add(!s.buffered_orders.empty(), "bord=" + buffers(s.buffered_orders, order_text));
    // One string serves two tests: while it is empty no comma is needed, and if it stays empty the
    // part is dropped. This works because an entry writes at least its colon.
    std::string cache;
    // The cache outlives changes of account. In the table, A:100.0 and B:200.0 remain after a
    // switch to C and even with no current account, while metrics sent with an empty id show under
    // m and leave the cache as it was.
    for (const auto& [id, m] : s.metrics_cache) {
        cache += (cache.empty() ? "" : ",") + id + ":" + opt_number(m.equity);
    }
    add(!cache.empty(), "cache={" + cache + "}");
    // The description tells a replaced entry from a kept one where the symbol is the same: AAPL:d1
    // becoming AAPL:d4 in the same place shows a replacement and not an append.
    add(!s.instruments.empty(), "ins=" + list(s.instruments.list(), [](const Instrument& i) {
                                    return opt_text(i.symbol) + ":" + opt_text(i.description);
                                }));
    std::string prices;
    for (const auto& [symbol, q] : s.prices) {
        // The key and the quote's own symbol are both written, so an entry filed under one symbol
        // but holding another would show. Then come bid, ask, last, timestamp and volume:
        // AAPL:AAPL/1.5/2.0/3.0/4/5 is the first quote after an update that carried only a bid of
        // 1.5.
        prices += (prices.empty() ? "" : ",") + symbol + ":" + q.symbol + "/" + opt_number(q.bid) +
                  "/" + opt_number(q.ask) + "/" + opt_number(q.last) + "/" +
                  opt_number(q.timestamp) + "/" + opt_number(q.volume);
    }
    add(!prices.empty(), "px={" + prices + "}");
    add(!s.short_locate_destinations.empty(),
        "sld=" + list(s.short_locate_destinations, [](const std::string& d) { return d; }));
    add(!s.short_locate_requests.empty(),
        "slr=" + list(s.short_locate_requests, [](const ShortLocateRequest& r) {
            return r.id + ":" + std::string(short_locate_status_text(r.status));
        }));
    // Routes and settings are given as counts, so the table checks that they were stored or
    // replaced as a whole but not what they contain.
    add(!s.default_routes.empty(), "routes=" + std::to_string(s.default_routes.size()));
    add(!s.user_settings.empty(), "settings=" + std::to_string(s.user_settings.size()));

    std::string out;
    for (const auto& part : parts) {
        out += (out.empty() ? "" : " ") + part;
    }
    return out;
}

// --- The table -------------------------------------------------------------------------------

struct Step {
    BrokerEvent event;
    // This is not the same as whether the summary differs. Buffering a list, caching another
    // account's metrics or storing routes alters the state and answers false. An empty instrument
    // list or a quote without fields answers true and leaves the summary as it was.
    bool changed;       // what apply answers
    // The whole summary and not just the difference, so a step that disturbs an unrelated table
    // fails too.
    std::string after;  // summary of the state afterwards
};

// The steps share one state and build on each other, so inserting or removing one can change what
// the later ones must expect.
struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

// Several scenarios turn on where a list goes. With no current account, a list with an id is
// buffered under that id; with one, a list for another id is dropped. An empty id applies at once
// in both cases. An Accounts event installs the buffered lists of the account it names and
// discards the rest. AccountSwitched does neither: o1 stays buffered while o2 is shown, and the
// next Accounts event for A then puts o1 in o2's place.
std::vector<Scenario> scenarios() {
    // In the rejection scenario the code is compared with both ids of an order, so 123 marks order
    // 123 by its first id and order 5 by its second. With an empty code the symbol decides,
    // searching from the end for a REJECTED order without a reason: AAPL gives 9, then 6, then
    // none. Order 7 is passed over because it is FILLED. A code that matches nothing does not fall
    // back to the symbol, so 999 with MSFT leaves order 8 unmarked.
    return {
        {"lists before any Accounts event wait for their account; the later list wins",
         {
             {ev::Orders{"A", {order("o1")}}, false, "bord={A:[o1]}"},
             {ev::Orders{"A", {order("o2")}}, false, "bord={A:[o2]}"},
             {ev::Positions{"A", {position("p1", "i1")}}, false, "bpos={A:[p1:?]} bord={A:[o2]}"},
             // Buffered positions take their symbols from what is known when they are installed.
             {ev::Instruments{{instrument("i1", "AAPL")}}, true,
              "bpos={A:[p1:?]} bord={A:[o2]} ins=[AAPL:?]"},
             {ev::Accounts{account("A"), both_accounts()}, true,
              "cur=A acc=[A,B] pos=[p1:AAPL] ord=[o2] ins=[AAPL:?]"},
         }},
        {"an Accounts event naming another account discards the buffered lists for good",
         {
             {ev::Orders{"A", {order("o1")}}, false, "bord={A:[o1]}"},
             {ev::Positions{"B", {position("p9")}}, false, "bpos={B:[p9:?]} bord={A:[o1]}"},
             {ev::Accounts{account("B"), both_accounts()}, true, "cur=B acc=[A,B] pos=[p9:?]"},
             {ev::Accounts{account("A"), both_accounts()}, true, "cur=A acc=[A,B]"},
         }},
        {"an Accounts event without a current account still empties the buffers",
         {
             {ev::Orders{"A", {order("o1")}}, false, "bord={A:[o1]}"},
             {ev::Accounts{std::nullopt, both_accounts()}, true, "acc=[A,B]"},
             {ev::Orders{"A", {order("o2")}}, false, "acc=[A,B] bord={A:[o2]}"},
         }},
        {"lists with an empty account id apply at once while no account is current",
         {
             {ev::Orders{"", {order("o1")}}, true, "ord=[o1]"},
             {ev::Positions{"", {position("p1")}}, true, "pos=[p1:?] ord=[o1]"},
             {ev::Orders{"", {}}, true, "pos=[p1:?]"},
         }},
        {"repeating the current account keeps lists and metrics; changing it swaps in the cache",
         {
             {ev::Accounts{account("A"), both_accounts()}, true, "cur=A acc=[A,B]"},
             {ev::AccountMetrics{"A", equity(100)}, true,
              "cur=A acc=[A,B] m=100.0 cache={A:100.0}"},
             {ev::AccountMetrics{"B", equity(200)}, false,
              "cur=A acc=[A,B] m=100.0 cache={A:100.0,B:200.0}"},
             {ev::Orders{"A", {order("o1")}}, true,
              "cur=A acc=[A,B] m=100.0 ord=[o1] cache={A:100.0,B:200.0}"},
             {ev::Positions{"A", {position("p1")}}, true,
              "cur=A acc=[A,B] m=100.0 pos=[p1:?] ord=[o1] cache={A:100.0,B:200.0}"},
             {ev::Orders{"B", {order("o9")}}, false,
              "cur=A acc=[A,B] m=100.0 pos=[p1:?] ord=[o1] cache={A:100.0,B:200.0}"},
             {ev::Positions{"Z", {position("p9")}}, false,
              "cur=A acc=[A,B] m=100.0 pos=[p1:?] ord=[o1] cache={A:100.0,B:200.0}"},
             {ev::Accounts{account("A"), {account("A")}}, true,
              "cur=A acc=[A] m=100.0 pos=[p1:?] ord=[o1] cache={A:100.0,B:200.0}"},
             {ev::Accounts{account("B"), both_accounts()}, true,
              "cur=B acc=[A,B] m=200.0 cache={A:100.0,B:200.0}"},
             {ev::Accounts{account("C"), {account("C")}}, true,
              "cur=C acc=[C] cache={A:100.0,B:200.0}"},
             {ev::Accounts{std::nullopt, {}}, true, "cache={A:100.0,B:200.0}"},
         }},
        {"metrics with an empty id replace the current account's and are never cached",
         {
             {ev::AccountMetrics{"", equity(5)}, false, ""},
             {ev::AccountMetrics{"A", AccountMetrics{}}, false, "cache={A:-}"},
             {ev::Accounts{account("A"), both_accounts()}, true, "cur=A acc=[A,B] m=- cache={A:-}"},
             {ev::AccountMetrics{"", equity(50)}, true, "cur=A acc=[A,B] m=50.0 cache={A:-}"},
             {ev::AccountMetrics{"a", equity(7)}, false,
              "cur=A acc=[A,B] m=50.0 cache={A:-,a:7.0}"},
         }},
        {"AccountSwitched: unknown ids change nothing; the same id keeps lists but reloads metrics",
         {
             {ev::Accounts{account("A"), both_accounts()}, true, "cur=A acc=[A,B]"},
             {ev::Orders{"A", {order("o1")}}, true, "cur=A acc=[A,B] ord=[o1]"},
             {ev::AccountMetrics{"", equity(50)}, true, "cur=A acc=[A,B] m=50.0 ord=[o1]"},
             {ev::AccountSwitched{"C"}, false, "cur=A acc=[A,B] m=50.0 ord=[o1]"},
             {ev::AccountSwitched{"a"}, false, "cur=A acc=[A,B] m=50.0 ord=[o1]"},
             {ev::AccountSwitched{"A"}, true, "cur=A acc=[A,B] ord=[o1]"},
             {ev::AccountMetrics{"B", equity(200)}, false,
              "cur=A acc=[A,B] ord=[o1] cache={B:200.0}"},
             {ev::AccountSwitched{"B"}, true, "cur=B acc=[A,B] m=200.0 cache={B:200.0}"},
         }},
        {"AccountSwitched leaves the buffers alone",
         {
             {ev::Accounts{std::nullopt, both_accounts()}, true, "acc=[A,B]"},
             {ev::Orders{"A", {order("o1")}}, false, "acc=[A,B] bord={A:[o1]}"},
             {ev::AccountSwitched{"A"}, true, "cur=A acc=[A,B] bord={A:[o1]}"},
             {ev::Orders{"A", {order("o2")}}, true, "cur=A acc=[A,B] ord=[o2] bord={A:[o1]}"},
             {ev::Accounts{account("A"), both_accounts()}, true, "cur=A acc=[A,B] ord=[o1]"},
         }},
        {"metrics while no account is current are cached, not shown",
         {
             {ev::AccountMetrics{"A", equity(100)}, false, "cache={A:100.0}"},
             {ev::AccountMetrics{"", equity(7)}, false, "cache={A:100.0}"},
             {ev::Accounts{account("A"), both_accounts()}, true,
              "cur=A acc=[A,B] m=100.0 cache={A:100.0}"},
         }},
        {"price updates merge field by field",
         {
             {ev::PriceUpdate{PriceQuote{"AAPL", 1.0, 2.0, 3.0, 4, 5}}, true,
              "px={AAPL:AAPL/1.0/2.0/3.0/4/5}"},
             {ev::PriceUpdate{quote("AAPL", 1.5)}, true, "px={AAPL:AAPL/1.5/2.0/3.0/4/5}"},
             {ev::PriceUpdate{quote("MSFT", std::nullopt, 9)}, true,
              "px={AAPL:AAPL/1.5/2.0/3.0/4/5,MSFT:MSFT/-/-/-/-/9}"},
             {ev::PriceUpdate{quote("MSFT")}, true,
              "px={AAPL:AAPL/1.5/2.0/3.0/4/5,MSFT:MSFT/-/-/-/-/9}"},
         }},
        {"a rejection marks the orders it names, else the latest rejected one of its symbol",
         {
             {ev::Orders{
                  "",
                  {order("123", "C1", "AAPL", "NEW"), order("5", "123", "MSFT", "NEW"),
                   order("6", "C6", "AAPL", "REJECTED"), order("7", "C7", "AAPL", "FILLED"),
                   order("8", "C8", "MSFT", "REJECTED"), order("9", "C9", "AAPL", "REJECTED")}},
              true, "ord=[123,5,6,7,8,9]"},
             {ev::OrderRejection{"123", "", "r1"}, true, "ord=[123!r1,5!r1,6,7,8,9]"},
             {ev::OrderRejection{"", "AAPL", "r2"}, true, "ord=[123!r1,5!r1,6,7,8,9!r2]"},
             {ev::OrderRejection{"", "AAPL", "r3"}, true, "ord=[123!r1,5!r1,6!r3,7,8,9!r2]"},
             // An order keeps the reason it holds; the symbol has no rejected order left without.
             {ev::OrderRejection{"C1", "", "r4"}, false, "ord=[123!r1,5!r1,6!r3,7,8,9!r2]"},
             {ev::OrderRejection{"", "AAPL", "r5"}, false, "ord=[123!r1,5!r1,6!r3,7,8,9!r2]"},
             {ev::OrderRejection{"", "", "r6"}, false, "ord=[123!r1,5!r1,6!r3,7,8,9!r2]"},
             // One that names an order not listed is no other order's, whatever its symbol.
             {ev::OrderRejection{"999", "TSLA", "r7"}, false, "ord=[123!r1,5!r1,6!r3,7,8,9!r2]"},
             {ev::OrderRejection{"999", "MSFT", "r8"}, false, "ord=[123!r1,5!r1,6!r3,7,8,9!r2]"},
             {ev::OrderRejection{"c8", "msft", "r9"}, false, "ord=[123!r1,5!r1,6!r3,7,8,9!r2]"},
             {ev::OrderRejection{"C8", "", "r10"}, true, "ord=[123!r1,5!r1,6!r3,7,8!r10,9!r2]"},
         }},
        {"instruments replace the first entry with the same symbol, absent symbols included",
         {
             {ev::Instruments{{instrument("1", "AAPL", "d1"), instrument("2", std::nullopt, "d2")}},
              true, "ins=[AAPL:d1,?:d2]"},
             {ev::Instruments{{instrument("3", std::nullopt, "d3"), instrument("4", "AAPL", "d4"),
                               instrument("5", "MSFT", "d5")}},
              true, "ins=[AAPL:d4,?:d3,MSFT:d5]"},
             {ev::Instruments{{}}, true, "ins=[AAPL:d4,?:d3,MSFT:d5]"},
             // Within one list a repeated symbol replaces what the list itself just put there.
             {ev::Instruments{{instrument("6", "MSFT", "d6"), instrument("7", "TSLA", "d7"),
                               instrument("8", "MSFT", "d8"), instrument("9", "TSLA", "d9"),
                               instrument("10", std::nullopt, "d10")}},
              true, "ins=[AAPL:d4,?:d10,MSFT:d8,TSLA:d9]"},
         }},
        {"positions without a symbol take it from the instrument with their instrument id",
         {
             {ev::Instruments{{instrument("i1", "AAPL"), instrument("i2", std::nullopt),
                               instrument(std::nullopt, "NOID")}},
              true, "ins=[AAPL:?,?:?,NOID:?]"},
             {ev::Positions{"",
                            {position("p1", "i1"), position("p2", "i9"),
                             position("p3", "i1", "OWN"), position("p4"), position("p5", "i2")}},
              true, "pos=[p1:AAPL,p2:?,p3:OWN,p4:?,p5:?] ins=[AAPL:?,?:?,NOID:?]"},
             // A later instrument does not revisit positions already applied.
             {ev::Instruments{{instrument("i9", "LATE")}}, true,
              "pos=[p1:AAPL,p2:?,p3:OWN,p4:?,p5:?] ins=[AAPL:?,?:?,NOID:?,LATE:?]"},
         }},
        {"a position finds the instrument that has its id now; of a shared id the first entry",
         {
             {ev::Instruments{
                  {instrument("i1", "AAPL"), instrument("i2", "MSFT"), instrument("i2", "IBM")}},
              true, "ins=[AAPL:?,MSFT:?,IBM:?]"},
             {ev::Positions{"", {position("p1", "i1"), position("p2", "i2")}}, true,
              "pos=[p1:AAPL,p2:MSFT] ins=[AAPL:?,MSFT:?,IBM:?]"},
             // AAPL takes a new id and MSFT gives the shared one up, which leaves it to IBM.
             {ev::Instruments{{instrument("i7", "AAPL", "new"), instrument("i3", "MSFT", "new")}},
              true, "pos=[p1:AAPL,p2:MSFT] ins=[AAPL:new,MSFT:new,IBM:?]"},
             {ev::Positions{"",
                            {position("p1", "i1"), position("p2", "i2"), position("p3", "i7"),
                             position("p4", "i3")}},
              true, "pos=[p1:?,p2:IBM,p3:AAPL,p4:MSFT] ins=[AAPL:new,MSFT:new,IBM:?]"},
             // An instrument that loses its id is found by none; one list may name a symbol twice.
             {ev::Instruments{{instrument(std::nullopt, "IBM"), instrument("i2", "TSLA"),
                               instrument("i8", "TSLA")}},
              true, "pos=[p1:?,p2:IBM,p3:AAPL,p4:MSFT] ins=[AAPL:new,MSFT:new,IBM:?,TSLA:?]"},
             {ev::Positions{"", {position("p2", "i2"), position("p5", "i8")}}, true,
              "pos=[p2:?,p5:TSLA] ins=[AAPL:new,MSFT:new,IBM:?,TSLA:?]"},
         }},
        {"short locates: destinations are stored silently, requests replaced by id",
         {
             {ev::ShortLocateDestinations{{"L2", "L1"}}, false, "sld=[L2,L1]"},
             {ev::ShortLocateUpdate{locate("S1", ShortLocateStatus::Pending)}, true,
              "sld=[L2,L1] slr=[S1:PENDING]"},
             {ev::ShortLocateUpdate{locate("S2", ShortLocateStatus::Quoted)}, true,
              "sld=[L2,L1] slr=[S1:PENDING,S2:QUOTED]"},
             {ev::ShortLocateUpdate{locate("S1", ShortLocateStatus::Accepted)}, true,
              "sld=[L2,L1] slr=[S1:ACCEPTED,S2:QUOTED]"},
             {ev::ShortLocateDestinations{{}}, false, "slr=[S1:ACCEPTED,S2:QUOTED]"},
         }},
        {"routes and settings are stored without a redraw; depth, trades and heartbeats dropped",
         {
             {ev::DefaultRoutes{{{"A", {{"STOCK", "SMART"}}}}}, false, "routes=1"},
             {ev::UserSettings{{{"k1", "v"}, {"k2", ""}}}, false, "routes=1 settings=2"},
             {ev::DepthUpdate{"AAPL", {{1.0, 100, {{"Q", 100}}}}, {}}, false,
              "routes=1 settings=2"},
             {ev::Trade{"AAPL", 1, 1.0, 1.0, "Q"}, false, "routes=1 settings=2"},
             {ev::Heartbeat{}, false, "routes=1 settings=2"},
             {ev::UserSettings{}, false, "routes=1"},
         }},
    };
}

TEST(AppStateApply, Scenarios) {
    for (const Scenario& scenario : scenarios()) {
        // A failure prints the scenario's name and the step's number; without them it would point
        // at the same few lines for the whole table.
        SCOPED_TRACE(scenario.name);
        AppState state;
        // apply never touches the connection flag or its text; start from values it would not set.
        state.connected = true;
        state.status = "Connected";
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            // Steps are counted from one, so step 1 is the first row of the scenario.
            SCOPED_TRACE("step " + std::to_string(i + 1));
            // The step is const, so the event cannot be moved out of the table. The answer is
            // checked before the summary because the call is what brings the state to the point
            // that the summary describes.
            EXPECT_EQ(state.apply(step.event), step.changed);
            // These checks do not stop the loop. After one wrong step the later ones run on a
            // state that is already off, so the first failure reported for a scenario is the one
            // to look at.
            EXPECT_EQ(summary(state), step.after);
            EXPECT_TRUE(state.connected);
            EXPECT_EQ(state.status, "Connected");
        }
    }
}

// The two metrics records have no field in common: the first sets equity and open_pl, the second
// only stock_buying_power. Merging, as price updates do, would leave 2.0 and 1.0 behind and break
// the equality with the second record.
TEST(AppStateApply, ReplacesMetricsAsAWholeAndCopiesWholeAccountRecords) {
    AppState state;
    Account paper = account("A");
    paper.paper_money = true;
    state.apply(ev::Accounts{paper, {paper}});
    AccountMetrics first = equity(2.0);
    first.open_pl = 1.0;
    state.apply(ev::AccountMetrics{"A", first});
    AccountMetrics second;
    second.stock_buying_power = 3.0;
    // The empty id stands for the current account, here A, so this replaces the record shown since
    // the previous metrics event.
    state.apply(ev::AccountMetrics{"", second});
    EXPECT_EQ(state.metrics, second);
    EXPECT_EQ(state.current_account, paper);

    Account euro = account("B");
    euro.currency = "EUR";
    // B has to be listed before the switch, because switching to an id that is not in the accounts
    // list changes nothing. The switch event carries just the id, so the currency can reach
    // current_account only from this list.
    state.apply(ev::Accounts{paper, {paper, euro}});
    state.apply(ev::AccountSwitched{"B"});
    EXPECT_EQ(state.current_account, euro);
}

// A list given whole, as a test or a connect may, keeps repeated symbols and ids; later lists and
// lookups meet the first entry of each, as a scan in list order would, also in a copy.
TEST(AppStateApply, InstrumentsGivenWholeAreMetAtTheirFirstEntries) {
    AppState given;
    given.instruments = std::vector{instrument("i1", "AAPL", "a"), instrument("i1", "MSFT", "b"),
                                    instrument("i2", "AAPL", "c")};
    // The copy is taken before the first lookup, and the later events go to the copy alone.
    // Lookups in it must work from its own entries and not from those of the original.
    AppState state = given;
    // AAPL stands at the first and third place, and the new record replaces the first. That entry
    // gives up i1 for i5, so i1 now leads to MSFT, i2 still leads to the third entry and i5 to the
    // new one. The positions below therefore get MSFT, AAPL and AAPL.
    state.apply(ev::Instruments{{instrument("i5", "AAPL", "d")}});
    state.apply(
        ev::Positions{"", {position("p1", "i1"), position("p2", "i2"), position("p3", "i5")}});
    EXPECT_EQ(summary(state), "pos=[p1:MSFT,p2:AAPL,p3:AAPL] ins=[AAPL:d,MSFT:b,AAPL:c]");
    // The source still holds its three entries with their old descriptions, so the change to the
    // copy did not reach it.
    EXPECT_EQ(summary(given), "ins=[AAPL:a,MSFT:b,AAPL:c]");
}

// What a refresh fetched is filed under the account it was fetched for, and loses to any list of
// its kind the broker pushed for that account while the fetch ran.
TEST(AppStateApply, FetchedListsYieldToNewerPushesAndWaitForTheirAccount) {
    // A case plays one refresh: the stamps are taken, events arrive during the fetch, the lists
    // are handed over, and more events follow. The summary is compared once, at the end.
    struct Case {
        std::string what;
        std::string fetched_for;
        std::vector<BrokerEvent> during_fetch;  // applied between the fetch's start and its end
        std::vector<BrokerEvent> after;         // applied once the lists were taken
        bool changed;                           // what take_fetched answers
        std::string summary;
    };
    // Two cases are easy to misread. Positions pushed with an empty id do replace A's table, but
    // they do not count as a push for A, so the fetched pf still lands over pp. Orders pushed for
    // B while A is current are dropped, yet they outdate the kept orders of B, so after the switch
    // neither op nor of is shown.
    const std::vector<Case> cases = {
        {"the current account's lists replace the tables",
         "A",
         {},
         {},
         true,
         "cur=A acc=[A,B] pos=[pf:?] ord=[of]"},
        {"a pushed order list is newer: only the positions land",
         "A",
         {ev::Orders{"A", {order("op")}}},
         {},
         true,
         "cur=A acc=[A,B] pos=[pf:?] ord=[op]"},
        {"a push of both kinds leaves nothing to take",
         "A",
         {ev::Positions{"A", {position("pp")}}, ev::Orders{"A", {order("op")}}},
         {},
         false,
         "cur=A acc=[A,B] pos=[pp:?] ord=[op]"},
        {"another account's pushes do not count",
         "A",
         {ev::Orders{"B", {order("op")}}, ev::Positions{"", {position("pp")}}},
         {},
         true,
         "cur=A acc=[A,B] pos=[pf:?] ord=[of]"},
        {"lists fetched for a switch's target wait until it is current",
         "B",
         {},
         {ev::AccountSwitched{"B"}},
         false,
         "cur=B acc=[A,B] pos=[pf:?] ord=[of]"},
        {"or until an Accounts event names it",
         "B",
         {},
         {ev::Accounts{account("B"), both_accounts()}},
         false,
         "cur=B acc=[A,B] pos=[pf:?] ord=[of]"},
        {"a kept list loses to a later push for its account",
         "B",
         {},
         {ev::Orders{"B", {order("op")}}, ev::AccountSwitched{"B"}},
         false,
         "cur=B acc=[A,B] pos=[pf:?]"},
        {"they are not installed under another account",
         "B",
         {},
         {ev::AccountSwitched{"A"}},
         false,
         "cur=A acc=[A,B] pos=[p0:?] ord=[o0]"},
    };
    for (const Case& c : cases) {
        AppState state;
        // Each case starts with A current and p0 and o0 in its tables. Seeing either of them at
        // the end means that the fetched list of that kind was not installed.
        state.apply(ev::Accounts{account("A"), both_accounts()});
        state.apply(ev::Positions{"A", {position("p0")}});
        state.apply(ev::Orders{"A", {order("o0")}});
        // The stamps must be read before the events below are applied. Read afterwards, they would
        // already include those pushes, and the older fetched lists would overwrite newer ones.
        // The lists themselves stay empty until the fetch is over.
        FetchedLists fetched{c.fetched_for, state.list_stamps_of(c.fetched_for), {}};
        for (const BrokerEvent& event : c.during_fetch) {
            state.apply(event);
        }
        fetched.lists = {std::vector{position("pf")}, std::vector{order("of")}};
        // Removes the lists that a push has overtaken since the stamps were read, so it has to
        // come before the lists are taken.
        state.drop_outdated(fetched);
        // False covers two outcomes: nothing was left to take, or the lists were kept for an
        // account that is not current yet. The final summary tells them apart.
        EXPECT_EQ(state.take_fetched(std::move(fetched)), c.changed) << c.what;
        for (const BrokerEvent& event : c.after) {
            state.apply(event);
        }
        EXPECT_EQ(summary(state), c.summary) << c.what;
    }
}

// Applied in place, a list that replaces the state's leaves the replaced one in the event, for
// the caller to free outside its lock; a list the state buffers or drops takes nothing back.
TEST(AppStateApply, InPlaceTheReplacedListStaysInTheEvent) {
    AppState state;
    state.apply(ev::Accounts{account("A"), both_accounts()});
    state.apply(ev::Orders{"A", {order("o0")}});
    // Held in a named variable because the test reads the event again after the call.
    BrokerEvent replacing = ev::Orders{"A", {order("o1"), order("o2")}};
    EXPECT_TRUE(state.apply_in_place(replacing));
    // The old list with o0 has changed places with the new one, so the event now owns it and its
    // memory goes when the event does.
    EXPECT_EQ(std::get<ev::Orders>(replacing).orders, std::vector{order("o0")});
    EXPECT_EQ(summary(state), "cur=A acc=[A,B] ord=[o1,o2]");

    // A is current, so a list for B is dropped and not buffered. The summary stays the same and
    // would show a bord part otherwise.
    BrokerEvent other_account = ev::Orders{"B", {order("o9")}};
    EXPECT_FALSE(state.apply_in_place(other_account));
    EXPECT_EQ(summary(state), "cur=A acc=[A,B] ord=[o1,o2]");
}

}  // namespace
}  // namespace velmora
