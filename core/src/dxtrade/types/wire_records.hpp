// The DXtrade platform's own records for accounts, metrics, settings, routes, short locates and the
// symbol search reply, as read from its JSON before anything becomes a core record. Fields bear the
// platform's key names; no field converts between strings and numbers. Read only; pure readers that
// any thread may call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "types/account.hpp"

namespace velmora::dxtrade::types {

struct DxTradeAccount {
    json::Value id;  // required; text, a number or null, as sent
    std::optional<std::string> account_code;
    std::optional<bool> paper_money;
    std::optional<std::string> cash_type;
    std::optional<std::vector<std::string>> trade_asset_types;
    std::optional<std::string> currency;

    friend bool operator==(const DxTradeAccount&, const DxTradeAccount&) = default;
};

// The body of "ACCOUNTS".
struct AccountsBody {
    std::optional<DxTradeAccount> current_account;
    std::vector<DxTradeAccount> available_accounts;

    friend bool operator==(const AccountsBody&, const AccountsBody&) = default;
};

// The body of "ACCOUNT_METRICS".
struct AccountMetricsBody {
    std::optional<AccountMetrics> all_metrics;
};

// The body of "USER_SETTINGS": every value must be text.
struct UserSettingsBody {
    std::map<std::string, std::string> settings;
};

// The body of "CMEG_DEFAULT_BROKERAGE_ROUTING": account id → instrument type → route name.
struct DefaultRoutesBody {
    std::map<std::string, std::map<std::string, std::string>> default_routes;
};

// The body of "SHORT_LOCATE_DESTINATIONS".
struct ShortLocateDestinationsBody {
    std::vector<std::string> destination_codes;
};

// One element of a "SHORT_LOCATE_ORDER" body.
struct ShortLocateOrderWire {
    std::int64_t order_id = 0;
    std::string account_id;
    std::string account_code;
    std::int64_t created_time = 0;
    std::string state;
    std::string symbol;
    std::int64_t requested_quantity = 0;
    std::int64_t offer_quantity = 0;
    std::int64_t filled_quantity = 0;
    double offer_price = 0.0;
    double fill_price = 0.0;
    double total_price = 0.0;
    std::string provider;
    std::int64_t expires_in = 0;  // an instant in epoch milliseconds, despite the name
    std::optional<std::string> reject_reason;

    friend bool operator==(const ShortLocateOrderWire&, const ShortLocateOrderWire&) = default;
};

// The body of "SHORT_LOCATE_UPDATE", "SHORT_LOCATE_QUOTE", "SHORT_LOCATE_STATUS" and
// "SHORT_LOCATE_REQUEST". Several keys carry the same fact; the conversion decides which counts.
struct ShortLocateUpdateBody {
    std::optional<std::string> id;
    std::optional<std::string> request_id;
    std::optional<std::string> symbol;
    std::optional<std::int64_t> requested_quantity;
    std::optional<std::int64_t> quantity;
    std::optional<std::string> destination;
    std::optional<std::string> status;
    std::optional<std::int64_t> available_quantity;
    std::optional<double> rate;
    std::optional<double> rate_per_share;
    std::optional<double> total_cost;
    std::optional<std::string> expires_at;
    std::optional<std::int64_t> expiration_time;
    std::optional<std::int64_t> created_time;
    std::optional<std::string> message;

    friend bool operator==(const ShortLocateUpdateBody&, const ShortLocateUpdateBody&) = default;
};

// One suggestion of the symbol search reply.
struct DxTradeSuggest {
    std::optional<json::Value> id;  // null gives none
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> type;
    std::optional<std::string> exchange;
    std::optional<double> tick_size;

    friend bool operator==(const DxTradeSuggest&, const DxTradeSuggest&) = default;
};

struct MultiAssetRoot {
    std::vector<DxTradeSuggest> suggests;
};

// The reply of the symbol search, read straight from its text with read_suggest_response.
struct MultiAssetSuggestResponse {
    MultiAssetRoot root;
};

// Each reader takes a record in its object or array form; the first failure fails the whole record.
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, DxTradeAccount& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, AccountsBody& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode,
                                 AccountMetricsBody& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, UserSettingsBody& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, DefaultRoutesBody& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode,
                                 ShortLocateDestinationsBody& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode,
                                 ShortLocateOrderWire& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode,
                                 ShortLocateUpdateBody& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, DxTradeSuggest& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, MultiAssetRoot& out);
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode,
                                 MultiAssetSuggestResponse& out);

// Reads the search reply from its whole text: a known key repeated in one object is refused.
json::JsonResult<MultiAssetSuggestResponse> read_suggest_response(std::string_view text);

}  // namespace velmora::dxtrade::types
