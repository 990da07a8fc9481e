#pragma once
// What a download leaves beside its part file so that a later run can take it up: the address,
// where it finally led, the length, the server's validators, the bytes already complete and the
// file at the target it was let replace.
// Kept as a small JSON file, replaced atomically (written under another name, flushed, renamed)
// so that a crash leaves either the old state or the new one, never half of one.
//
// A state only ever lists bytes that are on disk: the downloader flushes the part file's view
// before it saves the state that records them.

#include "common/Result.h"
#include "download/DownloadTarget.h"
#include "download/SegmentScheduler.h"
#include "net/Url.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::download {

// How a server tells versions of a file apart.
struct Validators {
    std::string etag;         // as sent, quotes and any "W/" included
    std::string lastModified; // as sent

    bool any() const { return !etag.empty() || !lastModified.empty(); }
    bool strongEtag() const { return !etag.empty() && !etag.starts_with("W/"); }
    // What If-Range carries: a strong ETag, else the date; empty when neither can serve.
    std::string ifRange() const;
    // Whether a reply's validators show a different version. A validator the reply lacks
    // proves nothing either way.
    bool contradictedBy(const Validators& reply) const;
    // Whether `now` names the same version: the same strong ETag, or the same Last-Modified.
    bool sameVersionAs(const Validators& now) const;
    bool operator==(const Validators&) const = default;
};

// `url` without a user name and password ("scheme://user:pass@host/..." becomes
// "scheme://host/..."), so that a state file never holds a password. A state's url is kept in
// this form: compare it with withoutCredentials(key), not with the key itself.
using net::withoutCredentials;

// One address the bytes came from, as a state keeps it.
struct SourceRecord {
    std::string address; // as given (a share link, a catalogue's address), without credentials
    std::string url;     // the direct address it led to, without credentials
    Validators validators;
    bool operator==(const SourceRecord&) const = default;
};

struct ResumeState {
    std::string url;      // as the user gave it, withoutCredentials when saved and loaded
    std::string finalUrl; // where the probe arrived after redirects, withoutCredentials too
    std::uint64_t length = 0;
    Validators validators;
    // Every source the bytes came from, the one above first; a state written before sources
    // were kept has that one alone.
    std::vector<SourceRecord> sources;
    std::vector<ByteInterval> complete; // merged, in order
    // The file that stood at the target when the download was let replace it: while that same
    // file stands there, a later run may replace it too. None: nothing there may be replaced.
    std::optional<FileStamp> replaces;

    // The source recorded for `address` (compared without credentials), if any.
    const SourceRecord* sourceFor(std::string_view address) const;
    std::uint64_t completeBytes() const;
};

// The state in `path`; none when it is missing or not a state this program wrote: anything
// but a regular file (a link is not followed, a pipe not waited on), or one far larger than a
// state ever is, is not read.
std::optional<ResumeState> loadResumeState(const std::string& path);
// Saves the state readable by its owner only, without credentials in its addresses.
Status saveResumeState(const std::string& path, const ResumeState& state);

} // namespace vantorel::download
