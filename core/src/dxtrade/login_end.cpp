#include "dxtrade/login_end.hpp"

namespace velmora::dxtrade {

namespace {
constexpr int kUnauthorized = 401;
}  // namespace

void LoginEnd::note(const net::HttpResult& outcome) {
    if (!outcome) {
        if (const net::HttpResponse* refused = outcome.error().reply()) {
            note_status(refused->status);
        }
    }
}

void LoginEnd::note_status(int status) {
    if (status == kUnauthorized) {
        ended_.store(true, std::memory_order_release);
    }
}

}  // namespace velmora::dxtrade
