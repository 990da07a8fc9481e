#pragma once
// A proxy's address as users write it, in --proxy, the settings and the *_proxy variables:
// "scheme://user:password@host:port". The user and password are percent-decoded, as curl, wget
// and the variables take them ("p%40ss" is "p@ss"); the address handed to libcurl carries
// neither, they go to it apart. Schemes: http, https, socks5, socks5h (and, where the
// environment names them, socks4 and socks4a).

#include "common/Result.h"

#include <string>
#include <string_view>

namespace vantorel::net {

struct ProxyAddress {
    std::string scheme; // lower case
    std::string host;   // an IPv6 address in its brackets
    std::string port;   // digits; empty: the scheme's default
    std::string user;   // decoded
    std::string password;

    // "scheme://host[:port]": what libcurl is given, and what a message may show.
    std::string withoutCredentials() const;
};

struct ProxyRules {
    // A missing scheme means http, as curl and the variables read "host:3128".
    bool schemeOptional = false;
    bool credentialsAllowed = true;
    bool socks4 = false;
};

// The address, or an error whose message says what is wrong with it; the message never holds
// the user or the password.
Result<ProxyAddress> parseProxyAddress(std::string_view text, ProxyRules rules = {});

// The message for an address from `origin` ("--proxy", "设置", "环境变量 http_proxy") that
// could not be used: the origin first, so the user knows which one to fix.
std::string proxyProblemFrom(std::string_view origin, std::string_view problem);

} // namespace vantorel::net
