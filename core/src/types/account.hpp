// An account of the login, and the figures of an account.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace velmora {

// Built by the adapters field by field; written only.
struct Account {
    std::string id;
    std::optional<std::string> account_code;
    std::optional<bool>
        paper_money;  // true for a simulated account: the live-account guards test it
    std::optional<std::string> cash_type;
    std::optional<std::vector<std::string>> trade_asset_types;
    std::optional<std::string> currency;

    friend bool operator==(const Account&, const Account&) = default;
};

struct AccountMetrics {
    std::optional<double> available_funds;
    std::optional<double> open_pl;
    std::optional<double> equity;
    std::optional<double> initial_margin;
    std::optional<double> maintenance_margin;
    std::optional<double> net_liquidation;
    std::optional<double> cash_without_loan;
    std::optional<double> stock_buying_power;
    std::optional<double> settled_funds;
    std::optional<double> day_closed_pl;
    std::optional<double> day_net_pl;
    std::optional<double> day_open_pl;

    friend bool operator==(const AccountMetrics&, const AccountMetrics&) = default;
};

void write_json(json::Writer& w, const Account& account);
void append_debug(std::string& out, const Account& account);

json::JsonResult<void> read_json(const json::Value& v, json::ReadMode mode, AccountMetrics& out);
void write_json(json::Writer& w, const AccountMetrics& metrics);
void append_debug(std::string& out, const AccountMetrics& metrics);

}  // namespace velmora
