#include "upload/http_client.h"

#include "platform/platform.h"

#include <QHostAddress>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <istream>
#include <memory>
#include <mutex>
#include <string>

namespace vexo::upload {

namespace {

void ensure_curl_initialised()
{
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_ALL);
        std::atexit([] { curl_global_cleanup(); });
        return true;
    }();
    (void)initialised;
}

std::mutex& ca_lock()
{
    static std::mutex lock;
    return lock;
}

std::string& ca_file()
{
    static std::string file;
    return file;
}

struct CurlHandle {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlHandle()
    {
        if (handle)
            curl_easy_cleanup(handle);
        curl_slist_free_all(headers);
    }
    void add_header(const QString& line)
    {
        headers = curl_slist_append(headers, line.toUtf8().constData());
    }
};

bool is_loopback_host(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

std::atomic<int>& api_stall_seconds()
{
    static std::atomic<int> seconds{30};
    return seconds;
}

// Plain HTTP is for a service on this machine (tests). Every request of such a transfer,
// redirects included, must name a loopback host in its own address and reach a loopback
// address directly: a proxy's address says nothing about where the request goes.
int stay_on_loopback(void* handle, char* conn_primary_ip, char*, int, int)
{
    char* effective = nullptr;
    curl_easy_getinfo(static_cast<CURL*>(handle), CURLINFO_EFFECTIVE_URL, &effective);
    const QUrl url(QString::fromUtf8(effective ? effective : ""));
    const QHostAddress address(QString::fromLatin1(conn_primary_ip));
    return is_loopback_host(url.host()) && address.isLoopback() ? CURL_PREREQFUNC_OK
                                                                : CURL_PREREQFUNC_ABORT;
}

// Options every transfer shares: address, protocols, trust, time-out, redirects.
void set_common_options(CURL* handle, const QString& url)
{
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    const QUrl parsed(url);
    if (parsed.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 &&
        is_loopback_host(parsed.host())) {
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Never through a proxy (http_proxy and friends): the request goes straight to the
        // host it names, or nowhere.
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, stay_on_loopback);
        curl_easy_setopt(handle, CURLOPT_PREREQDATA, handle);
    } else {
        // Anything but HTTPS (file:, ftp:, remote http:), first or after a redirect,
        // fails the transfer.
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    }
    {
        std::lock_guard lock(ca_lock());
        if (!ca_file().empty())
            curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file().c_str());
    }
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 600L);
    // Several threads transfer at once; time-outs must not use signals.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
}

// An API answer, kept up to max_api_answer_bytes; a longer one fails the transfer.
struct AnswerSink {
    QByteArray* target = nullptr;
    std::int64_t kept = 0;
};

size_t append_answer(char* data, size_t size, size_t count, void* sink)
{
    auto* answer = static_cast<AnswerSink*>(sink);
    const size_t bytes = size * count;
    if (answer->kept + static_cast<std::int64_t>(bytes) > max_api_answer_bytes)
        return 0;  // fewer bytes than given: libcurl ends the transfer with an error
    answer->target->append(data, static_cast<qsizetype>(bytes));
    answer->kept += static_cast<std::int64_t>(bytes);
    return bytes;
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

size_t read_etag(char* data, size_t size, size_t count, void* target)
{
    const QString line = QString::fromLatin1(data, static_cast<int>(size * count)).trimmed();
    if (line.startsWith(QLatin1String("ETag:"), Qt::CaseInsensitive))
        *static_cast<QString*>(target) = line.mid(5).trimmed();
    return size * count;
}

struct ProgressContext {
    std::function<void(double)> progress;
    const std::atomic<bool>* abort = nullptr;
};

int report_progress(void* context, curl_off_t, curl_off_t, curl_off_t upload_total,
                    curl_off_t upload_now)
{
    auto* ctx = static_cast<ProgressContext*>(context);
    if (ctx->abort && ctx->abort->load())
        return 1;
    if (ctx->progress && upload_total >= 1) {
        const double fraction = static_cast<double>(upload_now) / static_cast<double>(upload_total);
        ctx->progress(std::clamp(fraction, 0.0, 1.0));
    }
    return 0;
}

// The body of a PUT: a block of memory, or a range of a file read as libcurl asks.
struct PutSource {
    const char* data = nullptr;
    std::istream* file = nullptr;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t position = 0;
};

size_t read_body(char* buffer, size_t size, size_t count, void* source)
{
    auto* src = static_cast<PutSource*>(source);
    const auto wanted = static_cast<std::int64_t>(
        std::min<std::uint64_t>(size * count, src->length - src->position));
    if (wanted <= 0)
        return 0;
    if (src->data) {
        std::copy_n(src->data + src->position, wanted, buffer);
    } else {
        src->file->read(buffer, wanted);
        if (src->file->gcount() != wanted)
            return CURL_READFUNC_ABORT;  // the file shrank under us
    }
    src->position += wanted;
    return static_cast<size_t>(wanted);
}

// A redirect that keeps the method sends the body again from its start.
int seek_body(void* source, curl_off_t offset, int origin)
{
    auto* src = static_cast<PutSource*>(source);
    if (origin != SEEK_SET || offset < 0 || offset > src->length)
        return CURL_SEEKFUNC_CANTSEEK;
    src->position = offset;
    if (src->file) {
        src->file->clear();
        src->file->seekg(src->offset + offset);
        if (!*src->file)
            return CURL_SEEKFUNC_FAIL;
    }
    return CURL_SEEKFUNC_OK;
}

PutResult put_body(const QString& url, PutSource& source)
{
    ensure_curl_initialised();
    PutResult result;
    CurlHandle curl;
    if (!curl.handle)
        return result;
    set_common_options(curl.handle, url);
    curl_easy_setopt(curl.handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_READFUNCTION, read_body);
    curl_easy_setopt(curl.handle, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl.handle, CURLOPT_SEEKFUNCTION, seek_body);
    curl_easy_setopt(curl.handle, CURLOPT_SEEKDATA, &source);
    curl_easy_setopt(curl.handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.length));
    // The pre-signed address carries all the storage needs; libcurl's "Expect:
    // 100-continue" would only add a round trip per part.
    curl.add_header(QStringLiteral("Expect:"));
    curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers);
    // The storage's answer body says nothing we use.
    curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl.handle, CURLOPT_HEADERFUNCTION, read_etag);
    curl_easy_setopt(curl.handle, CURLOPT_HEADERDATA, &result.etag);
    if (curl_easy_perform(curl.handle) == CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &code);
        result.status = static_cast<int>(code);
    }
    return result;
}

}  // namespace

int http_request(const QString& method, const QString& url, const QByteArray& body,
                 const QStringList& extra_headers, QByteArray* response,
                 std::function<void(double)> progress, const std::atomic<bool>* abort)
{
    ensure_curl_initialised();
    CurlHandle curl;
    if (!curl.handle)
        return -1;
    curl.add_header(
        QStringLiteral("User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) VexoReplays/1.0"));
    curl.add_header(QStringLiteral("Accept: application/json, */*"));
    curl.add_header(QStringLiteral("Accept-Language: en-US,en;q=0.9"));
    for (const QString& line : extra_headers)
        curl.add_header(line);
    set_common_options(curl.handle, url);
    curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers);
    AnswerSink sink{response};
    curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, append_answer);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &sink);
    // An announced length past the cap fails before the body comes.
    curl_easy_setopt(curl.handle, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(max_api_answer_bytes));
    // An answer that stops coming ends the request long before the overall time-out.
    curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(api_stall_seconds().load()));
    if (method == QLatin1String("POST") || method == QLatin1String("PUT")) {
        if (method == QLatin1String("POST"))
            curl_easy_setopt(curl.handle, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(curl.handle, CURLOPT_CUSTOMREQUEST, "PUT");
        curl_easy_setopt(curl.handle, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl.handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    } else {
        curl_easy_setopt(curl.handle, CURLOPT_HTTPGET, 1L);
    }
    ProgressContext context{std::move(progress), abort};
    if (context.progress || context.abort) {
        curl_easy_setopt(curl.handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.handle, CURLOPT_XFERINFOFUNCTION, report_progress);
        curl_easy_setopt(curl.handle, CURLOPT_XFERINFODATA, &context);
    }
    if (curl_easy_perform(curl.handle) != CURLE_OK)
        return 0;
    long code = 0;
    curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &code);
    return static_cast<int>(code);
}

PutResult put_presigned(const QString& url, const char* data, std::int64_t length)
{
    PutSource source;
    source.data = data;
    source.length = std::max<std::int64_t>(length, 0);
    return put_body(url, source);
}

PutResult put_presigned_file(const QString& url, const std::filesystem::path& file,
                             std::int64_t offset, std::int64_t length)
{
    // Thumbnails' ffmpeg may start while the clip is read: it must not inherit the handle.
    const auto buffer = platform::open_file_buffer(file, std::ios::in);
    if (!buffer || offset < 0 || length < 0)
        return {};
    std::istream in(buffer.get());
    if (!in.seekg(offset))
        return {};
    PutSource source;
    source.file = &in;
    source.offset = offset;
    source.length = length;
    return put_body(url, source);
}

QString url_path_segment(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

void set_api_stall_seconds(int seconds)
{
    api_stall_seconds() = seconds > 0 ? seconds : 30;
}

void set_trusted_ca_file(const QString& pem_path)
{
    std::lock_guard lock(ca_lock());
    ca_file() = pem_path.toStdString();
}

}  // namespace vexo::upload
