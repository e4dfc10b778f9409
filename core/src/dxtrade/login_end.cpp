/*
 * Holds the end of a login as one atomic int, where -1 means live, and maps each lapse to its user
 * text.
 */
#include "dxtrade/login_end.hpp"

namespace velmora::dxtrade {

std::string_view lapse_text(LoginLapse lapse) {
    switch (lapse) {
        case LoginLapse::Unauthorized:
            return kLoginEndedText;
        case LoginLapse::RedirectedToLogin:
            return kLoginRedirectedText;
    }
    return kLoginEndedText;
}

void LoginEnd::end(LoginLapse lapse) {
    int live = kLive;
    // The exchange succeeds only while the value is still kLive, so a later lapse cannot replace
    // the first.
    lapse_.compare_exchange_strong(live, static_cast<int>(lapse), std::memory_order_acq_rel);
}

std::optional<LoginLapse> LoginEnd::lapse() const {
    const int lapse = lapse_.load(std::memory_order_acquire);
    if (lapse == kLive) {
        return std::nullopt;
    }
    return static_cast<LoginLapse>(lapse);
}

}  // namespace velmora::dxtrade
