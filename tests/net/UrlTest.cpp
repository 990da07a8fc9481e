#include "net/Url.h"

#include <gtest/gtest.h>

using namespace vantorel::net;

TEST(Url, SplitsAddressesAsTheTransferReadsThem) {
    const auto full = parseUrl("HTTPS://u%40x:p%3Aw@Example.com:8443/a/b?c=d#frag");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->scheme, "https");
    EXPECT_EQ(full->user, "u%40x"); // escapes kept: the caller decides whether to decode
    EXPECT_EQ(full->password, "p%3Aw");
    EXPECT_EQ(full->port, "8443");
    EXPECT_EQ(full->path, "/a/b");
    EXPECT_EQ(full->query, "c=d");
    EXPECT_EQ(full->origin(), "https://" + full->host + ":8443");

    const auto ipv6 = parseUrl("http://[::1]/x");
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->host, "[::1]");
    EXPECT_EQ(ipv6->port, "");
    EXPECT_EQ(parseUrl("http://[::1]/x", {.defaultPort = true})->origin(), "http://[::1]:80");
    EXPECT_EQ(parseUrl("https://h", {.defaultPort = true})->origin(), "https://h:443");
    EXPECT_EQ(parseUrl("https://h")->path, "/");

    EXPECT_FALSE(parseUrl("no scheme here"));
    EXPECT_FALSE(parseUrl("http://"));
    EXPECT_FALSE(parseUrl("http://[::1/x"));
    EXPECT_FALSE(parseUrl("http://host:99999/"));
}
