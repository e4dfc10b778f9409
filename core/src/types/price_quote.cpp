#include "types/price_quote.hpp"

#include "types/debug_form.hpp"

namespace velmora {

void write_json(json::Writer& w, const PriceQuote& q) {
    using json::write_field;
    w.begin_object();
    write_field(w, "symbol", q.symbol);
    write_field(w, "bid", q.bid);
    write_field(w, "ask", q.ask);
    write_field(w, "last", q.last);
    write_field(w, "timestamp", q.timestamp);
    write_field(w, "volume", q.volume);
    w.end_object();
}

void append_debug(std::string& out, const PriceQuote& q) {
    types::DebugStruct(out, "PriceQuote")
        .field("symbol", q.symbol)
        .field("bid", q.bid)
        .field("ask", q.ask)
        .field("last", q.last)
        .field("timestamp", q.timestamp)
        .field("volume", q.volume);
}

}  // namespace velmora
