#include "ibkr/types/notice_codes.hpp"

namespace velmora::ibkr::types {

bool is_order_failure(int code) {
    if (code >= 2100 && code <= 2199) {
        return false;
    }
    switch (code) {
        case 202:
        case 399:
        case 404:
        case 10311:
            return false;
        default:
            return true;
    }
}

}  // namespace velmora::ibkr::types
