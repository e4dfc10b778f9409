/*
 * Turns each request into the bytes to send. Builders start with `message`, which writes the id,
 * append their fields in wire order and let `finish` yield the bytes or an error; `banner` frames
 * its body directly instead. The receiver knows a field by its position, so one left out or added
 * shifts the fields after it. Builders given text return a Result, while those with only numbers
 * unwrap it through `built`. No state is kept between calls.
 */
#include "ibkr/tws/requests.hpp"

#include <fmt/format.h>

#include "ibkr/tws/wire.hpp"

namespace velmora::ibkr::tws::requests {

namespace {

// For builders whose fields are all numbers and fixed texts: they cannot fail.
std::string built(Result<std::string> message) {
    // A builder that gains a text or floating-point field must return the Result itself, because
    // from here an error has no way back to the caller as a value.
    return std::move(message).value();
}

// Writes only the id. Some requests have a version number next and others do not, so each builder
// adds that itself.
wire::MessageWriter message(OutId id) {
    wire::MessageWriter writer;
    writer.integer(id);
    return writer;
}

// Seven fields shared by place_order and req_contract_data, which both go on with exchange,
// primaryExchange and currency and then differ. A change here moves the fields of both messages.
void write_contract_head(wire::MessageWriter& out, const Contract& contract) {
    out.integer(contract.con_id)
        .text(contract.symbol, "symbol")
        .text(contract.sec_type, "secType")
        .empty()     // lastTradeDateOrContractMonth
        .integer(0)  // strike
        .empty()     // right
        .empty();    // multiplier
}

// Checks only the order type and how it fits with the price. Quantity, price and text values are
// left to the writer, whose refusal comes out of `finish`.
Result<void> check_order(const Order& order) {
    if (order.order_type != "MKT" && order.order_type != "LMT") {
        // An order type that is not wire text is shown as `?`, so its raw bytes stay out of the
        // error message.
        return std::unexpected(Error::io(
            IoError{fmt::format("cannot encode the request: order type `{}` is not MKT or LMT",
                                wire::is_wire_text(order.order_type) ? order.order_type : "?")}));
    }
    // Only presence is tested: a limit price of 0 passes. A MKT order with a price passes too, and
    // place_order drops that price.
    if (order.order_type == "LMT" && !order.limit_price) {
        return std::unexpected(
            Error::io(IoError{"cannot encode the request: a LMT order needs a limit price"}));
    }
    return {};
}

}  // namespace

std::string banner() {
    // The zero byte is pushed separately because a string built from a plain literal would stop
    // before it. These four bytes stay outside the frame; only the version text gets a length
    // prefix.
    std::string bytes("API", 3);
    bytes.push_back('\0');
    // One version offered, so the one-version form: "v176", not the range "v176..176".
    bytes += wire::frame(fmt::format("v{}", wire::kServerVersion));
    return bytes;
}

std::string start_api(std::int32_t client_id) {
    auto out = message(kStartApi);
    out.integer(2).integer(client_id).empty();  // version, clientId, optionalCapabilities
    return built(std::move(out).finish());
}

Result<std::string> req_account_summary(std::int32_t req_id, std::string_view group,
                                        std::string_view tags) {
    auto out = message(kReqAccountSummary);
    // As in start_api, the number after the id is the message version. The rows and the end
    // message of the answer carry `req_id`, which ties them to this request.
    out.integer(1).integer(req_id).text(group, "group").text(tags, "tags");
    return std::move(out).finish();
}

std::string cancel_account_summary(std::int32_t req_id) {
    auto out = message(kCancelAccountSummary);
    // `req_id` must be the one the summary was requested with; nothing else in the message says
    // which request ends.
    out.integer(1).integer(req_id);
    return built(std::move(out).finish());
}

std::string req_positions() {
    auto out = message(kReqPositions);
    // No request id goes out, and the position rows carry none either, so an answer cannot be
    // matched to one particular call.
    out.integer(1);
    return built(std::move(out).finish());
}

std::string req_current_time() {
    auto out = message(kReqCurrentTime);
    out.integer(1);
    return built(std::move(out).finish());
}

std::string cancel_positions() {
    auto out = message(kCancelPositions);
    out.integer(1);
    return built(std::move(out).finish());
}

std::string req_all_open_orders() {
    auto out = message(kReqAllOpenOrders);
    out.integer(1);
    return built(std::move(out).finish());
}

// The fields in wire order; runs of defaults are grouped with the field numbers they cover.
Result<std::string> place_order(std::int32_t order_id, const Contract& contract,
                                const Order& order) {
    // Runs before anything is written, so the code below can take the type to be MKT or LMT, and a
    // LMT order to have a price.
    if (auto valid = check_order(order); !valid) {
        return std::unexpected(valid.error());
    }
    // A MKT order may still hold a limit price; this flag makes field #20 go out as unset for it.
    const bool limit = order.order_type == "LMT";
    auto out = message(kPlaceOrder);     // #1, no version field at 176
    out.integer(order_id);               // #2
    write_contract_head(out, contract);  // #3-#9
    out.text(contract.exchange, "exchange")
        .text(contract.primary_exchange, "primaryExchange")
        .text(contract.currency, "currency");
    // Loop bounds are field numbers with both ends included, so 13 to 16 writes four fields. With
    // one fewer, the action below would be read as secId.
    for (int i = 13; i <= 16; ++i) {  // localSymbol, tradingClass, secIdType, secId
        out.empty();
    }
    out.text(order.action, "action")                                            // #17
        .number(order.total_quantity, "totalQuantity")                          // #18
        .text(order.order_type, "orderType")                                    // #19
        .optional_number(limit ? order.limit_price : std::nullopt, "lmtPrice")  // #20
        .empty()                                                                // #21 auxPrice
        .text(order.tif, "tif")                                                 // #22
        .empty()                                                                // #23 ocaGroup
        .text(order.account, "account")                                         // #24
        .empty()                                                                // #25 openClose
        .integer(0)                   // #26 origin: customer
        .empty()                      // #27 orderRef
        .boolean(true);               // #28 transmit
    // Seven zeros rather than empty fields: these are plain numbers and flags, whose default is
    // written out.
    for (int i = 29; i <= 35; ++i) {  // parentId .. hidden
        out.integer(0);
    }
    out.empty();                      // #36 sharesAllocation
    out.integer(0);                   // #37 discretionaryAmt
    for (int i = 38; i <= 44; ++i) {  // goodAfterTime .. modelCode
        out.empty();
    }
    out.integer(0)                    // #45 shortSaleSlot
        .empty()                      // #46 designatedLocation
        .integer(-1)                  // #47 exemptCode
        .integer(0)                   // #48 ocaType
        .empty()                      // #49 rule80A
        .empty()                      // #50 settlingFirm
        .integer(0)                   // #51 allOrNone
        .empty()                      // #52 minQty
        .empty()                      // #53 percentOffset
        .integer(0)                   // #54 eTradeOnly
        .integer(0)                   // #55 firmQuoteOnly
        .empty()                      // #56 nbboPriceCap
        .integer(0);                  // #57 auctionStrategy
    for (int i = 58; i <= 62; ++i) {  // startingPrice .. stockRangeUpper
        out.empty();
    }
    out.integer(0);                   // #63 overridePercentageConstraints
    for (int i = 64; i <= 67; ++i) {  // volatility .. deltaNeutralAuxPrice
        out.empty();
    }
    out.integer(0);                   // #68 continuousUpdate
    for (int i = 69; i <= 78; ++i) {  // referencePriceType .. hedgeType
        out.empty();
    }
    out.integer(0)   // #79 optOutSmartRouting
        .empty()     // #80 clearingAccount
        .empty()     // #81 clearingIntent
        .integer(0)  // #82 notHeld
        .integer(0)  // #83 no delta-neutral contract
        .empty()     // #84 algoStrategy
        .empty()     // #85 algoId
        .integer(0)  // #86 whatIf
        .empty()     // #87 orderMiscOptions
        .integer(0)  // #88 solicited
        .integer(0)  // #89 randomizeSize
        .integer(0)  // #90 randomizePrice
        .integer(0)  // #91 conditions count
        .empty();    // #92 adjustedOrderType
    // #93-#97 triggerPrice .. adjustedTrailingAmount: these plain fields carry "unset" as the
    // max double written out.
    for (int i = 93; i <= 97; ++i) {
        // An empty field would not do here: a plain number reads empty as 0, which is a real price
        // and not "unset".
        out.raw(wire::kUnsetDoubleText);
    }
    out.integer(0);                    // #98 adjustableTrailingUnit
    for (int i = 99; i <= 106; ++i) {  // extOperator .. mifid2ExecutionAlgo
        out.empty();
    }
    out.integer(0).integer(0).integer(0);  // #107-#109
    for (int i = 110; i <= 112; ++i) {     // usePriceMgmtAlgo, duration, postToAts
        out.empty();
    }
    out.integer(0)  // #113 autoCancelParent
        .empty()    // #114 advancedErrorOverride
        .empty();   // #115 manualOrderTime
    // The writer's calls above report nothing themselves; a refused text or a quantity or price
    // that is not finite surfaces here, and the caller then gets no bytes at all.
    return std::move(out).finish();
}

Result<std::string> cancel_order(std::int32_t order_id, std::string_view manual_order_cancel_time) {
    auto out = message(kCancelOrder);
    // `order_id` is the id the order was placed under, not a request id. The time is outside text,
    // hence the Result although the rest is numbers.
    out.integer(1).integer(order_id).text(manual_order_cancel_time, "manualOrderCancelTime");
    return std::move(out).finish();
}

Result<std::string> req_pnl(std::int32_t req_id, std::string_view account,
                            std::string_view model_code) {
    auto out = message(kReqPnl);
    // This message has no version field: `req_id` follows the message id directly, and cancel_pnl
    // does the same. Adding a version 1 would make it read as the request id.
    out.integer(req_id).text(account, "account").text(model_code, "modelCode");
    return std::move(out).finish();
}

std::string cancel_pnl(std::int32_t req_id) {
    auto out = message(kCancelPnl);
    out.integer(req_id);
    return built(std::move(out).finish());
}

Result<std::string> req_matching_symbols(std::int32_t req_id, std::string_view pattern) {
    auto out = message(kReqMatchingSymbols);
    // No version field here either. The pattern goes out as given, so one with characters outside
    // printable ASCII fails in `finish`.
    out.integer(req_id).text(pattern, "pattern");
    return std::move(out).finish();
}

Result<std::string> req_contract_data(std::int32_t req_id, const Contract& contract) {
    auto out = message(kReqContractData);
    out.integer(8).integer(req_id);  // version 8
    write_contract_head(out, contract);
    // The same three fields follow the contract head as in place_order, but from here on the
    // layouts part: includeExpired sits between tradingClass and secIdType, so the order's
    // four-field loop cannot be reused.
    out.text(contract.exchange, "exchange")
        .text(contract.primary_exchange, "primaryExchange")
        .text(contract.currency, "currency")
        .empty()     // localSymbol
        .empty()     // tradingClass
        .integer(0)  // includeExpired
        .empty()     // secIdType
        .empty()     // secId
        .empty();    // issuerId
    return std::move(out).finish();
}

}  // namespace velmora::ibkr::tws::requests
