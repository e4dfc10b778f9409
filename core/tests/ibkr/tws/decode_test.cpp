// Decoding of the incoming worked examples of the wire facts, each written out by hand.
#include <gtest/gtest.h>

#include <cfloat>
#include <optional>

#include "ibkr/tws/decode.hpp"
#include "ibkr/tws/wire.hpp"
#include "ibkr/tws/wire_text.hpp"

namespace velmora::ibkr::tws {
namespace {

using testing::golden;
using testing::nul_fields;

constexpr std::string_view kMax = "1.7976931348623157E308";

// Each dot stands for the NUL byte that ends a field, so two dots in a row enclose an empty field.
// nul_fields makes the swap. The dot itself takes two bytes in UTF-8, so lengths are checked after
// the swap and not on this text.
constexpr std::string_view kOpenOrder =
    "5·7·265598·AAPL·STK··0·?··SMART·USD·AAPL·NMS·BUY·100·LMT·185.5·0.0·DAY··DU1234567··0··17·"
    "1376327563·0·0·0··1376327563.0/DU1234567/100··········0··-1·0······2147483647·0·0·0··3·0·0·"
    "·0·0··0·None··0····?·0·0··0·0······0·0·0·2147483647·2147483647···0··IB·0·0··0·0·Submitted·"
    "1.7976931348623157E308·1.7976931348623157E308·1.7976931348623157E308·1.7976931348623157E308·"
    "1.7976931348623157E308·1.7976931348623157E308·1.7976931348623157E308·1.7976931348623157E308·"
    "1.7976931348623157E308······0·0·0·None·1.7976931348623157E308·1.7976931348623157E308·"
    "1.7976931348623157E308·1.7976931348623157E308·1.7976931348623157E308·1.7976931348623157E308·"
    "0····0·1·0·0·0···0······";

// The primary exchange, NASDAQ, comes after the long name and not next to SMART, and the symbol
// and NMS each occur twice. A field added or dropped early in this text shifts what the decoder
// reads for the later ones.
constexpr std::string_view kContractData =
    "10·9004·AAPL·STK··0··SMART·USD·AAPL·NMS·NMS·265598·0.01··ACTIVETIM,AD,ADJUST,ALERT,ALGO,"
    "ALLOC,AON,AVGCOST,BASKET,LMT,MKT,STP,STPLMT,TRAIL·SMART,AMEX,NYSE,ISLAND,ARCA·1·0·APPLE INC·"
    "NASDAQ··Technology·Computers·Computers·US/Eastern·20240229:0400-20240229:2000;20240301:0400-"
    "20240301:2000·20240229:0930-20240229:1600;20240301:0930-20240301:1600···1·ISIN·US0378331005·"
    "1···26,26,26,26,26··COMMON·1·1·100·";

// Swaps the dots for NULs, decodes, and picks the wanted alternative out of the variant. The
// ASSERT macros return void and cannot be used in a function with a result, so the checks here are
// EXPECTs. A failure hands back a default T: the test goes on, and its own comparisons then run on
// that empty record.
template <class T>
T decoded(std::string_view dotted) {
    // The NUL-separated string is a temporary that dies with this statement, while the record is
    // read later, so the texts in the record have to be its own copies.
    auto message = decode_message(nul_fields(dotted));
    EXPECT_TRUE(message.has_value()) << (message ? "" : message.error().text());
    if (!message) {
        return T{};
    }
    // get_if gives null instead of throwing when another alternative is held, so a message decoded
    // as the wrong type is reported together with its variant index.
    const T* record = std::get_if<T>(&*message);
    EXPECT_NE(record, nullptr) << "decoded as alternative " << message->index();
    return record ? *record : T{};
}

// The status stands near the end, behind the conditional groups. Finding Submitted there shows
// that the walk took the right number of fields on the way, while the checks before it cover the
// front part.
TEST(TwsDecode, OpenOrderWorkedExample) {
    // A slip in the literal would look like a decoder fault further down, so its length is settled
    // first and a mismatch ends the test.
    ASSERT_EQ(nul_fields(kOpenOrder).size(), 655u);  // the stated length
    const auto order = decoded<OpenOrder>(kOpenOrder);
    EXPECT_EQ(order.order_id, 7);
    EXPECT_EQ(order.contract.con_id, 265598);
    EXPECT_EQ(order.contract.symbol, "AAPL");
    EXPECT_EQ(order.contract.sec_type, "STK");
    // The question mark is passed on as it came and is not turned into an empty text.
    EXPECT_EQ(order.contract.right, "?");
    EXPECT_EQ(order.contract.exchange, "SMART");
    EXPECT_EQ(order.contract.currency, "USD");
    EXPECT_EQ(order.contract.trading_class, "NMS");
    EXPECT_EQ(order.action, "BUY");
    EXPECT_EQ(order.total_quantity, 100.0);
    EXPECT_EQ(order.order_type, "LMT");
    EXPECT_EQ(order.limit_price, 185.5);
    EXPECT_EQ(order.aux_price, 0.0);
    EXPECT_EQ(order.tif, "DAY");
    EXPECT_EQ(order.account, "DU1234567");
    EXPECT_EQ(order.client_id, 17);
    EXPECT_EQ(order.perm_id, 1376327563);
    EXPECT_EQ(order.parent_id, 0);
    EXPECT_EQ(order.status, "Submitted");
    // The fields right behind the status hold the largest double, which stands for no value, so
    // the commission comes out empty and not as a huge amount.
    EXPECT_EQ(order.commission, std::nullopt);
}

// Without the "None" marker the delta-neutral block is absent: the walk must follow the rule,
// so the status is still found 8 fields earlier.
TEST(TwsDecode, OpenOrderFollowsItsConditionalGroups) {
    std::string without_delta_neutral(kOpenOrder);
    // This block holds eleven separators and the replacement three, which makes the 8 fields of
    // difference. None occurs again later in the message, so the search text includes the fields
    // behind it to pin down this place.
    const std::string block = "·None··0····?·0·0··";
    const auto at = without_delta_neutral.find(block);
    ASSERT_NE(at, std::string::npos);
    without_delta_neutral.replace(at, block.size(), "···");
    EXPECT_EQ(decoded<OpenOrder>(without_delta_neutral).status, "Submitted");

    // Two combo legs (8 fields each) and an algo with one parameter.
    std::string with_groups(kOpenOrder);
    // The first 0 here is the leg count. It becomes 2, followed by 1, 1, BUY, SMART, 0, 0, an
    // empty field and -1 for the first leg, and by the same layout with SELL for the second. The
    // other two zeros and the unset integers follow as before. The status must then be found 16
    // fields later.
    const std::string combo = "·0·0·0·2147483647·2147483647·";
    const auto combo_at = with_groups.find(combo);
    ASSERT_NE(combo_at, std::string::npos);
    with_groups.replace(combo_at, combo.size(),
                        "·2·1·1·BUY·SMART·0·0··-1·2·1·SELL·SMART·0·0··-1·0·0·2147483647·"
                        "2147483647·");
    EXPECT_EQ(decoded<OpenOrder>(with_groups).status, "Submitted");
}

// Some messages, such as 61 and 63, carry one more field between the message id and the payload,
// while 3 and 79 go straight on. A decoder that treated them alike would read 1 in place of 9001
// as the request id of message 63.
TEST(TwsDecode, IncomingWorkedExamples) {
    const auto status = decoded<OrderStatus>("3·7·Filled·100·0·185.49·1376327563·0·185.49·17··0·");
    EXPECT_EQ(status.order_id, 7);
    EXPECT_EQ(status.status, "Filled");
    EXPECT_EQ(status.filled, 100.0);
    EXPECT_EQ(status.remaining, 0.0);
    EXPECT_EQ(status.avg_fill_price, 185.49);
    EXPECT_EQ(status.perm_id, 1376327563);
    EXPECT_EQ(status.client_id, 17);

    const auto position = decoded<PositionRow>(
        "61·3·DU1234567·265598·AAPL·STK··0.0···NASDAQ·USD·AAPL·NMS·100·"
        "182.4512·");
    EXPECT_EQ(position.account, "DU1234567");
    EXPECT_EQ(position.contract.con_id, 265598);
    EXPECT_EQ(position.contract.symbol, "AAPL");
    EXPECT_EQ(position.contract.exchange, "NASDAQ");
    EXPECT_EQ(position.position, 100.0);
    EXPECT_EQ(position.avg_cost, 182.4512);

    const auto row =
        decoded<AccountSummaryRow>("63·1·9001·DU1234567·NetLiquidation·1012345.67·USD·");
    EXPECT_EQ(row.req_id, 9001);
    EXPECT_EQ(row.account, "DU1234567");
    EXPECT_EQ(row.tag, "NetLiquidation");
    EXPECT_EQ(row.value, "1012345.67");
    EXPECT_EQ(row.currency, "USD");
    // The value of a summary row stays text because a tag may carry a word: NetLiquidation brings
    // a number, AccountType brings INDIVIDUAL with an empty currency.
    const auto word = decoded<AccountSummaryRow>("63·1·9001·DU1234567·AccountType·INDIVIDUAL··");
    EXPECT_EQ(word.value, "INDIVIDUAL");
    EXPECT_EQ(word.currency, "");
    EXPECT_EQ(decoded<AccountSummaryEnd>("64·1·9001·").req_id, 9001);

    // A sample has six fields up to its type count, then that many types, then two more. The first
    // has 4 types and takes 6 + 4 + 2 = 12 fields, from field 4 to 15, so the second starts at
    // field 16. With a count of 0 its description follows the count directly.
    const auto samples = decoded<SymbolSamples>(
        "79·9003·2·265598·AAPL·STK·NASDAQ·USD·4·CFD·OPT·WAR·BAG·APPLE INC··"
        "38709539·AAPL·STK·MEXI·MXN·0·APPLE INC··");
    EXPECT_EQ(samples.req_id, 9003);
    ASSERT_EQ(samples.samples.size(), 2u);
    EXPECT_EQ(samples.samples[0].con_id, 265598);
    EXPECT_EQ(samples.samples[0].primary_exchange, "NASDAQ");
    EXPECT_EQ(samples.samples[0].derivative_sec_types,
              (std::vector<std::string>{"CFD", "OPT", "WAR", "BAG"}));
    EXPECT_EQ(samples.samples[0].description, "APPLE INC");
    EXPECT_EQ(samples.samples[1].con_id, 38709539);
    EXPECT_EQ(samples.samples[1].currency, "MXN");
    EXPECT_TRUE(samples.samples[1].derivative_sec_types.empty());

    ASSERT_EQ(nul_fields(kContractData).size(), 399u);
    const auto data = decoded<ContractData>(kContractData);
    EXPECT_EQ(data.req_id, 9004);
    EXPECT_EQ(data.details.contract.symbol, "AAPL");
    EXPECT_EQ(data.details.contract.con_id, 265598);
    EXPECT_EQ(data.details.contract.currency, "USD");
    EXPECT_EQ(data.details.contract.primary_exchange, "NASDAQ");
    EXPECT_EQ(data.details.contract.multiplier, "");
    EXPECT_EQ(data.details.min_tick, 0.01);
    EXPECT_EQ(data.details.long_name, "APPLE INC");
    EXPECT_EQ(data.details.time_zone_id, "US/Eastern");
    // The hours arrive as one field; hours_entries splits it at the semicolon into one entry per
    // day.
    EXPECT_EQ(
        hours_entries(data.details.trading_hours),
        (std::vector<std::string>{"20240229:0400-20240229:2000", "20240301:0400-20240301:2000"}));
    // The 1 in front of ISIN is the number of tag and value pairs that follow, so this list too
    // depends on a count.
    EXPECT_EQ(data.details.sec_ids,
              (std::vector<std::pair<std::string, std::string>>{{"ISIN", "US0378331005"}}));
    EXPECT_EQ(data.details.stock_type, "COMMON");
    EXPECT_EQ(data.details.suggested_size_increment, 100.0);
    EXPECT_EQ(decoded<ContractDataEnd>("52·1·9004·").req_id, 9004);

    const auto rejected = decoded<Notice>(
        "4·2·7·201·Order rejected - reason:The account DU1234567 is not allowed to trade this "
        "contract··");
    EXPECT_EQ(rejected.id, 7);
    EXPECT_EQ(rejected.code, 201);
    EXPECT_EQ(rejected.message,
              "Order rejected - reason:The account DU1234567 is not allowed to trade this "
              "contract");
    // A notice tied to no order or request carries the id -1, so the id has to be read as a signed
    // number.
    const auto farm = decoded<Notice>("4·2·-1·2104·Market data farm connection is OK:usfarm··");
    EXPECT_EQ(farm.id, -1);
    EXPECT_EQ(farm.code, 2104);

    EXPECT_EQ(decoded<NextValidId>("9·1·530·").order_id, 530);
    // The list ends in a comma, which must not add a third, empty account.
    EXPECT_EQ(decoded<ManagedAccounts>("15·1·DU1234567,DU7654321,·").accounts,
              (std::vector<std::string>{"DU1234567", "DU7654321"}));
    EXPECT_EQ(decoded<CurrentTime>("49·1·1709219047·").epoch_seconds, 1709219047);
}

// The third row holds three forms of no value: the largest double itself, the rounded
// 1.797693135e+308, which lies above it and no longer fits a double, and Infinity. A 0.0 that was
// sent stays a value, as the second row shows.
TEST(TwsDecode, PnlReadsTheMaxValueAsUnset) {
    struct Case {
        const char* dotted;
        std::optional<double> daily, unrealized, realized;
    };
    const Case cases[] = {
        {"94·9002·-1250.5·3400.25·812.0·", -1250.5, 3400.25, 812.0},
        {"94·9002·0.0·0.0·1.7976931348623157E308·", 0.0, 0.0, std::nullopt},
        {"94·9002·1.7976931348623157e+308·1.797693135e+308·Infinity·", std::nullopt, std::nullopt,
         std::nullopt},
        {"94·9002····", 0.0, 0.0, 0.0},  // plain fields: empty reads as 0
    };
    for (const auto& c : cases) {
        const auto pnl = decoded<PnlUpdate>(c.dotted);
        EXPECT_EQ(pnl.req_id, 9002) << c.dotted;
        EXPECT_EQ(pnl.daily_pnl, c.daily) << c.dotted;
        EXPECT_EQ(pnl.unrealized_pnl, c.unrealized) << c.dotted;
        EXPECT_EQ(pnl.realized_pnl, c.realized) << c.dotted;
    }
}

// Here an empty field means unset, unlike in the profit and loss message, where it reads as 0. The
// largest 32-bit integer, the largest 64-bit integer and the largest double mean unset too, so a
// caller has to check that a quantity is there before using it.
TEST(TwsDecode, DecimalsReadEveryUnsetSpellingAndSignedText) {
    struct Case {
        const char* filled;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"2147483647", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"1.7976931348623157E308", std::nullopt},
        {"+100E+0", 100.0},
        {"0.5", 0.5},
        {"1.0", 1.0},
        {"-25", -25.0},
    };
    for (const auto& c : cases) {
        // The text under test goes in as field 4. The fields around it are valid, so nothing else
        // can make the decode fail.
        const std::string message = std::string("3·7·Submitted·") + c.filled + "·0·0·1·0·0·17··0·";
        EXPECT_EQ(decoded<OrderStatus>(message).filled, c.expected) << c.filled;
    }
}

TEST(TwsDecode, NoticeTextsAreUnescaped) {
    // The pair d83d, de00 joins into one character: 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600, four
    // bytes in UTF-8. A first half without its second, d800 before the x, becomes the replacement
    // character U+FFFD, and the x behind it is kept. A backslash sequence that is no such escape
    // stays as it is.
    const auto notice =
        decoded<Notice>("4·2·-1·2104·Caf\\u00e9 \\u20ac \\ud83d\\ude00 \\ud800x \\x··");
    EXPECT_EQ(notice.message, "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBDx \\x");
}

// Fields are numbered from 1 and the message id is field 1, so x9002 right behind 94 is field 2. A
// number has to fill its whole field: 1x fails and is not read as 1. Without a numeric id there is
// no message to name, so the last two cases share one text.
TEST(TwsDecode, FaultyMessagesFailNamingTheField) {
    struct Case {
        const char* dotted;
        const char* error;
    };
    const Case cases[] = {
        {"3·7·Filled·", "TWS message 3: field 4 is missing (too few fields)"},
        {"94·x9002·0·0·0·", "TWS message 94: field 2 is not an integer: `x9002`"},
        {"3·7·Filled·1x·0·0·1·0·0·17··0·", "TWS message 3: field 4 is not a number: `1x`"},
        {"79·1·-1·", "TWS message 79: field 3 is a negative count"},
        {"", "TWS message without a numeric message id"},
        {"abc·", "TWS message without a numeric message id"},
    };
    for (const auto& c : cases) {
        // decoded cannot serve here, since it reports a failed decode as a test failure.
        const auto message = decode_message(nul_fields(c.dotted));
        ASSERT_FALSE(message.has_value()) << c.dotted;
        EXPECT_EQ(message.error().text(), c.error) << c.dotted;
    }
}

TEST(TwsDecode, CountsBeyondWhatTheGatewaySendsAreRefusedBeforeAnythingIsKept) {
    // A 16 MB symbol-samples message of 1.6 million samples: refused at its count.
    std::string huge = nul_fields("79·9003·1600000·");
    // A complete sample in ten bytes: two digits and eight separators. 1.6 million of them and the
    // 16 bytes in front come to 16,000,016 bytes, below the frame limit of 16,777,215. Framing
    // alone would let such a message through, so the count check has to stop it.
    const std::string sample = nul_fields("1·····0···");
    for (int i = 0; i < 1'600'000; ++i) {
        huge += sample;
    }
    // The second body ends right behind the 65. It is refused for the count and not for a missing
    // field, which shows that the limit is checked before the entries are read.
    const struct {
        std::string body;
        const char* error;
    } cases[] = {
        {huge, "TWS message 79: field 3 is a count over the limit of 64: 1600000"},
        {nul_fields("79·9003·1·1·A·STK·NASDAQ·USD·65·"),
         "TWS message 79: field 9 is a count over the limit of 64: 65"},
    };
    for (const auto& c : cases) {
        const auto message = decode_message(c.body);
        ASSERT_FALSE(message.has_value()) << c.error;
        EXPECT_EQ(message.error().text(), c.error);
    }
    // At the limit it still decodes.
    std::string most = nul_fields("79·9003·64·");
    for (int i = 0; i < 64; ++i) {
        most += nul_fields("1·A·STK·NASDAQ·USD·0·APPLE INC··");
    }
    const auto decoded_most = decode_message(most);
    ASSERT_TRUE(decoded_most.has_value());
    EXPECT_EQ(std::get<SymbolSamples>(*decoded_most).samples.size(), 64u);
}

// Cutting a text does not fail the message. The walk still moves past the full field, so the
// fields behind it stay aligned, and cut notes each shortened text in field order.
TEST(TwsDecode, TextsOfASymbolSampleAreCutToTheirBoundNeverInsideACharacter) {
    const std::string long_name(2'000, 'A');
    // 1023 bytes, then a two-byte character across the bound: it goes whole.
    const std::string across = std::string(1'023, 'B') + "\xC3\xA9" + "tail";
    std::string body = nul_fields("79·9003·2·");
    // The head takes fields 1 to 3. The first sample takes 4 to 11, with its description in field
    // 10, and the second 12 to 19, with its symbol in 13 and its description in 18. These are the
    // numbers expected in cut.
    body += nul_fields("265598·AAPL·STK·NASDAQ·USD·0·") + long_name + '\0' + nul_fields("·");
    body += nul_fields("1·") + std::string(1'025, 'S') + '\0' + nul_fields("STK·NASDAQ·USD·0·") +
            across + '\0' + nul_fields("·");
    const auto message = decode_message(body);
    ASSERT_TRUE(message) << message.error().text();
    const auto& samples = std::get<SymbolSamples>(*message);
    ASSERT_EQ(samples.samples.size(), 2u);
    EXPECT_EQ(samples.samples[0].description, long_name.substr(0, kMaxSampleText));
    EXPECT_EQ(samples.samples[1].symbol, std::string(kMaxSampleText, 'S'));
    // Byte 1024 is the first half of the two-byte character. Keeping it would leave broken UTF-8,
    // so the cut falls back to 1023.
    EXPECT_EQ(samples.samples[1].description, std::string(1'023, 'B'));
    EXPECT_EQ(samples.samples[1].currency, "USD") << "the fields after a cut one are read as ever";
    // Which texts were cut, and how long each was.
    ASSERT_EQ(samples.cut.size(), 3u);
    EXPECT_EQ(samples.cut[0].field, 10u);
    EXPECT_EQ(samples.cut[0].length, 2'000u);
    EXPECT_EQ(samples.cut[1].field, 13u);
    EXPECT_EQ(samples.cut[1].length, 1'025u);
    EXPECT_EQ(samples.cut[2].field, 18u);
    // The noted length is that of the text as received, 1023 + 2 + 4 = 1029 bytes, not of what was
    // kept.
    EXPECT_EQ(samples.cut[2].length, across.size());
}

// The id is field 2 in messages 79, 10 and 94 and field 3 in 52, 63 and 64. It is found even where
// decode_message would fail, as with the count of 1600000 or the x in place of a number, so a
// refused message can still be tied to its request. Message 4 gives none, since its id may also be
// an order's. A missing or unreadable id is no value, not an error.
TEST(TwsDecode, RequestIdsAreReadWithoutDecodingTheRest) {
    const struct {
        const char* dotted;
        std::optional<std::int32_t> req_id;
    } cases[] = {
        {"79·9003·1600000·", 9003},
        {"10·9004·AAPL·", 9004},
        {"52·1·9005·", 9005},
        {"63·1·9001·DU1·NetLiquidation·", 9001},
        {"64·1·9006·", 9006},
        {"94·9002·x·", 9002},
        {"3·7·Filled·", std::nullopt},  // order id, not request id
        {"4·2·9001·200·No security definition·", std::nullopt},
        {"79·", std::nullopt},
        {"79·x·", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(request_id_of(nul_fields(c.dotted)), c.req_id) << c.dotted;
    }
}

// A message id without a decoder yields an UnknownMessage with that id, and fields behind the last
// one read are ignored, so a message that gains fields at its end still decodes.
TEST(TwsDecode, UnknownIdsAndExtraFieldsAreNotErrors) {
    EXPECT_EQ(decoded<UnknownMessage>("8·1·20240229·").message_id, 8);
    EXPECT_EQ(decoded<OrderStatus>("3·7·Filled·100·0·185.49·1·0·185.49·17··0···extra·").status,
              "Filled");
}

TEST(TwsFraming, BodiesAreCutByTheirLengthWhateverTheReadBoundaries) {
    const std::string stream =
        golden(8, "9·1·530·") + golden(15, "15·1·DU1234567·") + golden(5, "62·1·");
    // The bodies make 28 bytes and the three 4-byte headers 12, so the pieces run from 1 byte,
    // which splits each header, to 40, which brings all three messages at once.
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        wire::FrameBuffer buffer;
        std::vector<std::string> bodies;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            buffer.append(std::string_view(stream).substr(at, piece));
            // next has three outcomes: an error, a body, or an empty value when the bytes so far
            // complete no message. One append can complete several messages, so the buffer is
            // drained before more is added.
            while (true) {
                auto body = buffer.next();
                ASSERT_TRUE(body.has_value());
                if (!*body) {
                    break;
                }
                bodies.emplace_back(**body);
            }
        }
        EXPECT_EQ(bodies,
                  (std::vector<std::string>{nul_fields("9·1·530·"), nul_fields("15·1·DU1234567·"),
                                            nul_fields("62·1·")}))
            << "pieces of " << piece;
        // A byte left over here would be taken for the start of the next header.
        EXPECT_TRUE(buffer.pending().empty());
    }
}

TEST(TwsFraming, ALengthOverTheLimitIsAnErrorNotAnAllocation) {
    const struct {
        std::uint32_t length;
        bool accepted;
    } cases[] = {{0xFFFFFF, true}, {0x1000000, false}, {0xFFFFFFFF, false}};
    // The buffer gets a header and no body, so the verdict rests on the length alone. 0xFFFFFF is
    // 16777215, the limit itself, and passes; 0x1000000 is one more and fails. 0xFFFFFFFF would be
    // -1 if read as signed and would slip under the limit.
    for (const auto& c : cases) {
        wire::FrameBuffer buffer;
        buffer.append(testing::length_header(c.length));
        const auto body = buffer.next();
        EXPECT_EQ(body.has_value(), c.accepted) << c.length;
        if (!c.accepted) {
            EXPECT_NE(body.error().text().find("over the limit of 16777215"), std::string::npos);
        }
    }
}

TEST(TwsFraming, ALargeMessageDoesNotKeepItsMemoryOnceThrough) {
    wire::FrameBuffer frames;
    const std::string large = wire::frame(std::string(16'000'000, 'x'));
    for (std::size_t at = 0; at < large.size(); at += 64 * 1024) {
        frames.append(std::string_view(large).substr(at, 64 * 1024));
    }
    auto body = frames.next();
    ASSERT_TRUE(body && *body);
    EXPECT_EQ((*body)->size(), 16'000'000u);
    const std::string small = wire::frame(nul_fields("49·1·1709219047·"));
    frames.append(small);
    // The bound has to hold with the small message already in the buffer. That message must then
    // come out whole, so giving memory back may not lose bytes that are still waiting.
    EXPECT_LE(frames.retained_bytes(), wire::FrameBuffer::kRetainedCapacity);
    auto next = frames.next();
    ASSERT_TRUE(next && *next);
    EXPECT_EQ(**next, nul_fields("49·1·1709219047·"));
}

}  // namespace
}  // namespace velmora::ibkr::tws
