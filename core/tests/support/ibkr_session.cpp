/*
 * Fills default-constructed settings with test values, leaving the other fields at their defaults,
 * and ties a reserved loopback port to the lifetime of one socket.
 */
#include "support/ibkr_session.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velmora::test_support {

using namespace std::chrono_literals;

config::Config ibkr_config(const IbkrSetup& setup) {
    config::Config config;
    config.broker.broker_type = config::BrokerType::Ibkr;
    config.broker.gateway_address = setup.address;
    config.broker.client_id = setup.client_id;
    config.account.id = setup.account;
    config.account.allow_live = setup.allow_live;
    return config;
}

ibkr::Timings fast_ibkr_timings() {
    ibkr::Timings timings;
    // These limits cost no time when the gateway answers, unlike the sleeps below.
    timings.client.connect = 10s;
    timings.client.handshake = 10s;
    timings.poll_sleeps = 2;
    timings.poll_sleep = 5ms;
    timings.idle_sleep = 2ms;
    timings.pnl_account_check = 5ms;
    timings.link_check = 5ms;
    return timings;
}

RefusingPort::RefusingPort() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // gtest's fatal assertions cannot be used in a constructor, so a failure is recorded and
    // construction continues.
    EXPECT_GE(socket_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero from the initialisation above, so the system picks a free one, which
    // getsockname() then reads back.
    EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    address_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

RefusingPort::~RefusingPort() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

}  // namespace velmora::test_support
