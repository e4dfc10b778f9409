/*
 * Writes the JSON bodies of the subscription requests and PUTs them through the session. Each
 * public call picks a path, a list writer and the openings of its debug lines; one shared function
 * sends the body and logs the outcome. Nothing is returned, so a caller cannot learn from the call
 * whether a subscription was accepted. Quotes take two requests in a fixed order, depth and time
 * and sales one each.
 */
#include "dxtrade/rest/market_data.hpp"

#include <fmt/format.h>

#include "dxtrade/debug.hpp"
#include "dxtrade/rest/reply_text.hpp"
#include "json/writer.hpp"

namespace velmora::dxtrade::rest {
namespace {

// The openings of the debug lines of one kind of subscription request; the URL and body, the
// reply or the failure follow.
struct SubscriptionLines {
    // The members are views. The callers here pass string literals; text built at run time would
    // have to outlive the request.
    std::string_view sending;
    std::string_view response;
    std::string_view failed;
};

void write_symbols(json::Writer& w, std::span<const std::string> symbols) {
    w.begin_array();
    for (const std::string& symbol : symbols) {
        w.string(symbol);
    }
    w.end_array();
}

void write_depth_entries(json::Writer& w, std::span<const std::string> symbols) {
    w.begin_array();
    for (const std::string& symbol : symbols) {
        // Both entries of a symbol are written before the next symbol: "A" and "B" give A by
        // ORDER, A by COMPOSITE_REGIONAL, then the same pair for B. No symbols give an empty
        // array.
        for (const std::string_view model : {"ORDER", "COMPOSITE_REGIONAL"}) {
            w.begin_object();
            w.key("modelFilter");
            w.string(model);
            w.key("symbol");
            w.string(symbol);
            w.end_object();
        }
    }
    w.end_array();
}

// {"symbolsToAdd":...,"symbolsToRemove":...} with each list written by `write_list`.
template <class WriteList>
std::string add_remove_body(std::span<const std::string> add, std::span<const std::string> remove,
                            WriteList write_list) {
    // Both keys are written even when a list is empty. Adding "A" and removing nothing with
    // write_symbols gives {"symbolsToAdd":["A"],"symbolsToRemove":[]}.
    json::Writer w;
    w.begin_object();
    w.key("symbolsToAdd");
    write_list(w, add);
    w.key("symbolsToRemove");
    write_list(w, remove);
    w.end_object();
    return std::move(w).take();
}

void put_subscription(const DxTradeHandle& session, std::string_view path, const std::string& body,
                      const SubscriptionLines& lines) {
    // The two parts are joined as they stand, so the path has to bring its leading slash.
    const std::string url = session.base_url() + std::string(path);
    debug_line("{}{} body={}", lines.sending, url, body);
    const auto reply = session.send_with_session(net::HttpRequest::put(url).text_body(body));
    if (reply) {
        debug_line("{}{}", lines.response, shown_reply(*reply));
    } else {
        debug_line("{}{}", lines.failed, reply.error().description());
    }
}

}  // namespace

void subscribe_quotes(const DxTradeHandle& session, std::span<const std::string> symbols) {
    json::Writer instruments;
    instruments.begin_object();
    instruments.key("instruments");
    write_symbols(instruments, symbols);
    instruments.end_object();
    put_subscription(session, "/api/instruments/subscribeInstrumentSymbols", instruments.text(),
                     {"[instruments] PUT ",
                      "[instruments] subscribe response: ", "[instruments] subscribe failed: "});
    // The removal list is empty, so this call only ever adds quotes. It is sent even if the
    // instrument request before it failed.
    put_subscription(session, "/api/marketdata", add_remove_body(symbols, {}, write_symbols),
                     {"[quotes] PUT ", "[quotes] marketdata subscribe response: ",
                      "[quotes] marketdata subscribe failed: "});
}

void subscribe_depth(const DxTradeHandle& session, std::span<const std::string> symbols_to_add,
                     std::span<const std::string> symbols_to_remove) {
    // Removals are written in the same form as additions, so a removed symbol names both of its
    // books.
    put_subscription(session, "/api/marketdepth",
                     add_remove_body(symbols_to_add, symbols_to_remove, write_depth_entries),
                     {"[depth] PUT ", "[depth] marketdepth subscribe response: ",
                      "[depth] marketdepth subscribe failed: "});
}

void subscribe_timeandsale(const DxTradeHandle& session,
                           std::span<const std::string> symbols_to_add,
                           std::span<const std::string> symbols_to_remove) {
    // Time and sales takes bare symbols, without the model filter that depth entries carry.
    put_subscription(session, "/api/timeandsale",
                     add_remove_body(symbols_to_add, symbols_to_remove, write_symbols),
                     {"[tas] PUT ", "[tas] timeandsale subscribe response: ",
                      "[tas] timeandsale subscribe failed: "});
}

}  // namespace velmora::dxtrade::rest
