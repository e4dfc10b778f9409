// Whether the platform has ended the login of a connected session, and how it said so. A platform
// that forgets a session answers every REST call 401, or sends it to its login page, while its
// push channel may stream on, so a live stream proves nothing: the first such answer marks the
// login ended, the stream thread then ends the push channel as if the platform had closed it, and
// the session's end is reported with the reason. Shared by the handle and the stream thread; any
// thread.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

namespace velmora::dxtrade {

inline constexpr std::string_view kLoginEndedText =
    "The platform ended the login (HTTP 401): connect again";
inline constexpr std::string_view kLoginRedirectedText =
    "The platform ended the login (redirected to its login page): connect again";

// How a platform tells a session that its login is gone.
enum class LoginLapse { Unauthorized, RedirectedToLogin };

// The reason the user reads for a lapse.
std::string_view lapse_text(LoginLapse lapse);

class LoginEnd {
  public:
    // The login is ended for good; the first lapse noted is the one reported.
    void end(LoginLapse lapse);

    bool ended() const { return lapse_.load(std::memory_order_acquire) != kLive; }
    std::optional<LoginLapse> lapse() const;

  private:
    static constexpr int kLive = -1;
    std::atomic<int> lapse_{kLive};
};

}  // namespace velmora::dxtrade
