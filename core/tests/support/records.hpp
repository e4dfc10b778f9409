// Small builders of broker-neutral records for tests: each sets the fields a test names and
// leaves the rest absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "types/records.hpp"

namespace velmora::test_support {

inline Account account(std::string id) {
    Account a;
    a.id = std::move(id);
    return a;
}

// Metrics told apart by their equity.
inline AccountMetrics equity(double value) {
    AccountMetrics m;
    m.equity = value;
    return m;
}

inline PriceQuote quote(std::string symbol, std::optional<double> bid = std::nullopt,
                        std::optional<std::int64_t> volume = std::nullopt) {
    PriceQuote q;
    q.symbol = std::move(symbol);
    q.bid = bid;
    q.volume = volume;
    return q;
}

// An order identified by `id`; empty texts leave their fields absent.
inline Order order(std::string id, std::string code = {}, std::string symbol = {},
                   std::string status = {}) {
    Order o;
    o.order_id = std::move(id);
    if (!code.empty()) {
        o.order_code = std::move(code);
    }
    if (!symbol.empty()) {
        o.instrument = std::move(symbol);
    }
    if (!status.empty()) {
        o.status = std::move(status);
    }
    return o;
}

// A position identified by `uid`, keyed to `instrument_id` when one is given.
inline Position position(std::string uid, std::optional<std::string> instrument_id = std::nullopt,
                         std::optional<std::string> symbol = std::nullopt) {
    Position p;
    p.uid = std::move(uid);
    if (instrument_id) {
        p.position_key.emplace().instrument_id = std::move(instrument_id);
    }
    p.symbol = std::move(symbol);
    return p;
}

inline Instrument instrument(std::optional<std::string> id, std::optional<std::string> symbol,
                             std::string description = {}) {
    Instrument i;
    i.id = std::move(id);
    i.symbol = std::move(symbol);
    if (!description.empty()) {
        i.description = std::move(description);
    }
    return i;
}

// A locate request for GME.
inline ShortLocateRequest locate(std::string id, ShortLocateStatus status) {
    ShortLocateRequest r;
    r.id = std::move(id);
    r.symbol = "GME";
    r.status = status;
    return r;
}

}  // namespace velmora::test_support
