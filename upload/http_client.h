// Blocking HTTPS requests on libcurl: one call, one handle, nothing kept between calls.
// Only HTTPS leaves the machine; plain HTTP is accepted to the loopback interface only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace vexo::upload {

// The most of an API answer's body that http_request keeps; a longer answer fails it.
constexpr std::int64_t max_api_answer_bytes = 4 * 1024 * 1024;

// Sends one API request ("POST" and "PUT" send `body`, anything else is a GET) with the
// fixed browser-like headers plus `extra_headers`; appends the answer's body to
// *response. Returns the final HTTP status, 0 when the transfer failed (or was stopped
// through `abort`, or the answer ran past max_api_answer_bytes, or nothing arrived for
// the stall limit below), -1 when no handle could be made. `progress` gets the fraction
// of the body sent.
int http_request(const QString& method, const QString& url, const QByteArray& body,
                 const QStringList& extra_headers, QByteArray* response,
                 std::function<void(double)> progress = {},
                 const std::atomic<bool>* abort = nullptr);

struct PutResult {
    int status = 0;  // 0 when no handle could be made or the transfer failed
    QString etag;    // the answer's ETag header as sent, quotes included; empty when none
};

// PUTs `length` bytes read in place from `data` to a pre-signed storage address, with no
// header of our own.
PutResult put_presigned(const QString& url, const char* data, std::int64_t length);

// The same for `length` bytes of a file from `offset` on, streamed from the disk: only
// libcurl's buffer is held in memory. Status 0 when the file cannot be read.
PutResult put_presigned_file(const QString& url, const std::filesystem::path& file,
                             std::int64_t offset, std::int64_t length);

// `text` as one path segment of an address: every byte but letters, digits and "-._~"
// percent-encoded, so "/", "?", "#" and "%" cannot change the address around it.
QString url_path_segment(const QString& text);

// Seam for tests: seconds without a byte after which an API request fails (default 30;
// 0 or less restores it).
void set_api_stall_seconds(int seconds);

// Seam for tests: a PEM file of certificate authorities to trust instead of the system
// store (verification stays on). Empty restores the system store.
void set_trusted_ca_file(const QString& pem_path);

}  // namespace vexo::upload
