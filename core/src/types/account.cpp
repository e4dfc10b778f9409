/*
 * Maps accounts and their figures to JSON and to the debug form, and reads the figures back from
 * JSON. JSON uses camelCase keys and the debug form uses the member names, so each field is listed
 * by hand in each function that handles it. A new field has to be added to each of those lists.
 */
#include "types/account.hpp"

#include "types/debug_form.hpp"

namespace velmora {

using json::write_field;

// Keys come out in the order of these calls, between one begin_object and its matching end_object.
// There is no reading counterpart for Account here.
void write_json(json::Writer& w, const Account& account) {
    w.begin_object();
    write_field(w, "id", account.id);
    write_field(w, "accountCode", account.account_code);
    write_field(w, "paperMoney", account.paper_money);
    write_field(w, "cashType", account.cash_type);
    write_field(w, "tradeAssetTypes", account.trade_asset_types);
    write_field(w, "currency", account.currency);
    w.end_object();
}

// The DebugStruct is a temporary that lives until the semicolon, and its destructor adds the
// closing " }". Keeping the chain a single expression ensures the brace is in `out` before the
// function returns.
void append_debug(std::string& out, const Account& account) {
    types::DebugStruct(out, "Account")
        .field("id", account.id)
        .field("account_code", account.account_code)
        .field("paper_money", account.paper_money)
        .field("cash_type", account.cash_type)
        .field("trade_asset_types", account.trade_asset_types)
        .field("currency", account.currency);
}

// Each figure is optional, so a broker that sends only some of them can still be read. The chained
// calls fill `out` and hand back the reader; the outcome of the whole read comes from finish(), so
// its result has to be returned.
json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, AccountMetrics& out) {
    // The 12 matches the number of optional() calls below; adding or removing a figure changes
    // both.
    json::RecordReader r(v, mode, "struct AccountMetrics", 12);
    r.optional("availableFunds", out.available_funds)
        .optional("openPl", out.open_pl)
        .optional("equity", out.equity)
        .optional("initialMargin", out.initial_margin)
        .optional("maintenanceMargin", out.maintenance_margin)
        .optional("netLiquidation", out.net_liquidation)
        .optional("cashWithoutLoan", out.cash_without_loan)
        .optional("stockBuyingPower", out.stock_buying_power)
        .optional("settledFunds", out.settled_funds)
        .optional("dayClosedPl", out.day_closed_pl)
        .optional("dayNetPl", out.day_net_pl)
        .optional("dayOpenPl", out.day_open_pl);
    return r.finish();
}

// Uses the same keys, in the same order, as read_json above, so what is written here can be read
// back into the same members.
void write_json(json::Writer& w, const AccountMetrics& m) {
    w.begin_object();
    write_field(w, "availableFunds", m.available_funds);
    write_field(w, "openPl", m.open_pl);
    write_field(w, "equity", m.equity);
    write_field(w, "initialMargin", m.initial_margin);
    write_field(w, "maintenanceMargin", m.maintenance_margin);
    write_field(w, "netLiquidation", m.net_liquidation);
    write_field(w, "cashWithoutLoan", m.cash_without_loan);
    write_field(w, "stockBuyingPower", m.stock_buying_power);
    write_field(w, "settledFunds", m.settled_funds);
    write_field(w, "dayClosedPl", m.day_closed_pl);
    write_field(w, "dayNetPl", m.day_net_pl);
    write_field(w, "dayOpenPl", m.day_open_pl);
    w.end_object();
}

// An absent figure is printed as None rather than left out, so a diagnostic line shows which
// figures the broker did not supply.
void append_debug(std::string& out, const AccountMetrics& m) {
    types::DebugStruct(out, "AccountMetrics")
        .field("available_funds", m.available_funds)
        .field("open_pl", m.open_pl)
        .field("equity", m.equity)
        .field("initial_margin", m.initial_margin)
        .field("maintenance_margin", m.maintenance_margin)
        .field("net_liquidation", m.net_liquidation)
        .field("cash_without_loan", m.cash_without_loan)
        .field("stock_buying_power", m.stock_buying_power)
        .field("settled_funds", m.settled_funds)
        .field("day_closed_pl", m.day_closed_pl)
        .field("day_net_pl", m.day_net_pl)
        .field("day_open_pl", m.day_open_pl);
}

}  // namespace velmora
