// Opening a DXtrade session: login the way the platform's web page does, the push channel with
// its snapshot, the move to the configured account, the live-account guard and the default stock
// route. Blocks the calling thread for seconds (one or two snapshots plus the fixed waits of
// Timings); run it on a worker thread that serves nothing else meanwhile.
#pragma once

#include "broker/broker_session.hpp"
#include "config/config.hpp"
#include "config/credentials.hpp"
#include "dxtrade/timings.hpp"
#include "error.hpp"

namespace velmora::dxtrade {

// Connects with the user name and password of the system keyring.
Result<BrokerSession> connect(const config::Config& config);

// The same with the credentials of `credentials` and the waits of `timings`.
Result<BrokerSession> connect(const config::Config& config,
                              const config::CredentialStore& credentials, const Timings& timings);

// The CSRF token of the login page: the content attribute that follows the first name="csrf";
// "" when the page holds none.
std::string scrape_csrf_token(std::string_view page);

}  // namespace velmora::dxtrade
