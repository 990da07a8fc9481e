#pragma once
// What every job of vantorel-cli shares: long options written "--name=value", and for the
// network jobs, which proxy their requests go through. `--proxy URL` names one for this run
// (credentials in it as curl, wget and the *_proxy variables take them:
// scheme://user:password@host:port, percent-decoded), `--noproxy` goes direct; without either, the
// proxy of the preferences (with its user and password), and without that, the environment's
// http_proxy, https_proxy, all_proxy and no_proxy, as curl reads them.

#include "cli/Commands.h"
#include "net/Session.h"
#include "settings/Preferences.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::cli {

struct NetworkArgs {
    std::vector<std::string_view> rest; // the job's other arguments, in order
    std::optional<std::string> problem; // bad usage, for the job's usage error
};

// Takes --proxy URL (unless `proxyIsTheJobs`: the job reads its own) and --noproxy out of
// `args`, and sets the session's proxy from them, else to `otherwise`.
NetworkArgs applyNetworkOptions(Args args, net::ProxyChoice otherwise, bool proxyIsTheJobs);

// The arguments with every "--name=value" split into "--name" and "value", so every long option
// also takes its value after "=".
std::vector<std::string> splitLongOptions(Args args);

// The preferences, read once, or the defaults with the reason on stderr when the file cannot
// be read: a broken settings file must not stop a job that does not need it.
const settings::Preferences& preferencesOrDefaults();

} // namespace vantorel::cli
