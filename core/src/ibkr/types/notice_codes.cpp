/*
 * Sorts a notice code by its effect on the order: the warning range is tested first, then single
 * codes, and an unlisted code counts as a failure.
 */
#include "ibkr/types/notice_codes.hpp"

namespace velmora::ibkr::types {

OrderNotice classify_order_notice(int code) {
    if (code >= 2100 && code <= 2199) {
        return OrderNotice::Informational;
    }
    switch (code) {
        case 399:
        case 404:
        case 10311:
            return OrderNotice::Informational;
        case 202:
            return OrderNotice::CancelConfirmed;
        case 10147:
        case 10148:
        case 161:
        case 135:
            return OrderNotice::CancelRefused;
        default:
            return OrderNotice::OrderFailure;
    }
}

}  // namespace velmora::ibkr::types
