/*
 * Holds one read_json overload per record, each listing the record's keys on a RecordReader and
 * returning what finish() reports. Records nest through their fields: an accounts body holds
 * accounts, and a search response holds a root with its suggestions. Whether a key is required
 * decides what a gap means, since a failed read of a pushed body makes the decoder fall back to
 * Unhandled, whereas a defaulted field leaves the choice to the conversion code.
 */
#include "dxtrade/types/wire_records.hpp"

// Optional fields of the platform's records are read as defaulted to none: a missing key, null and
// an array that ends before them all give none. Only the current account of an accounts body must
// be present in the array form.

namespace velmora::dxtrade::types {

using json::JsonResult;
using json::ReadMode;
using json::RecordReader;
using json::Value;

JsonResult<void> read_json(const Value& v, ReadMode mode, DxTradeAccount& out) {
    // The number is the count of keys listed below, here 6, and the same holds for every reader in
    // this file; adding a key means raising it too. Since a record may also come as an array
    // without key names, the order of the calls matters as well.
    RecordReader r(v, mode, "struct DxTradeAccount", 6);
    // The only key an account cannot do without; the others may be missing.
    r.required("id", out.id)
        .defaulted("accountCode", out.account_code)
        .defaulted("paperMoney", out.paper_money)
        .defaulted("cashType", out.cash_type)
        .defaulted("tradeAssetTypes", out.trade_asset_types)
        .defaulted("currency", out.currency);
    return r.finish();
}

JsonResult<void> read_json(const Value& v, ReadMode mode, AccountsBody& out) {
    RecordReader r(v, mode, "struct AccountsBody", 2);
    // Uses optional instead of defaulted, which is what makes an array without this element fail.
    // As an object, the body may leave the key out.
    r.optional("currentAccount", out.current_account)
        .defaulted("availableAccounts", out.available_accounts);
    return r.finish();
}

JsonResult<void> read_json(const Value& v, ReadMode mode, AccountMetricsBody& out) {
    RecordReader r(v, mode, "struct AccountMetricsBody", 1);
    // A missing "allMetrics" is not a read failure; decode_account_metrics checks for it
    // afterwards and gives none.
    r.defaulted("allMetrics", out.all_metrics);
    return r.finish();
}

JsonResult<void> read_json(const Value& v, ReadMode mode, UserSettingsBody& out) {
    RecordReader r(v, mode, "struct UserSettingsBody", 1);
    // Required, so a body without "settings" fails to read instead of passing for an empty set of
    // settings.
    r.required("settings", out.settings);
    return r.finish();
}

JsonResult<void> read_json(const Value& v, ReadMode mode, DefaultRoutesBody& out) {
    RecordReader r(v, mode, "struct DefaultRoutesBody", 1);
    // Required for the same reason: a missing map must not look like an account without default
    // routes.
    r.required("defaultRoutes", out.default_routes);
    return r.finish();
}

JsonResult<void> read_json(const Value& v, ReadMode mode, ShortLocateDestinationsBody& out) {
    RecordReader r(v, mode, "struct ShortLocateDestinationsBody", 1);
    // Here a missing key does read, and gives a message with an empty list of destinations.
    r.defaulted("destinationCodes", out.destination_codes);
    return r.finish();
}

JsonResult<void> read_json(const Value& v, ReadMode mode, ShortLocateOrderWire& out) {
    RecordReader r(v, mode, "struct ShortLocateOrderWire", 15);
    // Only "orderId" is required. The rest fall back to zero or empty text, which into_request
    // then treats as unknown: without "createdTime" the field is 0, so the request takes its time
    // from the clock.
    r.required("orderId", out.order_id)
        .defaulted("accountId", out.account_id)
        .defaulted("accountCode", out.account_code)
        .defaulted("createdTime", out.created_time)
        .defaulted("state", out.state)
        .defaulted("symbol", out.symbol)
        .defaulted("requestedQuantity", out.requested_quantity)
        .defaulted("offerQuantity", out.offer_quantity)
        .defaulted("filledQuantity", out.filled_quantity)
        .defaulted("offerPrice", out.offer_price)
        .defaulted("fillPrice", out.fill_price)
        .defaulted("totalPrice", out.total_price)
        .defaulted("provider", out.provider)
        .defaulted("expiresIn", out.expires_in)
        .defaulted("rejectReason", out.reject_reason);
    return r.finish();
}

JsonResult<void> read_json(const Value& v, ReadMode mode, ShortLocateUpdateBody& out) {
    RecordReader r(v, mode, "struct ShortLocateUpdateBody", 15);
    // Nothing is required, so even an empty object reads. The demand for "id" or "requestId" is
    // made later, in into_request.
    r.defaulted("id", out.id)
        .defaulted("requestId", out.request_id)
        .defaulted("symbol", out.symbol)
        .defaulted("requestedQuantity", out.requested_quantity)
        .defaulted("quantity", out.quantity)
        .defaulted("destination", out.destination)
        .defaulted("status", out.status)
        .defaulted("availableQuantity", out.available_quantity)
        .defaulted("rate", out.rate)
        .defaulted("ratePerShare", out.rate_per_share)
        .defaulted("totalCost", out.total_cost)
        .defaulted("expiresAt", out.expires_at)
        .defaulted("expirationTime", out.expiration_time)
        .defaulted("createdTime", out.created_time)
        .defaulted("message", out.message);
    return r.finish();
}

JsonResult<void> read_json(const Value& v, ReadMode mode, DxTradeSuggest& out) {
    RecordReader r(v, mode, "struct DxTradeSuggest", 6);
    // A suggestion may lack any of its fields, so callers have to test each one before use.
    r.defaulted("id", out.id)
        .defaulted("name", out.name)
        .defaulted("description", out.description)
        .defaulted("type", out.type)
        .defaulted("exchange", out.exchange)
        .defaulted("tickSize", out.tick_size);
    return r.finish();
}

JsonResult<void> read_json(const Value& v, ReadMode mode, MultiAssetRoot& out) {
    RecordReader r(v, mode, "struct MultiAssetRoot", 1);
    r.defaulted("suggests", out.suggests);
    return r.finish();
}

JsonResult<void> read_json(const Value& v, ReadMode mode, MultiAssetSuggestResponse& out) {
    RecordReader r(v, mode, "struct MultiAssetSuggestResponse", 1);
    // Both this level and the list inside it are defaulted, so an empty object reads as a response
    // without suggestions.
    r.defaulted("root", out.root);
    return r.finish();
}

JsonResult<MultiAssetSuggestResponse> read_suggest_response(std::string_view text) {
    return json::read_text_as<MultiAssetSuggestResponse>(text);
}

}  // namespace velmora::dxtrade::types
