/*
 * Carries out requests to TWS over one shared Connection and turns the incoming messages into
 * replies, streams and errors. A request that awaits an answer registers its mailbox before it is
 * sent, since the reader started in connect may deliver the answer at once; the call then reads
 * the box until an end marker, a refusal, the deadline or the close of the connection. P&L
 * subscriptions and cancel replies hold the client only weakly, so they do not keep it alive, and
 * they unregister themselves when they end.
 */
#include "ibkr/tws/client.hpp"

#include <fmt/format.h>

#include "ibkr/tws/connection.hpp"
#include "ibkr/tws/errors.hpp"
#include "ibkr/tws/requests.hpp"

namespace velmora::ibkr::tws {

namespace {

using Steady = std::chrono::steady_clock;
using detail::MessageBox;

// The request names that appear in error texts.
constexpr std::string_view kAccountSummary = "account summary";
constexpr std::string_view kPositions = "positions";
constexpr std::string_view kOpenOrders = "open orders";
constexpr std::string_view kPlaceOrder = "place order";
constexpr std::string_view kCancelOrder = "cancel order";
constexpr std::string_view kMatchingSymbols = "matching symbols";
constexpr std::string_view kContractDetails = "contract details";

// Codes 2100 to 2199, both ends included, do not end a request: the loops that wait on a request
// id skip them and read on. A notice 2104 is passed over, while 2200 is taken as a refusal.
bool is_informational(std::int32_t code) {
    return code >= 2100 && code <= 2199;
}

// How a list read ended, for the failure of a ListReply.
Error list_end_failure(const detail::Connection& connection, const MessageBox& box,
                       std::string_view request, std::optional<std::int32_t> id,
                       std::chrono::milliseconds limit, StreamEnd end) {
    // A timeout is told apart first, because the connection may still be open then and have no
    // close reason to report.
    if (end == StreamEnd::TimedOut) {
        return errors::no_answer(request, id, limit);
    }
    // A refusal stored in the box says which answer could not be read. That is more exact than the
    // close reason, so it takes precedence.
    if (const std::optional<Notice> unreadable = box.refusal()) {
        return errors::unreadable_answer(request, unreadable->message);
    }
    return errors::connection_closed(request, connection.close_reason());
}

// Holds one turn of a TurnGate for the life of a fetch.
class Turn {
  public:
    // Does not enter the gate itself. The caller must have come through enter_turn successfully,
    // or the destructor would give back a turn that was not held.
    explicit Turn(detail::TurnGate& gate) : gate_(&gate) {}
    // A copy would leave the gate a second time for a single entry.
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { gate_->leave(); }

  private:
    detail::TurnGate* gate_;
};

// Waits at most fetch_queue for the gate. Success obliges the caller to leave the gate once, which
// a Turn created directly afterwards takes care of; after an error there is nothing to give back.
Result<void> enter_turn(detail::TurnGate& gate, const detail::Connection& connection,
                        std::string_view request) {
    const auto limit = connection.timings.fetch_queue;
    switch (gate.enter(Steady::now() + limit)) {
        case detail::TurnGate::Outcome::Entered:
            return {};
        case detail::TurnGate::Outcome::TimedOut:
            return std::unexpected(errors::queue_wait(request, limit));
        case detail::TurnGate::Outcome::Closed:
            break;
    }
    return std::unexpected(errors::connection_closed(request, connection.close_reason()));
}

}  // namespace

// --- OrderUpdates ---------------------------------------------------------------------------

OrderUpdates::OrderUpdates(std::shared_ptr<detail::Mailbox<OrderUpdate>> mailbox)
    : mailbox_(std::move(mailbox)) {}
OrderUpdates::OrderUpdates(OrderUpdates&&) noexcept = default;
OrderUpdates& OrderUpdates::operator=(OrderUpdates&&) noexcept = default;
// A moved-from object has no mailbox and closes nothing, so only the last holder ends the stream.
OrderUpdates::~OrderUpdates() {
    if (mailbox_) {
        mailbox_->close();
    }
}
// Does not wait. An empty answer means either that no update is waiting or that the stream is
// over; ended() tells the two apart.
std::optional<OrderUpdate> OrderUpdates::try_next() {
    return mailbox_ ? mailbox_->try_pop() : std::nullopt;
}
std::expected<OrderUpdate, StreamEnd> OrderUpdates::next_for(std::chrono::milliseconds limit) {
    if (!mailbox_) {
        return std::unexpected(StreamEnd::Closed);
    }
    return mailbox_->pop_for(limit);
}
// A moved-from object counts as ended, so a loop that polls until the end also stops on it.
bool OrderUpdates::ended() const {
    return !mailbox_ || mailbox_->ended();
}

// --- LinkChanges ----------------------------------------------------------------------------

LinkChanges::LinkChanges(std::shared_ptr<detail::Mailbox<LinkChange>> mailbox)
    : mailbox_(std::move(mailbox)) {}
LinkChanges::LinkChanges(LinkChanges&&) noexcept = default;
LinkChanges& LinkChanges::operator=(LinkChanges&&) noexcept = default;
LinkChanges::~LinkChanges() {
    if (mailbox_) {
        mailbox_->close();
    }
}
// After a move the answer is Closed at once, without waiting out the limit.
std::expected<LinkChange, StreamEnd> LinkChanges::next_for(std::chrono::milliseconds limit) {
    if (!mailbox_) {
        return std::unexpected(StreamEnd::Closed);
    }
    return mailbox_->pop_for(limit);
}

// --- PnlSubscription ------------------------------------------------------------------------

PnlSubscription::PnlSubscription(std::weak_ptr<TwsClient> client, std::int32_t req_id,
                                 std::shared_ptr<detail::Mailbox<PnlUpdate>> mailbox)
    : client_(std::move(client)), req_id_(req_id), mailbox_(std::move(mailbox)) {}

// The request id is merely copied and remains in the source. It is the emptied mailbox_ that marks
// the source as having no subscription left to end.
PnlSubscription::PnlSubscription(PnlSubscription&& other) noexcept
    : client_(std::move(other.client_)),
      req_id_(other.req_id_),
      mailbox_(std::move(other.mailbox_)) {}

PnlSubscription& PnlSubscription::operator=(PnlSubscription&& other) noexcept {
    // Without this test a self-assignment would end the very subscription it is meant to keep.
    if (this != &other) {
        // The old subscription must be ended while its mailbox and client are still at hand;
        // overwriting them first would leave it open at the connection.
        end();
        client_ = std::move(other.client_);
        req_id_ = other.req_id_;
        mailbox_ = std::move(other.mailbox_);
    }
    return *this;
}

PnlSubscription::~PnlSubscription() {
    end();
}

// Runs from the destructor and from move assignment, and does nothing the second time because the
// mailbox is moved out first. The mailbox is closed even if the client is already gone; in that
// case there is no connection left to tell.
void PnlSubscription::end() {
    if (!mailbox_) {
        return;
    }
    const std::shared_ptr<detail::Mailbox<PnlUpdate>> mailbox = std::move(mailbox_);
    mailbox->close();
    if (auto client = client_.lock()) {
        // The subscription is named by its mailbox, not by req_id_.
        client->end_pnl(mailbox);
    }
}

// Passes no time limit, unlike next_for; an empty answer means that the subscription has nothing
// more to give.
std::optional<PnlUpdate> PnlSubscription::next() {
    return mailbox_ ? mailbox_->pop() : std::nullopt;
}

std::expected<PnlUpdate, StreamEnd> PnlSubscription::next_for(std::chrono::milliseconds limit) {
    if (!mailbox_) {
        return std::unexpected(StreamEnd::Closed);
    }
    return mailbox_->pop_for(limit);
}

std::optional<Notice> PnlSubscription::refusal() const {
    return mailbox_ ? mailbox_->refusal() : std::nullopt;
}

// --- CancelReplies --------------------------------------------------------------------------

CancelReplies::CancelReplies(std::weak_ptr<TwsClient> client, std::int32_t order_id,
                             std::chrono::milliseconds limit,
                             std::shared_ptr<detail::Mailbox<OrderUpdate>> mailbox)
    : client_(std::move(client)),
      order_id_(order_id),
      limit_(limit),
      mailbox_(std::move(mailbox)) {}

CancelReplies::CancelReplies(CancelReplies&& other) noexcept
    : client_(std::move(other.client_)),
      order_id_(other.order_id_),
      limit_(other.limit_),
      mailbox_(std::move(other.mailbox_)) {}

// Ends the replies held so far before taking over the others, so that the earlier registration
// does not stay behind at the connection.
CancelReplies& CancelReplies::operator=(CancelReplies&& other) noexcept {
    if (this != &other) {
        end();
        client_ = std::move(other.client_);
        order_id_ = other.order_id_;
        limit_ = other.limit_;
        mailbox_ = std::move(other.mailbox_);
    }
    return *this;
}

CancelReplies::~CancelReplies() {
    end();
}

// Closes the mailbox, then has the client unregister it under its order id. If the client is gone,
// closing is all that remains to be done.
void CancelReplies::end() {
    if (!mailbox_) {
        return;
    }
    mailbox_->close();
    if (auto client = client_.lock()) {
        client->end_cancel_replies(order_id_, mailbox_);
    }
    // Comes last because the call above still needs the mailbox. Once it is empty, another end()
    // returns at once.
    mailbox_.reset();
}

// The limit applies to each call anew, not to the cancel as a whole: with a limit of 5 seconds,
// three calls in a row can take up to 15.
std::expected<OrderUpdate, StreamEnd> CancelReplies::next() {
    if (!mailbox_) {
        return std::unexpected(StreamEnd::Closed);
    }
    return mailbox_->pop_for(limit_);
}

// --- TwsClient ------------------------------------------------------------------------------

TwsClient::TwsClient(std::unique_ptr<detail::Connection> connection)
    : connection_(std::move(connection)) {}

// Streams may outlive the client, so the connection is closed here with a reason of its own before
// it is destroyed.
TwsClient::~TwsClient() {
    connection_->close("the client was released");
}

// Connects in a fixed order: the handshake runs directly on the socket, and only afterwards does
// the Connection take the socket over and start its reader. Two readers on one socket would take
// bytes from each other. A failure in either of the first two steps is passed on unchanged.
Result<std::shared_ptr<TwsClient>> TwsClient::connect(std::string_view address,
                                                      std::int32_t client_id, Timings timings) {
    auto socket = Socket::connect(address, timings.connect, timings.send);
    if (!socket) {
        return std::unexpected(socket.error());
    }
    auto handshake = detail::run_handshake(*socket, client_id, timings);
    if (!handshake) {
        return std::unexpected(handshake.error());  // the socket closes on the way out
    }
    // Taken out before the handshake is moved into the Connection, because start_reader needs
    // these bytes to begin with.
    std::string leftover = std::move(handshake->leftover);
    auto connection = std::make_unique<detail::Connection>(std::move(*socket), client_id, timings,
                                                           std::move(*handshake));
    connection->start_reader(std::move(leftover));
    // The client must be owned by a shared_ptr: pnl and cancel_order call weak_from_this, and the
    // objects they return reach the client through it when they end.
    return std::shared_ptr<TwsClient>(new TwsClient(std::move(connection)));
}

int TwsClient::server_version() const {
    return wire::kServerVersion;
}
std::int32_t TwsClient::client_id() const {
    return connection_->client_id;
}
const std::string& TwsClient::connection_time() const {
    return connection_->connection_time;
}

Result<std::vector<std::string>> TwsClient::managed_accounts() const {
    return connection_->accounts();
}

// Answers the value before the increment: at 41 the caller gets 41 and the next one 42. Request
// ids are drawn from the same counter, so the sequence of order ids has gaps. The increment is
// atomic, so two threads do not get the same number.
std::int32_t TwsClient::next_order_id() {
    return connection_->next_id.fetch_add(1);
}

// Summaries take turns on a connection. An error before the request is out becomes the error of
// the Result; a timeout, a refusal or a close after that goes into reply.failure, beside the rows
// that had already arrived. Callers must therefore look at failure before they take the rows for
// complete.
Result<ListReply<AccountSummaryRow>> TwsClient::account_summary(std::string_view group,
                                                                std::string_view tags) {
    auto& c = *connection_;
    if (auto entered = enter_turn(c.account_summary_turn, c, kAccountSummary); !entered) {
        return std::unexpected(entered.error());
    }
    // Gives the turn back on every return below. On the normal path that happens after the cancel
    // is sent, so the next summary cannot start ahead of it.
    Turn turn(c.account_summary_turn);
    const std::int32_t req_id = next_order_id();
    auto request = requests::req_account_summary(req_id, group, tags);
    if (!request) {
        return std::unexpected(request.error());
    }
    auto box = c.expect_request(req_id);
    if (auto sent = c.send(kAccountSummary, *request); !sent) {
        // Nobody will read the box now, so its registration must not stay behind.
        c.forget_request(req_id);
        return std::unexpected(sent.error());
    }
    ListReply<AccountSummaryRow> reply;
    // Set once for the whole list, and rows do not extend it: with a limit of 10 seconds, a row
    // that arrives after 9 leaves 1 second for the rest.
    const auto deadline = Steady::now() + c.timings.account_summary;
    while (true) {
        auto message = box->pop_until(deadline);
        if (!message) {
            reply.failure = list_end_failure(c, *box, kAccountSummary, req_id,
                                             c.timings.account_summary, message.error());
            break;
        }
        if (auto* row = std::get_if<AccountSummaryRow>(&*message)) {
            reply.items.push_back(std::move(*row));
        } else if (std::holds_alternative<AccountSummaryEnd>(*message)) {
            break;
        } else if (auto* notice = std::get_if<Notice>(&*message);
                   notice && !is_informational(notice->code)) {
            reply.failure = errors::refused(kAccountSummary, *notice);
            break;
        }
    }
    // The summary stays subscribed until cancelled; this call wanted one snapshot.
    c.forget_request(req_id);
    if (c.is_open()) {
        (void)c.send(kAccountSummary, requests::cancel_account_summary(req_id));
    }
    return reply;
}

namespace {

// One positions or open-orders fetch: the list's turn, the sink, the request, the rows to the
// end marker, the cancel. `take` files one message into the reply and says whether it ended it.
// A fetch that gives up leaves its answer to be drained before the next request of its kind, and
// sends no cancel then: the next request's own cancel follows its own answer.
template <class Item, class Take>
Result<ListReply<Item>> fetch_unkeyed_list(detail::Connection& c, detail::Connection::ListKind kind,
                                           std::string_view name, std::chrono::milliseconds limit,
                                           const std::string& request, const std::string* cancel,
                                           Take take) {
    auto box = std::make_shared<MessageBox>();
    if (auto entered = c.begin_list(kind, name, box); !entered) {
        return std::unexpected(entered.error());
    }
    if (auto sent = c.send(name, request); !sent) {
        // begin_list succeeded, so the list must be ended even though nothing was sent, or the
        // next fetch of this kind would find it still in progress.
        c.end_list(kind, c.timings.late_answer);
        return std::unexpected(sent.error());
    }
    ListReply<Item> reply;
    const auto deadline = Steady::now() + limit;
    while (true) {
        auto message = box->pop_until(deadline);
        if (!message) {
            // This kind of request has no id, so the error text gets none.
            reply.failure = list_end_failure(c, *box, name, std::nullopt, limit, message.error());
            break;
        }
        if (take(*message, reply.items)) {
            break;
        }
    }
    c.end_list(kind, c.timings.late_answer);
    // Only a list that arrived whole is cancelled, and only if the caller gave a cancel request.
    if (cancel && !reply.failure && c.is_open()) {
        (void)c.send(name, *cancel);
    }
    return reply;
}

}  // namespace

// Reads one snapshot of the positions and then cancels the subscription. The cancel request is
// built beforehand into a local, because the fetch receives only a pointer to it.
Result<ListReply<PositionRow>> TwsClient::positions() {
    auto& c = *connection_;
    const std::string cancel = requests::cancel_positions();
    return fetch_unkeyed_list<PositionRow>(
        c, detail::Connection::ListKind::Positions, kPositions, c.timings.positions,
        requests::req_positions(), &cancel,
        [](IncomingMessage& message, std::vector<PositionRow>& rows) {
            if (auto* row = std::get_if<PositionRow>(&message)) {
                // An update of a position already listed (a change racing the list) replaces it
                // where it stands, so each position appears once.
                for (auto& listed : rows) {
                    // Account and contract together identify a position. A second row for contract
                    // 7 in account A replaces the first, while contract 7 in account B gets a row
                    // of its own.
                    if (listed.account == row->account &&
                        listed.contract.con_id == row->contract.con_id) {
                        listed = std::move(*row);
                        return false;
                    }
                }
                rows.push_back(std::move(*row));
                return false;
            }
            // Other messages, notices among them, neither add a row nor end the read.
            return std::holds_alternative<PositionEnd>(message);
        });
}

// Collects orders, their statuses and notices in one list, in the order of arrival. No cancel is
// passed.
Result<ListReply<OrderUpdate>> TwsClient::all_open_orders() {
    auto& c = *connection_;
    return fetch_unkeyed_list<OrderUpdate>(
        c, detail::Connection::ListKind::OpenOrders, kOpenOrders, c.timings.open_orders,
        requests::req_all_open_orders(), nullptr,
        [](IncomingMessage& message, std::vector<OrderUpdate>& items) {
            if (auto* order = std::get_if<OpenOrder>(&message)) {
                items.emplace_back(std::move(*order));
            } else if (auto* status = std::get_if<OrderStatus>(&message)) {
                items.emplace_back(std::move(*status));
            } else if (auto* notice = std::get_if<Notice>(&message)) {
                // A notice becomes an entry whatever its code; it does not end the read, unlike in
                // the requests with an id.
                items.emplace_back(std::move(*notice));
            }
            // The moves above empty the value but leave the message's kind as it was, so this test
            // still holds after them.
            return std::holds_alternative<OpenOrderEnd>(message);
        });
}

// The request is built inside the callback because its bytes contain the order id, which
// send_with_next_id supplies.
Result<std::int32_t> TwsClient::place_order(const Contract& contract, const Order& order,
                                            const std::function<void(std::int32_t)>& on_id) {
    return connection_->send_with_next_id(kPlaceOrder, [&](std::int32_t order_id) {
        auto bytes = requests::place_order(order_id, contract, order);
        // The caller learns the id before the bytes are handed over for sending, so it can record
        // the order before any reply to it arrives. A request that could not be built is not
        // announced. If sending then fails, on_id has already run, so its call is no proof that
        // the order went out.
        if (bytes && on_id) {
            on_id(order_id);
        }
        return bytes;
    });
}

// Success means only that the cancel was sent. Whether the gateway confirms it must be read from
// the CancelReplies, which have to be kept until then: destroying them ends the registration.
Result<CancelReplies> TwsClient::cancel_order(std::int32_t order_id,
                                              std::string_view manual_order_cancel_time) {
    auto& c = *connection_;
    auto request = requests::cancel_order(order_id, manual_order_cancel_time);
    if (!request) {
        return std::unexpected(request.error());
    }
    auto box = c.expect_cancel_replies(order_id);
    if (auto sent = c.send(kCancelOrder, *request); !sent) {
        c.forget_cancel_replies(order_id, box);
        return std::unexpected(sent.error());
    }
    return CancelReplies(weak_from_this(), order_id, c.timings.cancel_reply, std::move(box));
}

Result<OrderUpdates> TwsClient::order_updates() {
    return OrderUpdates(connection_->open_order_stream());
}

Result<PnlSubscription> TwsClient::pnl(std::string_view account, std::string_view model_code) {
    auto opened = connection_->open_pnl(account, model_code);
    if (!opened) {
        return std::unexpected(std::move(opened.error()));
    }
    // The pair holds the request id first and the mailbox second.
    return PnlSubscription(weak_from_this(), opened->first, std::move(opened->second));
}

// Called by PnlSubscription::end once it has closed the mailbox.
void TwsClient::end_pnl(const std::shared_ptr<detail::Mailbox<PnlUpdate>>& mailbox) {
    connection_->close_pnl(mailbox);
}

Result<void> TwsClient::renew_pnl() {
    return connection_->renew_pnl();
}

Result<LinkChanges> TwsClient::link_changes() {
    return LinkChanges(connection_->open_link_stream());
}

bool TwsClient::ib_link_lost() const {
    return connection_->ib_link_lost();
}

void TwsClient::end_cancel_replies(std::int32_t order_id,
                                   const std::shared_ptr<detail::Mailbox<OrderUpdate>>& mailbox) {
    connection_->forget_cancel_replies(order_id, mailbox);
}

// The same error that matching_symbols gives a lookup whose wait ended as superseded.
Error TwsClient::lookup_replaced() {
    return errors::superseded(kMatchingSymbols);
}

Result<std::vector<SymbolSample>> TwsClient::matching_symbols(std::string_view pattern) {
    auto& c = *connection_;
    // Waits before an id is drawn or a request built, so a superseded lookup sends nothing. Unlike
    // the turn of account_summary, this one is not given back afterwards.
    switch (c.matching_symbols_turn.wait_turn()) {
        case detail::Pacer::Turn::Go:
            break;
        case detail::Pacer::Turn::Superseded:
            return std::unexpected(lookup_replaced());
        case detail::Pacer::Turn::Closed:
            return std::unexpected(errors::connection_closed(kMatchingSymbols, c.close_reason()));
    }
    const std::int32_t req_id = next_order_id();
    auto request = requests::req_matching_symbols(req_id, pattern);
    if (!request) {
        return std::unexpected(request.error());
    }
    auto box = c.expect_request(req_id);
    if (auto sent = c.send(kMatchingSymbols, *request); !sent) {
        c.forget_request(req_id);
        return std::unexpected(sent.error());
    }
    const auto deadline = Steady::now() + c.timings.matching_symbols;
    // Starts out as an empty success; each way out of the loop assigns the real outcome.
    Result<std::vector<SymbolSample>> answer;
    while (true) {
        auto message = box->pop_until(deadline);
        if (!message) {
            answer = std::unexpected(list_end_failure(c, *box, kMatchingSymbols, req_id,
                                                      c.timings.matching_symbols, message.error()));
            break;
        }
        if (auto* samples = std::get_if<SymbolSamples>(&*message)) {
            // All samples come in one message, so there is no end marker to wait for.
            answer = std::move(samples->samples);
            break;
        }
        if (auto* notice = std::get_if<Notice>(&*message);
            notice && !is_informational(notice->code)) {
            answer = std::unexpected(errors::refused(kMatchingSymbols, *notice));
            break;
        }
    }
    c.forget_request(req_id);
    return answer;
}

// Takes no turn: lookups running side by side are kept apart by their request ids. Unlike
// account_summary, a failure replaces the details collected so far, so the caller gets either the
// whole answer or an error.
Result<std::vector<ContractDetails>> TwsClient::contract_details(const Contract& contract) {
    auto& c = *connection_;
    const std::int32_t req_id = next_order_id();
    auto request = requests::req_contract_data(req_id, contract);
    if (!request) {
        return std::unexpected(request.error());
    }
    auto box = c.expect_request(req_id);
    if (auto sent = c.send(kContractDetails, *request); !sent) {
        c.forget_request(req_id);
        return std::unexpected(sent.error());
    }
    // "No security definition" (200) ends the request without CONTRACT_DATA_END.
    constexpr std::int32_t kNoSecurityDefinition = 200;
    const auto deadline = Steady::now() + c.timings.contract_details;
    // Holds an empty vector from the start, which makes the push_back below valid. Assigning an
    // error takes the vector away, so each such branch leaves the loop at once.
    Result<std::vector<ContractDetails>> answer;
    while (true) {
        auto message = box->pop_until(deadline);
        if (!message) {
            answer = std::unexpected(list_end_failure(c, *box, kContractDetails, req_id,
                                                      c.timings.contract_details, message.error()));
            break;
        }
        if (auto* data = std::get_if<ContractData>(&*message)) {
            answer->push_back(std::move(data->details));
        } else if (std::holds_alternative<ContractDataEnd>(*message)) {
            break;
        } else if (auto* notice = std::get_if<Notice>(&*message);
                   notice && !is_informational(notice->code)) {
            // Code 200 leaves the answer as it stands, so an unknown contract yields an empty list
            // and not an error. Any other code outside 2100 to 2199 becomes a refusal.
            if (notice->code != kNoSecurityDefinition) {
                answer = std::unexpected(errors::refused(kContractDetails, *notice));
            }
            break;
        }
    }
    c.forget_request(req_id);
    return answer;
}

bool TwsClient::is_connected() const {
    return connection_->is_open();
}

std::vector<Notice> TwsClient::recent_notices() const {
    return connection_->recent_notices();
}

// Closes the connection while the object lives on. The destructor closes it again with a different
// reason, so Connection::close has to accept a second call.
void TwsClient::close() {
    connection_->close("the client closed the connection");
}

}  // namespace velmora::ibkr::tws
