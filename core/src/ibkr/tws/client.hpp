// Our TWS API client: one TCP connection to TWS or IB Gateway at server version 176, used
// synchronously. Every operation blocks its caller until the gateway's answer is complete or the
// operation's limit in Timings has passed; none ever waits forever. One reader thread per
// connection decodes every incoming message and routes it: by request id to the call waiting
// for it, by order id to the order-update streams and to a waiting cancel, connection notices
// (id -1) to the connection's own log.
//
// The client is shared by reference counting (std::shared_ptr) between any threads; all members
// are thread-safe. Dropping the last reference closes the socket, ends the reader thread and ends
// every subscription. Subscriptions do not keep the client alive.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "ibkr/tws/records.hpp"
#include "ibkr/tws/timings.hpp"

namespace velmora::ibkr::tws {

namespace detail {
struct Connection;
template <class T>
class Mailbox;
}  // namespace detail

class TwsClient;

// The answer of a list request (account summary, positions, open orders): every item that
// arrived, in order, and, when the list ended before the gateway's end marker (an error reply,
// a closed connection, the time limit), why. A list without `failure` is complete.
template <class T>
struct ListReply {
    std::vector<T> items;
    std::optional<Error> failure;

    bool complete() const { return !failure.has_value(); }
};

// Why a stream gave no further item.
enum class StreamEnd {
    Closed,    // the connection closed (or the subscription was never live)
    TimedOut,  // nothing arrived within the wait's limit; the stream may still deliver later
};

// Every order message of the session in arrival order: open orders, order statuses, executions,
// commission reports and notices that concern an order id. Messages that arrived after connect
// but before the first stream was opened are handed to that first stream. One reader; dropping
// it ends the stream.
class OrderUpdates {
  public:
    OrderUpdates(OrderUpdates&&) noexcept;
    OrderUpdates& operator=(OrderUpdates&&) noexcept;
    ~OrderUpdates();

    // The oldest waiting update, or nullopt at once when none is waiting (also once closed).
    std::optional<OrderUpdate> try_next();
    // The oldest update, waiting at most `limit` for one.
    std::expected<OrderUpdate, StreamEnd> next_for(std::chrono::milliseconds limit);
    // True once the connection has closed and nothing is left to read.
    bool ended() const;

  private:
    friend class TwsClient;
    explicit OrderUpdates(std::shared_ptr<detail::Mailbox<OrderUpdate>> mailbox);
    std::shared_ptr<detail::Mailbox<OrderUpdate>> mailbox_;
};

// What a connectivity notice of the gateway (id -1) says about its own connection to IB.
enum class LinkChange {
    Lost,              // 1100: the gateway lost its connection to IB
    RestoredDataLost,  // 1101: restored, but its subscriptions are gone and must be made again
    RestoredDataKept,  // 1102: restored with every subscription kept
};

// The gateway's connectivity changes in arrival order; opened while its link is down, it begins
// with Lost. One reader; dropping it ends the stream.
class LinkChanges {
  public:
    LinkChanges(LinkChanges&&) noexcept;
    LinkChanges& operator=(LinkChanges&&) noexcept;
    ~LinkChanges();

    // The oldest change, waiting at most `limit` for one; Closed once the connection has closed.
    std::expected<LinkChange, StreamEnd> next_for(std::chrono::milliseconds limit);

  private:
    friend class TwsClient;
    explicit LinkChanges(std::shared_ptr<detail::Mailbox<LinkChange>> mailbox);
    std::shared_ptr<detail::Mailbox<LinkChange>> mailbox_;
};

// The profit-and-loss updates of one account. Each update carries the whole figures, so only
// the newest one that has not been read yet is kept: a reader that fell behind gets the newest.
// Dropping it sends the cancel (while the connection lives) and ends the subscription.
class PnlSubscription {
  public:
    PnlSubscription(PnlSubscription&&) noexcept;
    PnlSubscription& operator=(PnlSubscription&&) noexcept;
    ~PnlSubscription();

    // Waits for the next update; nullopt once the subscription has ended (connection closed,
    // or the gateway refused the request with an error). No time limit: the subscription lives
    // as long as the connection, and the connection's end always ends this wait.
    std::optional<PnlUpdate> next();
    // The next update, waiting at most `limit`.
    std::expected<PnlUpdate, StreamEnd> next_for(std::chrono::milliseconds limit);
    // The error reply that ended the subscription, if one did.
    std::optional<Notice> refusal() const;
    // The id of the request that opened it (a renewal sends it again under a new one).
    std::int32_t request_id() const { return req_id_; }

  private:
    friend class TwsClient;
    PnlSubscription(std::weak_ptr<TwsClient> client, std::int32_t req_id,
                    std::shared_ptr<detail::Mailbox<PnlUpdate>> mailbox);
    void end();
    std::weak_ptr<TwsClient> client_;
    std::int32_t req_id_ = 0;
    std::shared_ptr<detail::Mailbox<PnlUpdate>> mailbox_;
};

// The replies the gateway sends for one order id after a cancel: order statuses and notices
// (202 "Order Canceled", 10147 "not found", ...), in order. Dropping it stops collecting them.
class CancelReplies {
  public:
    CancelReplies(CancelReplies&&) noexcept;
    CancelReplies& operator=(CancelReplies&&) noexcept;
    ~CancelReplies();

    // The next reply, waiting at most Timings::cancel_reply for it; Closed once the connection
    // has closed and nothing is left, TimedOut when the gateway went quiet for that long.
    std::expected<OrderUpdate, StreamEnd> next();
    std::int32_t order_id() const { return order_id_; }

  private:
    friend class TwsClient;
    CancelReplies(std::weak_ptr<TwsClient> client, std::int32_t order_id,
                  std::chrono::milliseconds limit,
                  std::shared_ptr<detail::Mailbox<OrderUpdate>> mailbox);
    void end();
    std::weak_ptr<TwsClient> client_;
    std::int32_t order_id_ = 0;
    std::chrono::milliseconds limit_{0};
    std::shared_ptr<detail::Mailbox<OrderUpdate>> mailbox_;
};

class TwsClient : public std::enable_shared_from_this<TwsClient> {
  public:
    // Connects to "host:port", sends the banner offering v176 alone, checks that the gateway
    // answers 176, sends START_API with `client_id` and returns once both NEXT_VALID_ID and
    // MANAGED_ACCTS arrived. Fails, with the socket closed, when the address does not parse, the
    // connect fails ("Connection refused"), the gateway ends the stream during the handshake
    // ("failed to fill whole buffer") or resets it ("connection reset"), answers another server
    // version, or does not get ready within Timings::handshake.
    static Result<std::shared_ptr<TwsClient>> connect(std::string_view address,
                                                      std::int32_t client_id, Timings timings = {});

    ~TwsClient();
    TwsClient(const TwsClient&) = delete;
    TwsClient& operator=(const TwsClient&) = delete;

    // The server version agreed in the handshake: always 176.
    int server_version() const;
    std::int32_t client_id() const;
    // The connection time text of the server's reply, informational only.
    const std::string& connection_time() const;

    // The account codes of the login in the order the gateway listed them (at connect, or in a
    // later MANAGED_ACCTS), empty items dropped.
    Result<std::vector<std::string>> managed_accounts() const;

    // The next id, advancing the counter atomically: every call answers a different id. The
    // counter starts at the NEXT_VALID_ID of the handshake and moves above every order id the
    // gateway reports for this client id; request ids come from the same counter, so order ids
    // and request ids never collide in the gateway's error replies. Orders take theirs inside
    // place_order.
    std::int32_t next_order_id();

    // REQ_ACCOUNT_SUMMARY for `group` ("All") and the comma-separated `tags`; the rows up to the
    // end marker, after which the subscription is cancelled. At most two run at once (the
    // gateway's limit); a third waits its turn (at most Timings::fetch_queue). Fails when the
    // request cannot be encoded or sent, or that wait ran out.
    Result<ListReply<AccountSummaryRow>> account_summary(std::string_view group,
                                                         std::string_view tags);

    // REQ_POSITIONS: every position of every account of the login up to POSITION_END, after
    // which the subscription is cancelled. The rows carry no request id, so one positions
    // request is outstanding at a time: a second fetch waits (at most Timings::fetch_queue) and
    // then sends its own request, so each caller gets a complete list of its own. The answer of
    // a fetch that timed out is drained to its end marker before the next request goes out; when
    // it does not end within Timings::late_answer, the connection is closed, since no
    // later answer could be told from it. Fails when the request cannot be sent, the wait for
    // the earlier fetch ran out, or the connection closed.
    Result<ListReply<PositionRow>> positions();

    // REQ_ALL_OPEN_ORDERS: the open orders of every API client of the login, with the order
    // statuses and order notices that arrive among them, up to OPEN_ORDER_END. One at a time, as
    // for positions.
    Result<ListReply<OrderUpdate>> all_open_orders();

    // PLACE_ORDER with every field of a plain STK MKT or LMT order under the next order id,
    // which it answers; succeeds once the request is sent, without waiting for any
    // acknowledgement. The id is taken and the order sent in one step, so the ids of orders
    // placed from many threads reach the gateway in increasing order. Fails when the order
    // cannot be encoded (an order type other than MKT/LMT, a LMT without a price, a number that
    // is not finite, a text with characters outside printable ASCII) or cannot be sent.
    // `on_id`, when given, is called with the order's id once the order is encoded and before
    // it is sent (under the send lock: it must not send), so the caller can know the order
    // before any answer of the gateway can arrive.
    Result<std::int32_t> place_order(const Contract& contract, const Order& order,
                                     const std::function<void(std::int32_t)>& on_id = {});

    // CANCEL_ORDER for `order_id` (the manual-cancel time usually empty: "yyyyMMdd-HH:mm:ss");
    // answers the stream of the gateway's replies for that order id. Fails when the request
    // cannot be sent.
    Result<CancelReplies> cancel_order(std::int32_t order_id,
                                       std::string_view manual_order_cancel_time = {});

    // Opens a stream of the session's order messages (see OrderUpdates).
    Result<OrderUpdates> order_updates();

    // REQ_PNL for `account` (no model code in this system); the updates until the connection
    // closes. Fails when the request cannot be sent.
    Result<PnlSubscription> pnl(std::string_view account, std::string_view model_code = {});

    // Opens a stream of the gateway's connectivity changes (see LinkChanges).
    Result<LinkChanges> link_changes();
    // True from a 1100 notice (the gateway lost its connection to IB) until the next 1101 or 1102.
    bool ib_link_lost() const;
    // Makes every live P&L subscription again under a new request id, after a cancel of the old
    // one, as the gateway asks once it has restored its link with data lost (1101). Each
    // subscription's updates go on arriving where they did. Fails when a request cannot be sent.
    Result<void> renew_pnl();

    // REQ_MATCHING_SYMBOLS: the gateway's matches (up to 16) for the start of a ticker or a word
    // of a company name; an empty list when nothing matches. One request goes out per
    // Timings::matching_symbols_spacing (the gateway's pacing): a lookup that comes sooner waits
    // for its turn, and fails unsent when a newer lookup comes while it waits. Fails on an error
    // reply, a closed connection or no answer within Timings::matching_symbols.
    Result<std::vector<SymbolSample>> matching_symbols(std::string_view pattern);
    // The failure of a matching_symbols lookup that a newer one replaced while it waited.
    static Error lookup_replaced();

    // REQ_CONTRACT_DATA: every contract matching `contract` up to the end marker; an empty list
    // when the gateway has no security definition for it (error 200). Fails on another error
    // reply, a closed connection or no complete answer within Timings::contract_details.
    Result<std::vector<ContractDetails>> contract_details(const Contract& contract);

    // False once the connection has closed (the gateway ended it, or close() was called).
    bool is_connected() const;

    // The latest connection notices (id -1), oldest first; a bounded log.
    std::vector<Notice> recent_notices() const;

    // Closes the connection now: every waiting call fails and every subscription ends. Also what
    // the destructor does.
    void close();

  private:
    friend class PnlSubscription;
    friend class CancelReplies;
    explicit TwsClient(std::unique_ptr<detail::Connection> connection);

    void end_pnl(const std::shared_ptr<detail::Mailbox<PnlUpdate>>& mailbox);
    void end_cancel_replies(std::int32_t order_id,
                            const std::shared_ptr<detail::Mailbox<OrderUpdate>>& mailbox);

    std::unique_ptr<detail::Connection> connection_;
};

}  // namespace velmora::ibkr::tws
