// A loopback stand-in for TWS / IB Gateway, for tests: a TCP server on 127.0.0.1 (a free port)
// speaking the TWS API framing at server version 176. It performs the handshake (configurable
// version and accounts), answers every request with scripted replies (default handlers serve the
// positions, open orders, account summary, contract data and symbol samples it was given),
// pushes messages on demand, plays failure modes (close after START_API as for a duplicate
// client id, reset, stall, a drop in the middle of a list, messages split across and coalesced
// within TCP writes) and records every message it receives, as fields.
//
// It serves on its own threads; the object stops them and joins them when destroyed. Every member
// may be called from the test's thread at any time. Handlers run on the serving thread of the
// connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// One message as its fields, message id first, without the NUL terminators.
using TwsFields = std::vector<std::string>;

// The framed bytes of a message: 4-byte big-endian length, each field followed by NUL.
std::string tws_frame(const TwsFields& fields);

// A one-shot gate: the fake holds a scripted step until the test releases it. Releasing twice is
// harmless; the gateway releases every gate it holds when it is destroyed.
class TwsGate {
  public:
    void release();
    // Waits until released. Used by the fake's serving thread.
    void wait();
    bool released() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

struct FakeTwsOptions {
    // The first field of the server's reply to the banner.
    std::string server_version = "176";
    std::string connection_time = "20240229 12:41:55 Greenwich Mean Time";
    // The MANAGED_ACCTS list text, e.g. "DU1234567,DU7654321,".
    std::string accounts = "DU1234567";
    std::int32_t next_valid_id = 530;
    // Send the 2104/2106/2158 farm notices after NEXT_VALID_ID.
    bool farm_notices = true;

    enum class Handshake {
        Normal,
        // After START_API: ERR_MSG 326 "client id is already in use", then close.
        RejectClientId,
        // After START_API: close without a word.
        CloseAfterStartApi,
        // After START_API: a TCP reset (RST).
        ResetAfterStartApi,
        // After the banner: close / reset / nothing at all instead of the version reply.
        CloseBeforeReply,
        ResetBeforeReply,
        StallBeforeReply,
        // After START_API: only MANAGED_ACCTS (never NEXT_VALID_ID), or only NEXT_VALID_ID.
        OnlyManagedAccounts,
        OnlyNextValidId,
    };
    Handshake handshake = Handshake::Normal;
};

// How the fake cuts its outgoing bytes into TCP writes.
enum class TwsWriteMode {
    Whole,      // one write per message
    Split,      // every message cut into small pieces, each its own write (TCP_NODELAY)
    Coalesced,  // all messages of one reply (or one push batch) in a single write
};

class FakeTwsGateway;

// The connection a handler answers on.
class TwsSession {
  public:
    virtual ~TwsSession() = default;
    virtual void send(const TwsFields& message) = 0;
    // Sends all `messages`; in Coalesced mode in one write.
    virtual void send_all(const std::vector<TwsFields>& messages) = 0;
    // Bytes as they are (for malformed frames).
    virtual void send_raw(const std::string& bytes) = 0;
    // Ends the connection with a FIN, or with a reset (RST).
    virtual void close() = 0;
    virtual void reset() = 0;
};

// Answers one request. `request` holds the received fields.
using TwsHandler = std::function<void(const TwsFields& request, TwsSession& session)>;

// One row the default account-summary handler sends (tagged with the request's id).
struct FakeSummaryRow {
    std::string account;
    std::string tag;
    std::string value;
    std::string currency;
};

class FakeTwsGateway {
  public:
    explicit FakeTwsGateway(FakeTwsOptions options = {});
    ~FakeTwsGateway();
    FakeTwsGateway(const FakeTwsGateway&) = delete;
    FakeTwsGateway& operator=(const FakeTwsGateway&) = delete;

    std::uint16_t port() const;
    std::string address() const;  // "127.0.0.1:{port}"

    // --- Data of the default handlers (§7 of the wire facts) ----------------------------------
    // POSITION_DATA messages sent before POSITION_END.
    void set_positions(std::vector<TwsFields> rows);
    // The messages (OPEN_ORDER, ORDER_STATUS ...) sent before OPEN_ORDER_END.
    void set_open_orders(std::vector<TwsFields> messages);
    void set_account_summary(std::vector<FakeSummaryRow> rows);
    // The SYMBOL_SAMPLES entries as fields after the count (see tws_messages::symbol_sample).
    void set_symbol_samples(std::vector<TwsFields> samples);
    // CONTRACT_DATA field lists without message id and request id (see
    // tws_messages::contract_data_fields); none means ERR_MSG 200 for the request.
    void set_contract_data(std::vector<TwsFields> contracts);

    // Replaces the handler of one outgoing message id (e.g. 61 REQ_POSITIONS).
    void on(int message_id, TwsHandler handler);
    // The handler of `message_id` waits for the returned gate before it runs.
    std::shared_ptr<TwsGate> stall(int message_id);

    // --- Pushes and failures on the current connection ---------------------------------------
    // False when no connection is ready.
    bool push(const TwsFields& message);
    bool push_all(const std::vector<TwsFields>& messages);
    bool push_raw(const std::string& bytes);
    void close_connection();
    void reset_connection();

    void set_write_mode(TwsWriteMode mode);

    // --- What the fake saw ---------------------------------------------------------------------
    // The raw banner text after "API\0" of the latest connection ("v176").
    std::string banner() const;
    // The client id of the latest connection's START_API; none before the first. The default
    // PLACE_ORDER and CANCEL_ORDER answers carry it, as the gateway's answers to a client do.
    std::optional<std::int32_t> client_id() const;
    // Every message received after the banner, over all connections, in arrival order.
    std::vector<TwsFields> received() const;
    // How many messages with `message_id` have arrived so far.
    std::size_t received_count(int message_id) const;
    // Waits until the `nth` (1-based) message with `message_id` has arrived and answers it;
    // nullopt if it did not arrive within a generous safety bound (a failing test, not a timing).
    std::optional<TwsFields> wait_for(int message_id, std::size_t nth = 1) const;
    // Waits until the current connection has been closed by the peer (or by the fake). False
    // if that did not happen within the safety bound.
    bool wait_for_disconnect() const;
    // Connections accepted so far.
    std::size_t connections() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// Messages as the gateway sends them, built field by field after the wire facts.
namespace tws_messages {

TwsFields managed_accounts(const std::string& accounts);
TwsFields next_valid_id(std::int32_t order_id);
TwsFields notice(std::int32_t id, std::int32_t code, const std::string& text,
                 const std::string& advanced_json = "");

struct OpenOrderSpec {
    std::int32_t order_id = 7;
    std::string symbol = "AAPL";
    std::int32_t con_id = 265598;
    std::string action = "BUY";
    std::string quantity = "100";
    std::string order_type = "LMT";
    std::string limit_price = "185.5";
    std::string tif = "DAY";
    std::string account = "DU1234567";
    std::int32_t client_id = 17;
    // None: default_perm_id(order_id). Permanent ids are unique across the gateway's orders.
    std::optional<std::int64_t> perm_id;
    std::string status = "Submitted";
};
// The permanent id the fake gives an order id when a test names none: a different one for each
// id (order 7, the captured example, keeps its captured 1376327563).
std::int64_t default_perm_id(std::int32_t order_id);
// The 136 fields of a plain STK order, with TWS's own placeholder values.
TwsFields open_order(const OpenOrderSpec& spec);

TwsFields order_status(std::int32_t order_id, const std::string& status,
                       const std::string& filled = "0", const std::string& remaining = "100",
                       const std::string& avg_fill_price = "0",
                       std::optional<std::int64_t> perm_id = std::nullopt,
                       std::int32_t client_id = 17);
TwsFields position(const std::string& account, std::int32_t con_id, const std::string& symbol,
                   const std::string& quantity, const std::string& avg_cost);
TwsFields execution(std::int32_t order_id, const std::string& exec_id,
                    const std::string& shares = "100", const std::string& price = "185.49");
TwsFields commission_report(const std::string& exec_id, const std::string& commission = "1.0");
// Values as text: "1.7976931348623157E308" for unset.
TwsFields pnl(std::int32_t req_id, const std::string& daily, const std::string& unrealized,
              const std::string& realized);
// One SYMBOL_SAMPLES entry's fields.
TwsFields symbol_sample(std::int32_t con_id, const std::string& symbol,
                        const std::string& primary_exchange, const std::string& currency,
                        const std::vector<std::string>& derivative_sec_types,
                        const std::string& description);
// The CONTRACT_DATA fields after the request id for a stock.
TwsFields contract_data_fields(const std::string& symbol, std::int32_t con_id,
                               const std::string& min_tick, const std::string& long_name,
                               const std::string& trading_hours);

}  // namespace tws_messages

}  // namespace velmora::testing
