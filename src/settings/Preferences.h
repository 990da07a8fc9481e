#pragma once
// The user's preferences, kept in the settings file (config::iniPath()) in a section of their
// own, "[偏好设置]", beside the program's "[Vantorel]" entries, which are never touched here:
//
//     [偏好设置]
//     代理=socks5h://127.0.0.1:1080     scheme http, https, socks5 or socks5h; empty: none
//     代理用户名=...
//     代理密码=...                       when set, the file is kept at mode 0600 or narrower
//     限速=2M                           bytes per second as parseRate reads it; 0: none
//     连接数=8                          connections per download, 1-16
//     下载文件夹=/home/me/下载           an absolute path; empty: the desktop
//     同时下载数=3                      downloads at once, 1-16
//
// Each key is declared once, in Preferences.cpp, with the member it fills and the check its
// value must pass. A value that fails its check is refused with a message when saved and read
// as the default when loaded, so a hand-edited file can never hand the program a bad value.

#include "common/Result.h"
#include "download/Downloader.h"
#include "net/Session.h"
#include "settings/SettingsFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::settings {

// Connections per download go up to download::kMaxWorkers.
inline constexpr unsigned kMaxDownloadsAtOnce = 16;

struct Preferences {
    std::string proxy; // scheme://host[:port]; empty: no proxy of our own
    std::string proxyUser;
    std::string proxyPassword;
    std::uint64_t speedLimit = 0; // bytes per second; 0: no limit
    unsigned connections = 8;     // per download
    std::string downloadFolder;   // empty: the desktop
    unsigned downloadsAtOnce = 3;

    bool operator==(const Preferences&) const = default;
};

// The preferences in the settings file; a missing file or key gives the default. An error only
// when the file cannot be read (too large, not a regular file, no permission).
Result<Preferences> loadPreferences();

// Writes every preference to the settings file, keeping all its other lines. A value that
// cannot be stored is refused with a message naming it, and then nothing is written.
Status savePreferences(const Preferences& preferences);

// The session's proxy these preferences ask for: theirs with its credentials, else the
// environment's.
net::ProxyChoice proxyChoice(const Preferences& preferences);

// The message saying why `address` cannot serve as the proxy; nullopt when it can. An empty
// address means no proxy and is fine. Credentials go in their own keys, not in the address:
// the file is kept to its owner for its password key, and the address must not carry one past it.
std::optional<std::string> proxyProblem(std::string_view address);

// An address typed with its credentials, as --proxy and the *_proxy variables take it
// ("http://user:p%40ss@host:3128"): the address without them and the decoded user and password,
// which the preferences keep in their own keys. nullopt when it holds none or cannot be read.
struct ProxyFields {
    std::string address;
    std::string user;
    std::string password;
};
std::optional<ProxyFields> splitProxyCredentials(std::string_view typed);

// The slowest speed limit: below it a download barely moves and servers drop the connection.
inline constexpr std::uint64_t kMinRate = 10 << 10;
inline constexpr std::string_view kBadRateText =
    "限速无效：请填写每秒速度，如 100k、100 KB/s、1.5M、2MB/s；0 或留空表示不限速";
inline constexpr std::string_view kSlowRateText =
    "限速过低：至少 10 KB/s，再慢的下载几乎停住，服务器也会断开连接；0 或留空表示不限速";

// A rate as users type it and as the lists print it: a number, optionally with a fraction, then
// optionally k or M (x1024, x1024x1024), B and "/s", in either case, blanks between allowed:
// "100k", "100KB", "100 KB/s", "1.5M", "2MB/s", "20000". 0 or nothing: no limit. Refused with
// the reason: anything else, a rate that does not fit 64 bits, or one below kMinRate.
Result<std::uint64_t> parseRate(std::string_view text);

// The shortest form parseRate reads back to `bytesPerSecond`: "2M", "512k", "1000".
std::string formatRate(std::uint64_t bytesPerSecond);

} // namespace vantorel::settings
