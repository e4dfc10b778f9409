// Whether the platform has ended the login of a connected session. A platform that forgets a
// session answers every REST call 401 while its push channel may stream on, so a live stream
// proves nothing: the first 401 marks the login ended, the stream thread then ends the push
// channel as if the platform had closed it, and the session's end is reported with the reason.
// Shared by the handle and the stream thread; any thread.
#pragma once

#include <atomic>
#include <string_view>

#include "net/http_message.hpp"

namespace velmora::dxtrade {

inline constexpr std::string_view kLoginEndedText =
    "The platform ended the login (HTTP 401): connect again";

class LoginEnd {
  public:
    // Takes note of one answer of the session's requests: a 401 ends the login for good.
    void note(const net::HttpResult& outcome);
    void note_status(int status);

    bool ended() const { return ended_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> ended_{false};
};

}  // namespace velmora::dxtrade
