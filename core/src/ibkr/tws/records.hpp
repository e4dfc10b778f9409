// The records our TWS API client hands out and takes in: the decoded incoming messages of server
// version 176 (open order, order status, position, account-summary row, P&L, contract details,
// symbol samples, notices, executions...) and the outgoing contract and order of a stock order.
// Plain values: copy them freely between threads. Unset numbers (the gateway's "max" values and
// the empty fields of unset-aware fields) are std::nullopt; plain numeric fields read an empty
// field as 0, as the gateway's own software does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace velmora::ibkr::tws {

// The contract part of incoming messages. Fields a message does not carry stay empty: OPEN_ORDER
// has no primary exchange, POSITION_DATA no primary exchange either (its exchange is the listing).
struct ContractFields {
    std::int32_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string last_trade_date_or_contract_month;
    double strike = 0;
    std::string right;  // "?" when not applicable
    std::string multiplier;
    std::string exchange;
    std::string primary_exchange;
    std::string currency;
    std::string local_symbol;
    std::string trading_class;
};

// ERR_MSG: an error or an informational message. `id` is -1 for connection-level notices,
// otherwise the request id or the order id it concerns.
struct Notice {
    std::int32_t id = -1;
    std::int32_t code = 0;
    std::string message;                     // \uXXXX escapes already turned into UTF-8
    std::string advanced_order_reject_json;  // usually empty
};

// OPEN_ORDER: the state of one order as the gateway knows it.
struct OpenOrder {
    std::int32_t order_id = 0;
    ContractFields contract;
    std::string action;  // BUY, SELL, SSHORT, SLONG
    std::optional<double> total_quantity;
    std::string order_type;             // MKT, LMT, STP, "STP LMT", TRAIL ...
    std::optional<double> limit_price;  // market orders usually show 0
    std::optional<double> aux_price;
    std::string tif;  // DAY, GTC, IOC, GTD, OPG, FOK, DTC, AUC
    std::string oca_group;
    std::string account;
    std::string open_close;
    std::int32_t origin = 0;
    std::string order_ref;
    std::int32_t client_id = 0;
    std::int64_t perm_id = 0;
    bool outside_rth = false;
    bool hidden = false;
    std::string good_after_time;
    std::string good_till_date;
    std::int32_t parent_id = 0;
    std::string status;  // the order state's status text (Submitted, Filled ...)
    std::optional<double> commission;
    std::optional<double> min_commission;
    std::optional<double> max_commission;
    std::string commission_currency;
    std::string warning_text;
};

// ORDER_STATUS: a change in an order's progress. Duplicates are normal.
struct OrderStatus {
    std::int32_t order_id = 0;
    std::string status;  // ApiPending, PendingSubmit, PendingCancel, PreSubmitted, Submitted ...
    std::optional<double> filled;
    std::optional<double> remaining;
    double avg_fill_price = 0;
    std::int64_t perm_id = 0;
    std::int32_t parent_id = 0;
    double last_fill_price = 0;
    std::int32_t client_id = 0;
    std::string why_held;
    double mkt_cap_price = 0;
};

// EXECUTION_DATA: one fill. `req_id` is -1 for fills of live orders.
struct Execution {
    std::int32_t req_id = -1;
    std::int32_t order_id = 0;
    ContractFields contract;
    std::string exec_id;
    std::string time;
    std::string account;
    std::string exchange;
    std::string side;  // BOT / SLD
    std::optional<double> shares;
    double price = 0;
    std::int64_t perm_id = 0;
    std::int32_t client_id = 0;
    std::int32_t liquidation = 0;
    std::optional<double> cum_qty;
    double avg_price = 0;
    std::string order_ref;
    std::string ev_rule;
    double ev_multiplier = 0;
    std::string model_code;
    std::int32_t last_liquidity = 0;
};

// COMMISSION_REPORT: joined to its execution by exec_id only.
struct CommissionReport {
    std::string exec_id;
    std::optional<double> commission;
    std::string currency;
    std::optional<double> realized_pnl;  // unset on an opening fill
    std::optional<double> yield;
    std::int32_t yield_redemption_date = 0;
};

// POSITION_DATA: one position of one account. A flat position is reported with position 0.
struct PositionRow {
    std::string account;
    ContractFields contract;
    std::optional<double> position;  // signed; negative = short
    double avg_cost = 0;
};

// ACCOUNT_SUMMARY: one tag of one account; the value is text (usually a number).
struct AccountSummaryRow {
    std::int32_t req_id = 0;
    std::string account;
    std::string tag;
    std::string value;
    std::string currency;  // empty for tags without a currency
};

// PNL: the account's daily, unrealized and realized profit and loss; absent when unset.
struct PnlUpdate {
    std::int32_t req_id = 0;
    std::optional<double> daily_pnl;
    std::optional<double> unrealized_pnl;
    std::optional<double> realized_pnl;
};

// One entry of SYMBOL_SAMPLES.
struct SymbolSample {
    std::int32_t con_id = 0;
    std::string symbol;
    std::string sec_type;
    std::string primary_exchange;
    std::string currency;
    std::vector<std::string> derivative_sec_types;
    std::string description;  // the company name
    std::string issuer_id;
};

// CONTRACT_DATA: the details of one contract matching a contract-details request.
struct ContractDetails {
    ContractFields contract;      // with primary_exchange
    std::string last_trade_time;  // split off last_trade_date_or_contract_month when present
    std::string market_name;
    std::optional<double> min_tick;
    std::string order_types;      // comma-separated
    std::string valid_exchanges;  // comma-separated
    std::int32_t price_magnifier = 0;
    std::int32_t under_con_id = 0;
    std::string long_name;  // \uXXXX escapes already turned into UTF-8
    std::string contract_month;
    std::string industry;
    std::string category;
    std::string subcategory;
    std::string time_zone_id;
    std::string trading_hours;  // "yyyyMMdd:HHmm-yyyyMMdd:HHmm;..." as sent
    std::string liquid_hours;
    std::string ev_rule;
    double ev_multiplier = 0;
    std::vector<std::pair<std::string, std::string>> sec_ids;  // e.g. {"ISIN", "US0378331005"}
    std::int32_t agg_group = 0;
    std::string under_symbol;
    std::string under_sec_type;
    std::string market_rule_ids;
    std::string real_expiration_date;
    std::string stock_type;
    std::optional<double> min_size;
    std::optional<double> size_increment;
    std::optional<double> suggested_size_increment;
};

// The entries of a trading-hours or liquid-hours text, in order, empty entries dropped.
std::vector<std::string> hours_entries(const std::string& hours_text);

// --- The remaining incoming messages -----------------------------------------------------------

struct NextValidId {
    std::int32_t order_id = 0;
};
struct ManagedAccounts {
    std::vector<std::string> accounts;  // the comma-separated list, empty items dropped
};
struct AccountSummaryEnd {
    std::int32_t req_id = 0;
};
struct PositionEnd {};
struct OpenOrderEnd {};
// A text of a message that was longer than its bound and was cut to it: which field it was and
// how many bytes it had.
struct TextCut {
    std::size_t field = 0;
    std::size_t length = 0;
};
struct SymbolSamples {
    std::int32_t req_id = 0;
    std::vector<SymbolSample> samples;
    std::vector<TextCut> cut;
};
struct ContractData {
    std::int32_t req_id = 0;
    ContractDetails details;
};
struct ContractDataEnd {
    std::int32_t req_id = 0;
};
struct CurrentTime {
    std::int64_t epoch_seconds = 0;
};
// A message id this client does not read; the reader skips it by its length.
struct UnknownMessage {
    std::int32_t message_id = 0;
};

using IncomingMessage =
    std::variant<Notice, OpenOrder, OrderStatus, Execution, CommissionReport, PositionRow,
                 PositionEnd, AccountSummaryRow, AccountSummaryEnd, PnlUpdate, SymbolSamples,
                 ContractData, ContractDataEnd, NextValidId, ManagedAccounts, OpenOrderEnd,
                 CurrentTime, UnknownMessage>;

// Not a message of the gateway's: what the client puts on the order-update streams where a
// complete open-orders answer ends (its OPEN_ORDER_END). The answer is the gateway's word on which
// orders are open: every order it listed, by an open order or a status, is named here and came
// on the stream before this; an order it leaves out is open no longer.
struct OpenOrdersListed {
    struct Listed {
        std::int32_t client_id = 0;
        std::int32_t order_id = 0;
        std::int64_t perm_id = 0;
    };
    std::vector<Listed> orders;
};

// What the order-update stream and a cancel's reply stream deliver, in arrival order.
using OrderUpdate =
    std::variant<OpenOrder, OrderStatus, Execution, CommissionReport, Notice, OpenOrdersListed>;

// --- Outgoing --------------------------------------------------------------------------------

// The contract of a request. The defaults make a US stock routed by SMART.
struct Contract {
    std::int32_t con_id = 0;  // 0 = resolve by symbol
    std::string symbol;
    std::string sec_type = "STK";
    std::string exchange = "SMART";
    std::string primary_exchange;  // optional disambiguator, e.g. NASDAQ
    std::string currency = "USD";
};

// A plain market or limit order. Only what a stock order of this system sets; everything else
// goes out with the gateway's defaults.
struct Order {
    std::string action;  // BUY, SELL, SSHORT
    double total_quantity = 0;
    std::string order_type;             // MKT or LMT
    std::optional<double> limit_price;  // required for LMT, ignored for MKT
    std::string tif = "DAY";            // DAY, GTC, IOC ...
    std::string account;                // required when the login has more than one account
};

}  // namespace velmora::ibkr::tws
