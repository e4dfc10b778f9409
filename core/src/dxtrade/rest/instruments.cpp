/*
 * Turns a search query or a symbol into one GET on the session and the reply into core records.
 * Both lookups share one fetch helper, which stops at a failed request and otherwise hands the
 * body to the reader it was given. The search then maps its reply to suggestions, while the
 * instrument lookup returns its reader's record as it is.
 */
#include "dxtrade/rest/instruments.hpp"

#include <fmt/format.h>

#include "dxtrade/headers.hpp"
#include "dxtrade/types/envelope.hpp"

namespace velmora::dxtrade::rest {
namespace {

// Both replies are read straight from their text, so a repeated key is refused rather than
// silently resolved, and anything after the one JSON value fails the read.
template <class T, class Read>
Result<T> fetch(const DxTradeHandle& session, std::string url, Read read) {
    const auto reply = session.send_with_session(net::HttpRequest::get(std::move(url)));
    if (!reply) {
        return std::unexpected(reply.error().to_error());
    }
    // A failed read is converted just as a failed request is, so callers handle a single error
    // type.
    auto record = read(reply->body);
    if (!record) {
        return std::unexpected(json_reply_error(record.error()));
    }
    return std::move(*record);
}

}  // namespace

std::vector<SymbolSuggest> suggestions_of(const types::MultiAssetSuggestResponse& reply) {
    std::vector<SymbolSuggest> suggestions;
    suggestions.reserve(reply.root.suggests.size());
    for (const types::DxTradeSuggest& s : reply.root.suggests) {
        // A suggestion sent without an id keeps an empty optional, which stays distinct from an id
        // that is an empty string.
        std::optional<std::string> id;
        if (s.id) {
            id = types::value_to_string(*s.id);
        }
        suggestions.push_back(
            SymbolSuggest{std::move(id), s.name, s.description, s.type, s.exchange, s.tick_size});
    }
    return suggestions;
}

Result<std::vector<SymbolSuggest>> search_symbol(const DxTradeHandle& session,
                                                 std::string_view query) {
    // The repeated instrumentTypes key asks for both kinds at once. The query is encoded because a
    // raw "A&B" would end the text parameter at "A"; it goes out as "A%26B".
    auto reply = fetch<types::MultiAssetSuggestResponse>(
        session,
        fmt::format("{}/api/suggest/multiasset?text={}&instrumentTypes=STOCK&instrumentTypes=ETF"
                    "&groupBy=NONE",
                    session.base_url(), encode_query_value(query)),
        types::read_suggest_response);
    if (!reply) {
        return std::unexpected(std::move(reply.error()));
    }
    return suggestions_of(*reply);
}

Result<Instrument> get_instrument_info(const DxTradeHandle& session, std::string_view symbol) {
    return fetch<Instrument>(
        session,
        fmt::format("{}/api/instruments/info?symbol={}&timezoneOffset=-300&withExDividends=true",
                    session.base_url(), encode_query_value(symbol)),
        [](std::string_view text) { return json::read_text_as<Instrument>(text); });
}

}  // namespace velmora::dxtrade::rest
