/*
 * Reads the replies to one cancel request until one of them settles it, then returns a
 * confirmation text or an error. await_cancel fetches the replies, and ReplyOutcome, called
 * through std::visit, judges each by its type; an empty optional from it means read on.
 */
#include "ibkr/cancel_outcome.hpp"

#include <optional>

#include "ibkr/texts.hpp"
#include "ibkr/types/notice_codes.hpp"

namespace velmora::ibkr {

namespace {

Error cancel_error(std::string_view why) {
    return Error::config(texts::cancel_failure(why));
}

// What one reply settles: the answer, or nothing when the cancel is still under way.
class ReplyOutcome {
  public:
    // The order id serves only the confirmation text. Replies are not compared with it, so the
    // stream must belong to that one order.
    ReplyOutcome(std::int32_t order_id, std::int32_t own_client_id)
        : order_id_(order_id), own_client_id_(own_client_id) {}

    std::optional<Result<std::string>> operator()(const tws::OrderStatus& status) const {
        if (status.client_id != own_client_id_) {
            return std::nullopt;
        }
        if (status.status == "Cancelled" || status.status == "ApiCancelled") {
            return cancelled();
        }
        return std::nullopt;
    }

    std::optional<Result<std::string>> operator()(const tws::Notice& notice) const {
        switch (types::classify_order_notice(notice.code)) {
            case types::OrderNotice::CancelConfirmed:
                return cancelled();
            case types::OrderNotice::CancelRefused:
            case types::OrderNotice::OrderFailure:
                return std::unexpected(cancel_error(notice.message));
            case types::OrderNotice::Informational:
                break;
        }
        return std::nullopt;
    }

    // Catches the reply types without an overload of their own, as std::visit needs a call for
    // each alternative. The exact non-template overloads win over it.
    template <class Other>
    std::optional<Result<std::string>> operator()(const Other&) const {
        return std::nullopt;
    }

  private:
    Result<std::string> cancelled() const { return texts::order_cancelled(order_id_); }

    std::int32_t order_id_;
    std::int32_t own_client_id_;
};

}  // namespace

Result<std::string> await_cancel(tws::CancelReplies& replies, std::int32_t own_client_id) {
    const ReplyOutcome outcome(replies.order_id(), own_client_id);
    while (true) {
        auto reply = replies.next();
        if (!reply) {
            // The end of the replies is no confirmation: the order may well still be working.
            return std::unexpected(cancel_error(reply.error() == tws::StreamEnd::Closed
                                                    ? texts::kCancelConnectionClosed
                                                    : texts::kCancelNotConfirmed));
        }
        // The optional says whether the cancel is settled, the Result inside it how. A refusal
        // therefore also enters this branch and is returned as an error.
        if (auto settled = std::visit(outcome, *reply)) {
            return std::move(*settled);
        }
    }
}

}  // namespace velmora::ibkr
