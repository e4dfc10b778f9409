// Which base URLs may carry the login: https anywhere, plain http only to this machine.
#include "config/base_url.hpp"

#include <gtest/gtest.h>

namespace velmora::config {
namespace {

TEST(BaseUrl, HttpsAnywhereAndHttpOnlyToThisMachine) {
    const std::string_view allowed[] = {
        "https://trade.example.com",
        "HTTPS://trade.example.com/",
        "https://trade.example.com:8443/platform",
        "http://127.0.0.1:43003",
        "http://127.255.0.9/",
        "http://localhost",
        "http://LocalHost:8080/dx?x=1",
        "http://[::1]:43003",
        "http://[::1]",
        "HTTP://127.0.0.1",
    };
    for (const std::string_view url : allowed) {
        EXPECT_TRUE(check_base_url(url)) << url;
    }
    const std::string_view refused[] = {
        "",
        "127.0.0.1:43003",
        "trade.example.com",
        "http://trade.example.com",
        "http://10.0.0.1:8080",
        "http://128.0.0.1",
        "http://127.0.0.1.example.com",
        "http://127.0.0.1@example.com/",
        "http://localhost@example.com",
        "http://localhost.example.com",
        "http://127.1",
        "http://127.0.0.256",
        "http://0x7f.0.0.1",
        "http://[::2]:80",
        "http://[::1]x",
        "http://127.0.0.1:80:81",
        "http://127.0.0.1:port",
        " https://trade.example.com",
        "ftp://trade.example.com",
        "ws://127.0.0.1",
        "//trade.example.com",
    };
    for (const std::string_view url : refused) {
        const auto checked = check_base_url(url);
        ASSERT_FALSE(checked) << url;
        EXPECT_EQ(checked.error().display(), "config error: base_url must start with https://")
            << url;
    }
}

}  // namespace
}  // namespace velmora::config
