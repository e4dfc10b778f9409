/*
 * Turns one framed TWS message body into a typed record, or into an I/O error that names the
 * message and field. decode_message reads the leading id and picks the matching walk; decode_as
 * builds the record in place and runs that walk through a FieldReader. Fields have no names or
 * tags on the wire, so each walk must take or skip them in exactly the order they were sent, and
 * one field too many or too few shifts all that follow. request_id_of reads only as far as the
 * request id, and unescape_unicode serves the texts that carry escapes.
 */
#include "ibkr/tws/decode.hpp"

#include <fmt/format.h>

#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <limits>

#include "ibkr/tws/wire.hpp"

namespace velmora::ibkr::tws {

namespace {

// Incoming message ids (TWS to client); the outgoing ids mean other things.
enum InId : int {
    // The enum is unscoped over int so that the switches below can compare a parsed int with it
    // directly. Each id listed here has a case in decode_message.
    kOrderStatus = 3,
    kErrMsg = 4,
    kOpenOrder = 5,
    kNextValidId = 9,
    kContractData = 10,
    kExecutionData = 11,
    kManagedAccts = 15,
    kCurrentTime = 49,
    kContractDataEnd = 52,
    kOpenOrderEnd = 53,
    kCommissionReport = 59,
    kPositionData = 61,
    kPositionEnd = 62,
    kAccountSummary = 63,
    kAccountSummaryEnd = 64,
    kSymbolSamples = 79,
    kPnl = 94,
};

// Compared as text in decimal(), before any parsing: as numbers both would pass for ordinary, very
// large quantities.
constexpr std::string_view kIntMaxText = "2147483647";
constexpr std::string_view kLongMaxText = "9223372036854775807";

// Reads the fields of one message in order. The first failure sticks: later reads answer
// defaults, and the caller checks failed() once at the end, which keeps the walk straight-line.
class FieldReader {
  public:
    // Takes the cursor with the message id already read, so field numbers in errors go on from
    // there. The id is kept only to be named in those errors.
    FieldReader(wire::FieldCursor cursor, int message_id)
        : cursor_(cursor), message_id_(message_id) {}

    // Must be checked before error(), which reads the stored failure without testing that there is
    // one.
    bool failed() const { return failure_.has_value(); }
    Error error() const { return Error::io(IoError{*failure_}); }

    // The single point through which fields are taken. After a failure it no longer moves the
    // cursor and answers an empty view, which the typed readers turn into 0, unset or an empty
    // text.
    std::string_view field() {
        if (failure_) {
            return {};
        }
        auto next = cursor_.next();
        if (!next) {
            // The missing field was never taken, so its number is one past the count of those that
            // were.
            fail_at(cursor_.taken() + 1, "missing (too few fields)", {});
            return {};
        }
        return *next;
    }

    // Stops at the first failure, so a huge count from the wire ends as soon as the fields run out
    // instead of looping on. Skipped fields must still exist: a message that ends too early fails
    // here too.
    void skip(std::size_t count = 1) {
        for (std::size_t i = 0; i < count && !failure_; ++i) {
            field();
        }
    }

    // Copies the bytes, so the record owns its text and does not depend on the message body.
    std::string text() { return std::string(field()); }
    // A text of at most `limit` bytes: a longer one is cut at the last character boundary within
    // the bound, and the cut noted in `cuts`.
    std::string bounded_text(std::size_t limit, std::vector<TextCut>& cuts) {
        const std::string_view f = field();
        if (f.size() <= limit) {
            return std::string(f);
        }
        // The text is longer than the limit, so f[kept] is a valid byte. With limit 5 and four
        // letters followed by the two bytes C3 A9, f[5] is A9, a continuation byte, so kept drops
        // to 4 and the half character goes with it.
        std::size_t kept = limit;
        while (kept > 0 && (static_cast<unsigned char>(f[kept]) & 0xC0) == 0x80) {
            --kept;  // f[kept] continues a character that began inside the bound
        }
        // Records the number of the field and its full size in bytes before the cut.
        cuts.push_back(TextCut{cursor_.taken(), f.size()});
        return std::string(f.substr(0, kept));
    }
    std::string unescaped_text() { return unescape_unicode(field()); }

    // Plain int: empty reads as 0.
    std::int32_t int32() {
        // The empty test must come first, because parse_integer treats a field without digits as a
        // failure.
        const std::string_view f = field();
        return f.empty() ? 0 : parse_integer<std::int32_t>(f);
    }
    std::int64_t int64() {
        const std::string_view f = field();
        return f.empty() ? 0 : parse_integer<std::int64_t>(f);
    }
    // A count of repeated groups; never negative, never above `limit`: a count is outside
    // input and each group becomes a record kept in memory.
    std::int32_t count(std::int32_t limit = std::numeric_limits<std::int32_t>::max()) {
        // An unreadable count has already failed and comes back as 0, so neither check below
        // replaces the first error. Any failure yields 0, which keeps the callers' loops and
        // reserves from running on a bad number.
        const std::int32_t n = int32();
        if (n < 0 && !failure_) {
            fail_here("a negative count", {});
        }
        if (n > limit && !failure_) {
            fail_here(fmt::format("a count over the limit of {}:", limit), fmt::format("{}", n));
        }
        return failure_ ? 0 : n;
    }
    // Only a positive number is true: "1" is true, while "0", "-1" and an empty field are false.
    // Text that is not a number fails the message.
    bool boolean() { return int32() > 0; }

    // Plain double: empty reads as 0, the max value (or beyond) as unset.
    std::optional<double> plain_double() {
        const std::string_view f = field();
        return f.empty() ? std::optional<double>(0.0) : parse_double(f);
    }
    // For fields where the record has no room for "unset": both an empty field and the unset value
    // become 0.
    double plain_double_or_zero() { return plain_double().value_or(0.0); }
    // Unset-aware double: empty is unset too.
    std::optional<double> max_double() {
        // Differs from plain_double only for the empty field. A sent "0" stays a real 0, so a
        // price of zero and no price can be told apart.
        const std::string_view f = field();
        return f.empty() ? std::nullopt : parse_double(f);
    }
    // Quantities: empty and each of the max spellings are the unset decimal.
    std::optional<double> decimal() {
        const std::string_view f = field();
        if (f.empty() || f == kIntMaxText || f == kLongMaxText) {
            return std::nullopt;
        }
        return parse_double(f);
    }

    // Fails on the field read last.
    void fail_here(std::string_view what, std::string_view text) {
        fail_at(cursor_.taken(), what, text);
    }

  private:
    void fail_at(std::size_t field_number, std::string_view what, std::string_view text) {
        // Keeps the first failure, since later ones would only be its consequences. A bad integer
        // reads, for example, "TWS message 4: field 3 is not an integer: `abc`".
        if (!failure_) {
            failure_ = fmt::format("TWS message {}: field {} is {}{}{}", message_id_, field_number,
                                   what, text.empty() ? "" : " ", text);
        }
    }

    template <class Int>
    Int parse_integer(std::string_view f) {
        Int value = 0;
        const char* first = f.data();
        // std::from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over
        // by hand.
        if (!f.empty() && f.front() == '+') {
            ++first;
        }
        const auto result = std::from_chars(first, f.data() + f.size(), value);
        // The number must fit the type and use up the whole field: "12a" stops early and fails,
        // and "2147483648" fails as a 32-bit value. The 0 returned is only a filler, as the
        // failure condemns the whole message.
        if (result.ec != std::errc() || result.ptr != f.data() + f.size()) {
            fail_here("not an integer:", quoted(f));
            return 0;
        }
        return value;
    }

    std::optional<double> parse_double(std::string_view f) {
        // Catches the exact unset spelling without parsing it; other spellings of the maximum are
        // caught by the checks further down.
        if (f == wire::kUnsetDoubleText) {
            return std::nullopt;
        }
        const char* first = f.data();
        const char* last = f.data() + f.size();
        if (first != last && *first == '+') {
            ++first;
        }
        double value = 0;
        const auto result = std::from_chars(first, last, value);
        // Trailing text is refused even when the number is out of range, since from_chars still
        // reports where the number ended. Out of range alone is let through to be sorted out
        // below.
        if (result.ptr != last ||
            (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
            fail_here("not a number:", quoted(f));
            return std::nullopt;
        }
        // from_chars leaves the value untouched here and does not say which way the range was
        // left, so the text has to tell. "1e-400" has a minus after the exponent letter and gives
        // 0, "1e400" gives unset, and "-1e400" fails the message.
        if (result.ec == std::errc::result_out_of_range) {
            // Too small reads as 0; too large is the gateway's rounded spelling of "unset".
            const std::string_view digits(first, static_cast<std::size_t>(last - first));
            const std::size_t e = digits.find_first_of("eE");
            const bool tiny =
                e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
            if (tiny) {
                return 0.0;
            }
            if (digits.starts_with('-')) {
                fail_here("out of range:", quoted(f));
            }
            return std::nullopt;
        }
        // A spelling that still fits a double but lands on the maximum, such as
        // "1.7976931348623157E308", also means unset.
        if (value >= DBL_MAX) {
            return std::nullopt;
        }
        return value;
    }

    static std::string quoted(std::string_view f) {
        // Outside bytes end up in a log line: keep them short and printable.
        std::string shown;
        // At most 40 bytes are shown, and each byte outside printable ASCII becomes one question
        // mark, so a two-byte character shows as two.
        for (const char c : f.substr(0, 40)) {
            const auto byte = static_cast<unsigned char>(c);
            shown += (byte >= 0x20 && byte < 0x7F) ? c : '?';
        }
        return "`" + shown + "`";
    }

    wire::FieldCursor cursor_;
    int message_id_;
    std::optional<std::string> failure_;
};

// Decodes straight into the alternative of the returned variant: the records are large, and
// moving them costs as much as reading their fields.
template <class T, class Read>
Result<IncomingMessage> decode_as(FieldReader& in, Read read) {
    // The record starts out default-constructed inside the result, and the walk fills it through a
    // reference.
    Result<IncomingMessage> result(std::in_place, std::in_place_type<T>);
    read(in, std::get<T>(*result));
    // The one check that makes the sticky failure work: a half-filled record is replaced by the
    // error and never reaches the caller. Fields left over after the walk are not looked at.
    if (in.failed()) {
        result = std::unexpected(in.error());
    }
    return result;
}

void read_notice(FieldReader& in, Notice& notice) {
    in.skip();  // version
    notice.id = in.int32();
    notice.code = in.int32();
    notice.message = in.unescaped_text();
    notice.advanced_order_reject_json = in.unescaped_text();
}

// The contract part of OPEN_ORDER, POSITION_DATA and EXECUTION_DATA: the same run of fields in
// each (no primary exchange there).
void read_listed_contract(FieldReader& in, ContractFields& contract) {
    // CONTRACT_DATA sends its contract fields in another order and has its own walk, so a change
    // here must hold for all three messages that share this run.
    contract.con_id = in.int32();
    contract.symbol = in.text();
    contract.sec_type = in.text();
    contract.last_trade_date_or_contract_month = in.text();
    contract.strike = in.plain_double_or_zero();
    contract.right = in.text();
    contract.multiplier = in.text();
    contract.exchange = in.text();
    contract.currency = in.text();
    contract.local_symbol = in.text();
    contract.trading_class = in.text();
}

void skip_order_conditions(FieldReader& in) {
    // Conditions differ in length and carry no size, so the type decides how far to move. A price
    // condition takes seven fields in all: its type and the six skipped for it.
    const std::int32_t conditions = in.count();
    for (std::int32_t i = 0; i < conditions && !in.failed(); ++i) {
        const std::int32_t type = in.int32();
        switch (type) {
            case 1:  // price: conjunction, isMore, value, conId, exchange, triggerMethod
                in.skip(6);
                break;
            case 3:  // time
            case 4:  // margin: conjunction, isMore, value
                in.skip(3);
                break;
            case 5:  // execution: conjunction, secType, exchange, symbol
                in.skip(4);
                break;
            case 6:  // volume
            case 7:  // percent change: conjunction, isMore, value, conId, exchange
                in.skip(5);
                break;
            default:
                // The length of an unknown type cannot be known, so every later field would be
                // misread; failing is the only way on. A type that could not be read arrives here
                // as 0, but its own earlier failure is the one kept.
                in.fail_here("an unknown order condition type", std::to_string(type));
        }
    }
    // These two fields are sent only when there is at least one condition.
    if (conditions > 0) {
        in.skip(2);  // conditionsIgnoreRth, conditionsCancelOrder
    }
}

// The field walk of OPEN_ORDER at 176. Its conditional groups follow their rules (a
// deltaNeutralOrderType of "None" is non-empty, so that block is present for plain orders);
// a fixed count would misread every later field.
void read_open_order(FieldReader& in, OpenOrder& order) {
    order.order_id = in.int32();
    read_listed_contract(in, order.contract);
    order.action = in.text();
    order.total_quantity = in.decimal();
    order.order_type = in.text();
    order.limit_price = in.max_double();
    order.aux_price = in.max_double();
    order.tif = in.text();
    order.oca_group = in.text();
    order.account = in.text();
    order.open_close = in.text();
    order.origin = in.int32();
    order.order_ref = in.text();
    order.client_id = in.int32();
    order.perm_id = in.int64();
    order.outside_rth = in.boolean();
    order.hidden = in.boolean();
    in.skip();  // discretionaryAmt
    order.good_after_time = in.text();
    in.skip(6);  // sharesAllocation, faGroup, faMethod, faPercentage, faProfile, modelCode
    order.good_till_date = in.text();
    // rule80A .. stockRangeUpper, displaySize, blockOrder, sweepToFill, allOrNone, minQty,
    // ocaType, eTradeOnly, firmQuoteOnly, nbboPriceCap
    in.skip(21);
    order.parent_id = in.int32();
    in.skip(3);  // triggerMethod, volatility, volatilityType
    // The field has to be taken either way, and only whether it is empty matters. The auxiliary
    // price after it is always present; the eight fields after that are not.
    const bool delta_neutral = !in.field().empty();
    in.skip();  // deltaNeutralAuxPrice
    if (delta_neutral) {
        in.skip(8);
    }
    in.skip(7);                                         // continuousUpdate .. comboLegsDescrip
    // The count is itself a field, read before the skip starts. Three legs mean 3 * 8 = 24 fields
    // to pass, and a count of 0 skips nothing. No limit is needed, because nothing is stored for a
    // leg and skip ends with the message.
    in.skip(static_cast<std::size_t>(in.count()) * 8);  // combo legs
    in.skip(static_cast<std::size_t>(in.count()));      // order combo legs
    in.skip(static_cast<std::size_t>(in.count()) * 2);  // smart combo routing params
    in.skip(2);                                         // scale level sizes
    const auto scale_increment = in.max_double();
    // An increment that is unset, zero or negative means that the seven further scale fields were
    // not sent.
    if (scale_increment && *scale_increment > 0) {
        in.skip(7);
    }
    if (!in.field().empty()) {  // hedgeType
        in.skip();              // hedgeParam
    }
    in.skip(4);  // optOutSmartRouting, clearingAccount, clearingIntent, notHeld
    // The flag is always there; the three contract fields follow only when it is set.
    if (in.boolean()) {
        in.skip(3);  // delta-neutral contract: conId, delta, price
    }
    // Without a strategy name even the parameter count is absent, so it must not be read outside
    // this branch. Each parameter is a pair of fields, hence the factor of 2.
    if (!in.field().empty()) {  // algoStrategy
        in.skip(static_cast<std::size_t>(in.count()) * 2);
    }
    in.skip(2);  // solicited, whatIf
    order.status = in.text();
    in.skip(9);  // the what-if margin fields
    order.commission = in.max_double();
    order.min_commission = in.max_double();
    order.max_commission = in.max_double();
    order.commission_currency = in.text();
    order.warning_text = in.text();
    in.skip(2);  // randomizeSize, randomizePrice
    // The order type read near the start of the walk decides here whether five extra fields are
    // present.
    if (order.order_type == "PEG BENCH") {
        in.skip(5);
    }
    skip_order_conditions(in);
    // adjustedOrderType .. autoCancelParent (19 fields), then the five fields of 170.
    in.skip(24);
}

void read_order_status(FieldReader& in, OrderStatus& status) {
    status.order_id = in.int32();
    status.status = in.text();
    status.filled = in.decimal();
    status.remaining = in.decimal();
    status.avg_fill_price = in.plain_double_or_zero();
    status.perm_id = in.int64();
    status.parent_id = in.int32();
    status.last_fill_price = in.plain_double_or_zero();
    status.client_id = in.int32();
    status.why_held = in.text();
    status.mkt_cap_price = in.plain_double_or_zero();
}

void read_position(FieldReader& in, PositionRow& row) {
    in.skip();  // version 3: avgCost present
    row.account = in.text();
    read_listed_contract(in, row.contract);
    row.position = in.decimal();
    row.avg_cost = in.plain_double_or_zero();
}

void read_execution(FieldReader& in, Execution& exec) {
    // Unlike the reports that begin with a version, this message has its request id directly after
    // the message id, so nothing is skipped first.
    exec.req_id = in.int32();
    exec.order_id = in.int32();
    read_listed_contract(in, exec.contract);
    exec.exec_id = in.text();
    exec.time = in.text();
    exec.account = in.text();
    // This is the exchange of the execution; the contract's own exchange was read with the
    // contract fields above.
    exec.exchange = in.text();
    exec.side = in.text();
    exec.shares = in.decimal();
    exec.price = in.plain_double_or_zero();
    exec.perm_id = in.int64();
    exec.client_id = in.int32();
    exec.liquidation = in.int32();
    exec.cum_qty = in.decimal();
    exec.avg_price = in.plain_double_or_zero();
    exec.order_ref = in.text();
    exec.ev_rule = in.text();
    exec.ev_multiplier = in.plain_double_or_zero();
    exec.model_code = in.text();
    exec.last_liquidity = in.int32();
}

void read_commission_report(FieldReader& in, CommissionReport& report) {
    in.skip();  // version
    report.exec_id = in.text();
    // Commission, realized P&L and yield stay optional, so the gateway's unset value does not turn
    // into a 0 that would look like a real amount.
    report.commission = in.plain_double();
    report.currency = in.text();
    report.realized_pnl = in.plain_double();
    report.yield = in.plain_double();
    report.yield_redemption_date = in.int32();
}

void read_account_summary(FieldReader& in, AccountSummaryRow& row) {
    in.skip();  // version
    row.req_id = in.int32();
    row.account = in.text();
    row.tag = in.text();
    row.value = in.text();
    row.currency = in.text();
}

void read_pnl(FieldReader& in, PnlUpdate& update) {
    update.req_id = in.int32();
    // An unset P&L figure stays distinct from a P&L of zero; an empty field, however, reads as 0.
    update.daily_pnl = in.plain_double();
    update.unrealized_pnl = in.plain_double();
    update.realized_pnl = in.plain_double();
}

void read_symbol_samples(FieldReader& in, SymbolSamples& samples) {
    samples.req_id = in.int32();
    // A count over the limit fails and gives 0, so the reserve below cannot be driven by an
    // arbitrary number from the wire.
    const std::int32_t count = in.count(kMaxSymbolSamples);
    samples.samples.reserve(static_cast<std::size_t>(count));
    // All texts of the samples share one length limit and one list of cuts, so the caller can
    // learn from samples.cut which fields were shortened.
    const auto text = [&] { return in.bounded_text(kMaxSampleText, samples.cut); };
    for (std::int32_t i = 0; i < count && !in.failed(); ++i) {
        SymbolSample sample;
        sample.con_id = in.int32();
        sample.symbol = text();
        sample.sec_type = text();
        sample.primary_exchange = text();
        sample.currency = text();
        // This count is per sample and has its own limit, since each entry becomes a stored
        // string. The description and issuer that follow depend on the inner loop taking exactly
        // this many fields.
        const std::int32_t derivatives = in.count(kMaxDerivativeTypes);
        for (std::int32_t d = 0; d < derivatives && !in.failed(); ++d) {
            sample.derivative_sec_types.push_back(text());
        }
        sample.description = text();
        sample.issuer_id = text();
        samples.samples.push_back(std::move(sample));
    }
}

// "20240315 16:00:00 US/Eastern" or "20240315-16:00:00": the date, then the time.
void split_last_trade(ContractDetails& details) {
    std::string& date = details.contract.last_trade_date_or_contract_month;
    // A dash is looked for before a space. In the spaced form the cut is at 8, leaving "20240315"
    // as the date and "16:00:00 US/Eastern" as the rest.
    std::size_t cut = date.find('-');
    if (cut == std::string::npos) {
        cut = date.find(' ');
    }
    // A plain date or contract month has no separator and stays as it is, with no time set.
    if (cut == std::string::npos) {
        return;
    }
    // The rest must be copied out before the date is shortened, because both come from the same
    // string.
    std::string rest = date.substr(cut + 1);
    date.resize(cut);
    // Drops a time zone after the time. When there is none, find answers npos and substr takes the
    // whole rest.
    const std::size_t time_end = rest.find(' ');
    details.last_trade_time = rest.substr(0, time_end);
}

void read_contract_data(FieldReader& in, ContractData& data) {
    data.req_id = in.int32();
    ContractDetails& d = data.details;
    d.contract.symbol = in.text();
    d.contract.sec_type = in.text();
    d.contract.last_trade_date_or_contract_month = in.text();
    d.contract.strike = in.plain_double_or_zero();
    d.contract.right = in.text();
    d.contract.exchange = in.text();
    d.contract.currency = in.text();
    d.contract.local_symbol = in.text();
    d.market_name = in.text();
    d.contract.trading_class = in.text();
    d.contract.con_id = in.int32();
    d.min_tick = in.plain_double();
    d.contract.multiplier = in.text();
    d.order_types = in.text();
    d.valid_exchanges = in.text();
    d.price_magnifier = in.int32();
    d.under_con_id = in.int32();
    d.long_name = in.unescaped_text();
    d.contract.primary_exchange = in.text();
    d.contract_month = in.text();
    d.industry = in.text();
    d.category = in.text();
    d.subcategory = in.text();
    d.time_zone_id = in.text();
    d.trading_hours = in.text();
    d.liquid_hours = in.text();
    d.ev_rule = in.text();
    d.ev_multiplier = in.plain_double_or_zero();
    // The number of security ids shifts every field from agg_group on, so the loop must take
    // exactly two fields for each.
    const std::int32_t sec_ids = in.count(kMaxSecIds);
    for (std::int32_t i = 0; i < sec_ids && !in.failed(); ++i) {
        // The tag is read in its own statement because the order in which function arguments are
        // evaluated is not fixed; reading both inside the call could swap tag and value.
        std::string tag = in.text();
        d.sec_ids.emplace_back(std::move(tag), in.text());
    }
    d.agg_group = in.int32();
    d.under_symbol = in.text();
    d.under_sec_type = in.text();
    d.market_rule_ids = in.text();
    d.real_expiration_date = in.text();
    d.stock_type = in.text();
    d.min_size = in.decimal();
    d.size_increment = in.decimal();
    d.suggested_size_increment = in.decimal();
    // Runs last and works on the stored date, not on the reader, so it has no effect on the field
    // order.
    split_last_trade(d);
}

void read_managed_accounts(FieldReader& in, ManagedAccounts& accounts) {
    in.skip();  // version
    const std::string_view list = in.field();
    std::size_t start = 0;
    // Empty pieces are dropped. For "A,B," the pieces start at 0, 2 and 4; the last is empty and
    // adds nothing, then start becomes 5 and ends the loop. An empty list gives no accounts.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        if (end > start) {
            accounts.accounts.emplace_back(list.substr(start, end - start));
        }
        start = end + 1;
    }
}

template <class T>
void read_versioned_req_id(FieldReader& in, T& record) {
    in.skip();  // version
    record.req_id = in.int32();
}

template <class T>
void read_versioned_empty(FieldReader& in, T&) {
    // The record has nothing to fill, but the parameter stays so that decode_as can call this like
    // every other walk.
    in.skip();  // version
}

void read_next_valid_id(FieldReader& in, NextValidId& next) {
    in.skip();  // version
    next.order_id = in.int32();
}

void read_current_time(FieldReader& in, CurrentTime& time) {
    in.skip();  // version
    time.epoch_seconds = in.int64();
}

void append_utf8(std::string& out, std::uint32_t code_point) {
    // Expects a code point that is not a surrogate, which unescape_unicode ensures. U+00E9 takes
    // the two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// The UTF-16 unit of "\uXXXX" at `at`, if there is one.
std::optional<std::uint32_t> escaped_unit(std::string_view text, std::size_t at) {
    // The length is tested first, so the positions after it exist. It also lets the caller ask at
    // the very end of the text, where the answer is simply none.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return std::nullopt;
    }
    std::uint32_t unit = 0;
    const auto result = std::from_chars(text.data() + at + 2, text.data() + at + 6, unit, 16);
    if (result.ec != std::errc() || result.ptr != text.data() + at + 6) {
        return std::nullopt;
    }
    return unit;
}

}  // namespace

std::string unescape_unicode(std::string_view text) {
    // Most work is avoided for text without any escape, which is copied as it stands.
    if (text.find("\\u") == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    // Enough for any result: six characters of an escape become at most three bytes, and the
    // twelve of a pair become four.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto unit = escaped_unit(text, i);
        if (!unit) {
            // A backslash that starts no valid escape is ordinary text and is kept, one byte at a
            // time.
            out.push_back(text[i]);
            ++i;
            continue;
        }
        i += 6;
        std::uint32_t code_point = *unit;
        if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            const auto low = escaped_unit(text, i);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
                i += 6;
            } else {
                // A high half without its partner becomes the replacement character. What follows
                // is not consumed, so the next round reads it in its own right.
                code_point = 0xFFFD;
            }
        } else if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
            // A low half that no high half came before cannot stand alone and is replaced too.
            code_point = 0xFFFD;
        }
        append_utf8(out, code_point);
    }
    return out;
}

namespace {

std::optional<std::int32_t> int_field(std::string_view field) {
    std::int32_t value = 0;
    const char* end = field.data() + field.size();
    // Empty fields and fields with anything besides the number answer none. No error is recorded,
    // as this is only used to peek at a message.
    if (field.empty() || std::from_chars(field.data(), end, value).ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Finds the request id without building a record. Where the id stands must match the walks above:
// a change to a message's leading fields has to be made in both places. Kinds not listed answer
// none, among them notices and executions, although their records carry an id too.
std::optional<std::int32_t> request_id_of(std::string_view body) {
    wire::FieldCursor cursor(body);
    const auto id_field = cursor.next();
    const std::optional<std::int32_t> message_id = id_field ? int_field(*id_field) : std::nullopt;
    if (!message_id) {
        return std::nullopt;
    }
    switch (*message_id) {
        case kAccountSummary:
        case kAccountSummaryEnd:
        case kContractDataEnd:
            // Takes the version out of the way; the other listed kinds have the request id
            // directly after the message id.
            cursor.next();  // version
            break;
        case kPnl:
        case kSymbolSamples:
        case kContractData:
            break;
        default:
            return std::nullopt;
    }
    const auto req_id = cursor.next();
    return req_id ? int_field(*req_id) : std::nullopt;
}

Result<IncomingMessage> decode_message(std::string_view body) {
    wire::FieldCursor cursor(body);
    const auto id_field = cursor.next();
    int message_id = 0;
    // The empty test is needed besides the parse: for an empty field from_chars stops where it
    // began, which is also the end, and would pass as fully read.
    if (!id_field ||
        std::from_chars(id_field->data(), id_field->data() + id_field->size(), message_id).ptr !=
            id_field->data() + id_field->size() ||
        id_field->empty()) {
        return std::unexpected(Error::io(IoError{"TWS message without a numeric message id"}));
    }
    // The cursor already stands behind the message id, so each walk starts at the first field
    // after it.
    FieldReader in(cursor, message_id);
    switch (message_id) {
        case kErrMsg:
            return decode_as<Notice>(in, read_notice);
        case kOpenOrder:
            return decode_as<OpenOrder>(in, read_open_order);
        case kOrderStatus:
            return decode_as<OrderStatus>(in, read_order_status);
        case kExecutionData:
            return decode_as<Execution>(in, read_execution);
        case kCommissionReport:
            return decode_as<CommissionReport>(in, read_commission_report);
        case kPositionData:
            return decode_as<PositionRow>(in, read_position);
        case kPositionEnd:
            return decode_as<PositionEnd>(in, read_versioned_empty<PositionEnd>);
        case kAccountSummary:
            return decode_as<AccountSummaryRow>(in, read_account_summary);
        case kAccountSummaryEnd:
            return decode_as<AccountSummaryEnd>(in, read_versioned_req_id<AccountSummaryEnd>);
        case kPnl:
            return decode_as<PnlUpdate>(in, read_pnl);
        case kSymbolSamples:
            return decode_as<SymbolSamples>(in, read_symbol_samples);
        case kContractData:
            return decode_as<ContractData>(in, read_contract_data);
        case kContractDataEnd:
            return decode_as<ContractDataEnd>(in, read_versioned_req_id<ContractDataEnd>);
        case kNextValidId:
            return decode_as<NextValidId>(in, read_next_valid_id);
        case kManagedAccts:
            return decode_as<ManagedAccounts>(in, read_managed_accounts);
        case kOpenOrderEnd:
            return decode_as<OpenOrderEnd>(in, read_versioned_empty<OpenOrderEnd>);
        case kCurrentTime:
            return decode_as<CurrentTime>(in, read_current_time);
        default:
            // A kind without a walk is a value and not an error, and its remaining fields are left
            // unread.
            return IncomingMessage(UnknownMessage{message_id});
    }
}

}  // namespace velmora::ibkr::tws
