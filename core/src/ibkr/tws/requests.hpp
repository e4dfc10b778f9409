// The outgoing TWS API messages this client sends, each as its framed bytes at server version
// 176. Pure: the client sends what these build, the tests compare them with hand-written bytes.
// Builders that take outside text fail when it is not printable ASCII.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"
#include "ibkr/tws/records.hpp"

namespace velmora::ibkr::tws::requests {

// Outgoing message ids (client to TWS); the incoming ids mean other things.
enum OutId : int {
    kPlaceOrder = 3,
    kCancelOrder = 4,
    kReqOpenOrders = 5,
    kReqIds = 8,
    kReqContractData = 9,
    kReqAllOpenOrders = 16,
    kReqManagedAccts = 17,
    kReqCurrentTime = 49,
    kReqPositions = 61,
    kReqAccountSummary = 62,
    kCancelAccountSummary = 63,
    kCancelPositions = 64,
    kStartApi = 71,
    kReqMatchingSymbols = 81,
    kReqPnl = 92,
    kCancelPnl = 93,
};

// "API\0", then the length-prefixed version offer "v176" (the one message whose body is not
// NUL-terminated).
std::string banner();
std::string start_api(std::int32_t client_id);

Result<std::string> req_account_summary(std::int32_t req_id, std::string_view group,
                                        std::string_view tags);
std::string cancel_account_summary(std::int32_t req_id);
std::string req_positions();
std::string cancel_positions();
std::string req_all_open_orders();
std::string req_current_time();
// Every one of the 115 fields of a plain STK order; fails for an order type other than MKT or
// LMT, a LMT without a price, a quantity or price that is not finite, or non-ASCII text.
Result<std::string> place_order(std::int32_t order_id, const Contract& contract,
                                const Order& order);
Result<std::string> cancel_order(std::int32_t order_id, std::string_view manual_order_cancel_time);
Result<std::string> req_pnl(std::int32_t req_id, std::string_view account,
                            std::string_view model_code);
std::string cancel_pnl(std::int32_t req_id);
Result<std::string> req_matching_symbols(std::int32_t req_id, std::string_view pattern);
Result<std::string> req_contract_data(std::int32_t req_id, const Contract& contract);

}  // namespace velmora::ibkr::tws::requests
