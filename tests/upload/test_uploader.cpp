// The clip upload against the stand-in service and storage on loopback HTTPS.
#include "account_sandbox.h"
#include "support/fake_web_service.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "upload/auth_store.h"
#include "upload/clips_uploader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

using namespace vexo::upload;
using vexo::test::AccountSandbox;
using vexo::test::FakeWebService;
using vexo::test::request_body;
using vexo::test::request_headers;
namespace fs = std::filesystem;

namespace {

// Holds one run's outcome, the status messages in the order they came, and the progress values in
// the order they arrived.
struct UploadRun {
    UploadResult result;
    QStringList statuses;
    std::vector<double> progress;
};

// Wraps perform_upload with the fixed description "about it". The title defaults to "Title" and
// the duration to 2.0.
UploadRun upload(const fs::path& clip, const QString& title = "Title", double duration_s = 2.0)
{
    UploadRun run;
    std::mutex lock;  // part threads report progress at once
    run.result = perform_upload(
        clip, title, "about it", duration_s,
        [&](double pct) {
            std::lock_guard guard(lock);
            run.progress.push_back(pct);
        },
        [&](const QString& msg) { run.statuses << msg; });
    return run;
}

// A file of `size` bytes whose bytes differ from part to part.
QByteArray patterned_file(const fs::path& path, qint64 size)
{
    QByteArray content(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        content[i] = char((i * 131 + i / 4096) & 0xff);
    vexo::test::write_file(path, content.toStdString());
    return content;
}

QString quoted_md5(const QByteArray& bytes)
{
    // Gives the hex MD5 in double quotes, which is the ETag form. The fake service logs the md5
    // without quotes, so callers add the quotes before they compare.
    return "\"" + QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex() + "\"";
}

QJsonArray requests_to(const QJsonArray& log, const QString& path_prefix)
{
    // Keeps the logged requests whose path starts with the prefix, in the order they were logged.
    QJsonArray found;
    for (const QJsonValue& r : log)
        if (r.toObject().value("path").toString().startsWith(path_prefix))
            found << r;
    return found;
}

// Form fields of a finalize request, by name; the thumbnail under "thumb".
QMap<QString, QByteArray> form_fields(const QJsonValue& request, QString* boundary = nullptr)
{
    const QString type = request_headers(request, "Content-Type").value(0);
    // The boundary is all the text after "boundary=" in the first Content-Type header.
    const QString b = type.section("boundary=", 1);
    if (boundary)
        *boundary = b;
    QMap<QString, QByteArray> fields;
    const QByteArray body = request_body(request);
    const QByteArray delimiter = "--" + b.toUtf8();
    int at = body.indexOf(delimiter);
    // Each part lies between two delimiters. The closing "--boundary--" has no delimiter after it,
    // so the loop stops there. A field name that repeats keeps only its last value.
    while (at >= 0) {
        const int start = at + delimiter.size();
        const int next = body.indexOf(delimiter, start);
        if (next < 0)
            break;
        // The +2 skips the CR LF after the opening delimiter. The -4 also drops the CR LF that
        // comes before the next delimiter.
        const QByteArray part = body.mid(start + 2, next - start - 4);  // CR LF around
        const int head_end = part.indexOf("\r\n\r\n");
        const QByteArray head = part.left(head_end);
        const QString name =
            QRegularExpression("name=\"([^\"]*)\"").match(QString::fromUtf8(head)).captured(1);
        fields[name] = part.mid(head_end + 4);
        at = next;
    }
    return fields;
}

class UploaderTest : public ::testing::Test {
protected:
    // Each test starts with a running fake service and a saved token "tok-9" that points at the
    // service's base address.
    void SetUp() override
    {
        ASSERT_TRUE(service.ok());
        ASSERT_TRUE(save_auth({"tok-9", "ada", service.base()}));
    }
    AccountSandbox sandbox;
    vexo::test::TempDir dir;
    FakeWebService service;
};

}  // namespace

TEST_F(UploaderTest, NoTokenEndsAtOnceWithoutAStatusOrARequest)
{
    // The clip here does not even exist, so the result shows that the token check comes before any
    // file access, status or request.
    clear_auth();
    const UploadRun run = upload(dir / "clip.mp4");
    EXPECT_FALSE(run.result.ok);
    EXPECT_EQ(run.result.error, "Not logged in. Run login first.");
    EXPECT_TRUE(run.statuses.isEmpty());
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(UploaderTest, SingleUploadSendsInitTheBytesAndTheForm)
{
    const fs::path clip = dir / "my clip.mp4";
    ASSERT_TRUE(vexo::test::make_clip(clip, {2.0, 320, 240}));
    QFile file(QString::fromStdString(clip.string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    // With an empty title, the title falls back to the file's base name, here "my clip".
    const UploadRun run = upload(clip, "", 2.0);
    ASSERT_TRUE(run.result.ok) << run.result.error.toStdString();
    EXPECT_EQ(run.result.watch_url, service.base() + "/v/clip-7");
    EXPECT_EQ(run.statuses,
              QStringList({"Probing dimensions + thumbnail\u2026", "Requesting upload URL\u2026",
                           "Uploading\u2026", "Finalising\u2026"}));
    // A single upload reports exactly two progress values, 0.99 and then 1.0.
    EXPECT_EQ(run.progress, std::vector<double>({0.99, 1.0}));

    const QJsonArray log = service.requests();
    ASSERT_EQ(log.size(), 3);
    const QJsonObject init = log[0].toObject();
    EXPECT_EQ(init.value("method").toString(), "POST");
    EXPECT_EQ(init.value("path").toString(), "/api/upload-init");
    // The JSON keys appear in alphabetical order, and size is the clip's byte count.
    EXPECT_EQ(request_body(init), "{\"contentType\":\"video/mp4\",\"multipart\":false,\"size\":" +
                                      QByteArray::number(bytes.size()) + "}");
    EXPECT_EQ(request_headers(init, "Authorization"), QStringList{"Bearer tok-9"});
    EXPECT_EQ(request_headers(init, "Content-Type"), QStringList{"application/json"});

    const QJsonObject put = log[1].toObject();
    EXPECT_EQ(put.value("path").toString(), "/storage/single");
    EXPECT_EQ(put.value("size").toInt(), bytes.size());
    EXPECT_EQ("\"" + put.value("md5").toString() + "\"", quoted_md5(bytes));
    // The PUT to storage carries no bearer token.
    EXPECT_TRUE(request_headers(put, "Authorization").isEmpty());

    const QJsonObject finalize = log[2].toObject();
    EXPECT_EQ(finalize.value("path").toString(), "/api/finalize/clip-7");
    QString boundary;
    const auto fields = form_fields(finalize, &boundary);
    // The boundary is "----vxq" followed by 32 lowercase hex digits.
    EXPECT_TRUE(QRegularExpression("^----vxq[0-9a-f]{32}$").match(boundary).hasMatch())
        << boundary.toStdString();
    // QMap returns its keys sorted, so this list is in alphabetical order and not in the order
    // they were sent.
    EXPECT_EQ(fields.keys(),
              QStringList({"description", "duration", "height", "thumb", "title", "width"}));
    EXPECT_EQ(fields["title"], "my clip");
    EXPECT_EQ(fields["description"], "about it");
    // The duration is written with three decimals, so 2.0 becomes "2.000".
    EXPECT_EQ(fields["duration"], "2.000");
    EXPECT_EQ(fields["width"], "320");
    EXPECT_EQ(fields["height"], "240");
    EXPECT_TRUE(fields["thumb"].startsWith("\xff\xd8"));
    EXPECT_TRUE(request_body(finalize).contains(
        "name=\"thumb\"; filename=\"thumb.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n"));
}

TEST_F(UploaderTest, InitAnswersThatEndTheUpload)
{
    const fs::path small = dir / "small.mp4";
    const fs::path large = dir / "large.mp4";
    patterned_file(small, 1000);
    {
        // resize_file sets a file of 16777216 bytes without writing any content.
        std::ofstream(large).close();
        fs::resize_file(large, 16777216);
    }
    const QString big_answer(500, 'e');
    struct Case {
        fs::path clip;
        int status;
        QString error;
        bool multipart_asked;
    };
    // From these cases, 16777216 bytes asks for multipart and 16777215 bytes does not. Error
    // bodies are cut to 300 characters. A 401 gives its own message.
    const std::vector<Case> cases = {
        {small, 500, "upload-init failed (500): " + big_answer.left(300), false},
        {dir / "edge.mp4", 500, "upload-init failed (500): " + big_answer.left(300), false},
        {large, 500, "upload-init failed (500): " + big_answer.left(300), true},
        {small, 401, "Session expired. Log in again.", false},
    };
    {
        std::ofstream(dir / "edge.mp4").close();
        fs::resize_file(dir / "edge.mp4", 16777215);
    }
    for (const Case& c : cases) {
        // The auth is saved again on each pass because the 401 case removes the auth file.
        ASSERT_TRUE(save_auth({"tok-9", "ada", service.base()}));
        service.set_scenario({{"init", QJsonObject{{"status", c.status}, {"body", big_answer}}}});
        const UploadRun run = upload(c.clip);
        EXPECT_FALSE(run.result.ok);
        EXPECT_EQ(run.result.error, c.error);
        const QJsonArray log = service.requests();
        ASSERT_EQ(log.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(request_body(log[0])).object();
        EXPECT_EQ(body.value("multipart").toBool(), c.multipart_asked) << c.clip;
        EXPECT_EQ(body.value("size").toDouble(), double(fs::file_size(c.clip)));
        // Only a 401 deletes the stored auth. The other failures leave the file in place.
        EXPECT_EQ(fs::exists(sandbox.auth_file()), c.status != 401);
    }
}

TEST_F(UploaderTest, FailuresAfterInitNameTheirStep)
{
    const fs::path clip = dir / "clip.bin";
    patterned_file(clip, 5000);
    const QString long_body(500, 'b');
    struct Case {
        QJsonObject scenario;
        QString error;
    };
    // A storage failure reports only its status. Finalize bodies are cut to 300 characters, while
    // upload-complete bodies are cut to 400. With parts of 4096 bytes, the 5000-byte clip needs
    // the 2 parts the init answer gives.
    const std::vector<Case> cases = {
        {{{"storage", QJsonObject{{"status", 403}}}}, "R2 PUT failed (403)"},
        {{{"finalize_status", 500}, {"finalize_body", long_body}},
         "finalize failed (500): " + long_body.left(300)},
        {{{"init", QJsonObject{{"mode", "multipart"}, {"parts", 2}, {"partSize", 4096}}},
          {"upload_complete_status", 409},
          {"upload_complete_body", long_body}},
         "upload-complete failed (409): " + long_body.left(400)},
    };
    for (const Case& c : cases) {
        service.set_scenario(c.scenario);
        const UploadRun run = upload(clip);
        EXPECT_FALSE(run.result.ok);
        EXPECT_EQ(run.result.error, c.error);
        EXPECT_TRUE(run.result.watch_url.isEmpty());
    }
    // A clip that cannot be opened (a folder) is found out after upload-init.
    service.set_scenario({});
    fs::create_directories(dir / "folder.mp4");
    const UploadRun run = upload(dir / "folder.mp4");
    // Only the upload-init request was made before the folder failed to open.
    EXPECT_EQ(run.result.error, "Cannot open clip");
    EXPECT_EQ(service.requests().size(), 1);
    // No service at all.
    ASSERT_TRUE(save_auth({"tok-9", "ada", "https://127.0.0.1:9"}));
    // Nothing listens on port 9, so there is no HTTP status and the status is reported as 0 with
    // an empty body.
    EXPECT_EQ(upload(clip).result.error, "upload-init failed (0): ");
}

TEST_F(UploaderTest, MultipartWithTheDefaultPartSizeSendsEachRangeAndTheEtags)
{
    const fs::path clip = dir / "long.mp4";
    // At the default part size of 8388608 bytes, this makes three parts. The last part holds 1000
    // bytes.
    const QByteArray content = patterned_file(clip, 2 * 8388608 + 1000);
    service.set_scenario({{"init", QJsonObject{{"mode", "multipart"}, {"parts", 3}}}});
    const UploadRun run = upload(clip);
    ASSERT_TRUE(run.result.ok) << run.result.error.toStdString();
    EXPECT_EQ(run.statuses,
              QStringList({"Probing dimensions + thumbnail\u2026", "Requesting upload URL\u2026",
                           "Uploading parts in parallel\u2026", "Finalising multipart\u2026",
                           "Finalising\u2026"}));
    std::vector<double> progress = run.progress;
    // Three progress values come from the part threads in any order, and a final 1.0 follows them.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress.back(), 1.0);
    std::sort(progress.begin(), progress.end() - 1);
    EXPECT_DOUBLE_EQ(progress[2], 1.0);  // all bytes of the three parts

    const QJsonArray log = service.requests();
    QStringList etags;
    for (int part = 1; part <= 3; ++part) {
        const QJsonArray puts = requests_to(log, "/storage/part/" + QString::number(part));
        ASSERT_EQ(puts.size(), 1);
        // Part n covers the bytes from (n - 1) * 8388608. The last part gets the remaining 1000
        // bytes.
        const QByteArray range = content.mid((part - 1) * 8388608, part == 3 ? 1000 : 8388608);
        EXPECT_EQ(puts[0].toObject().value("size").toInt(), range.size());
        etags << quoted_md5(range);
        EXPECT_EQ("\"" + puts[0].toObject().value("md5").toString() + "\"", etags.last());
    }
    const QJsonArray complete = requests_to(log, "/api/upload-complete/clip-7");
    ASSERT_EQ(complete.size(), 1);
    // The parts are in part-number order and each etag is the quoted MD5 with its quotes escaped
    // for JSON. The keys are in alphabetical order, and uploadId is the value the fake service
    // gives in its init answer.
    QByteArray expected = "{\"parts\":[";
    for (int i = 0; i < 3; ++i)
        expected += QByteArray(i ? "," : "") + "{\"etag\":\"" +
                    etags[i].toUtf8().replace("\"", "\\\"") +
                    "\",\"partNumber\":" + QByteArray::number(i + 1) + "}";
    expected += "],\"uploadId\":\"up-9\"}";
    EXPECT_EQ(request_body(complete[0]), expected);
    EXPECT_EQ(request_headers(complete[0], "Authorization"), QStringList{"Bearer tok-9"});
}

TEST_F(UploaderTest, MultipartAnswerShapesAndStorageEtags)
{
    const fs::path clip = dir / "clip.bin";
    const QByteArray content = patterned_file(clip, 10000);
    struct Case {
        QJsonObject init;
        QJsonObject storage;
        QStringList put_paths;
        QStringList etags;  // sent in upload-complete; empty list: none sent
    };
    const QString whole = quoted_md5(content);
    // Each case lists the PUT paths expected in order and the etag expected in upload-complete.
    // The storage's etag modes "etag" and "two" both give the whole file's quoted MD5, while
    // "none" sends an empty etag.
    const std::vector<Case> cases = {
        // Multipart without part addresses: one single upload.
        {{{"mode", "multipart_no_urls"}}, {}, {"/storage/single"}, {}},
        // One part address: the whole file as part 1, the other threads end at once.
        {{{"mode", "multipart"}, {"parts", 1}}, {{"etag", "etag"}}, {"/storage/part/1"}, {whole}},
        {{{"mode", "multipart"}, {"parts", 1}}, {{"etag", "two"}}, {"/storage/part/1"}, {whole}},
        {{{"mode", "multipart"}, {"parts", 1}}, {{"etag", "none"}}, {"/storage/part/1"}, {""}},
    };
    for (const Case& c : cases) {
        service.set_scenario({{"init", c.init}, {"storage", c.storage}});
        const UploadRun run = upload(clip);
        ASSERT_TRUE(run.result.ok) << run.result.error.toStdString();
        const QJsonArray log = service.requests();
        QStringList put_paths;
        for (const QJsonValue& r : log)
            if (r.toObject().value("method").toString() == "PUT")
                put_paths << r.toObject().value("path").toString();
        EXPECT_EQ(put_paths, c.put_paths);
        const QJsonArray complete = requests_to(log, "/api/upload-complete/");
        // upload-complete is sent only for a multipart upload that has part addresses. The
        // single-upload fallback skips it.
        ASSERT_EQ(complete.size(), c.etags.isEmpty() ? 0 : 1);
        if (!c.etags.isEmpty()) {
            const QJsonArray parts = QJsonDocument::fromJson(request_body(complete[0]))
                                         .object()
                                         .value("parts")
                                         .toArray();
            ASSERT_EQ(parts.size(), 1);
            EXPECT_EQ(parts[0].toObject().value("etag").toString(), c.etags[0]);
            EXPECT_EQ(parts[0].toObject().value("partNumber").toInt(), 1);
        }
    }
}

TEST_F(UploaderTest, FailedPartsStopNoOtherPart)
{
    const fs::path clip = dir / "clip.bin";
    patterned_file(clip, 5 * 4096);
    // The five parts of 4096 exactly cover the 20480-byte clip, and storage answers 503 for parts
    // 2 and 3.
    service.set_scenario(
        {{"init", QJsonObject{{"mode", "multipart"}, {"parts", 5}, {"partSize", 4096}}},
         {"storage", QJsonObject{{"fail_parts", QJsonArray{2, 3}}}}});
    const UploadRun run = upload(clip);
    EXPECT_FALSE(run.result.ok);
    // Either failed part may be the one reported, depending on which thread finishes first.
    EXPECT_TRUE(run.result.error == "part 2 PUT 503" || run.result.error == "part 3 PUT 503")
        << run.result.error.toStdString();
    const QJsonArray log = service.requests();
    for (int part = 1; part <= 5; ++part)
        EXPECT_EQ(requests_to(log, "/storage/part/" + QString::number(part)).size(), 1) << part;
    EXPECT_TRUE(requests_to(log, "/api/upload-complete/").isEmpty());
    EXPECT_TRUE(requests_to(log, "/api/finalize/").isEmpty());
}

TEST_F(UploaderTest, FormFieldsFallBackToEmptyAndBoundariesAreFresh)
{
    // Not a video: no size, no thumbnail.
    const fs::path clip = dir / "notes.bin";
    patterned_file(clip, 3000);
    // A duration of 0 and one of -1 are both accepted, and the upload still goes through.
    ASSERT_TRUE(upload(clip, "", 0).result.ok);
    ASSERT_TRUE(upload(clip, "Named", -1).result.ok);
    const QJsonArray finals = requests_to(service.requests(), "/api/finalize/");
    ASSERT_EQ(finals.size(), 2);
    QString first_boundary, second_boundary;
    const auto first = form_fields(finals[0], &first_boundary);
    const auto second = form_fields(finals[1], &second_boundary);
    // The probe gives nothing for a file that is not a video, so width and height are empty and
    // there is no thumb part. The title falls back to the file's base name.
    EXPECT_EQ(first.keys(), QStringList({"description", "duration", "height", "title", "width"}));
    EXPECT_EQ(first["title"], "notes");
    EXPECT_EQ(first["duration"], "");
    EXPECT_EQ(first["width"], "");
    EXPECT_EQ(first["height"], "");
    EXPECT_EQ(second["title"], "Named");
    // Each finalize gets a new boundary.
    EXPECT_NE(first_boundary, second_boundary);
}

TEST_F(UploaderTest, SignalsArriveOnTheUploadersThread)
{
    const fs::path clip = dir / "clip.bin";
    patterned_file(clip, 4000);
    ClipsUploader uploader;
    QSignalSpy progress(&uploader, &ClipsUploader::progress);
    QSignalSpy status(&uploader, &ClipsUploader::status);
    QSignalSpy finished(&uploader, &ClipsUploader::finished);
    const Qt::HANDLE main_thread = QThread::currentThreadId();
    Qt::HANDLE seen_on = nullptr;
    QObject::connect(&uploader, &ClipsUploader::finished,
                     [&] { seen_on = QThread::currentThreadId(); });
    uploader.upload(clip, "T", "D", 1.5);
    // upload returns before the work is done, so no finished signal has come yet.
    EXPECT_EQ(finished.count(), 0);  // returns at once
    // QSignalSpy::wait runs the event loop, which lets the queued signals from the upload thread
    // be delivered.
    ASSERT_TRUE(finished.wait(60000));
    // The lambda runs on the main thread, so finished is delivered to the thread that owns the
    // uploader.
    EXPECT_EQ(seen_on, main_thread);
    // The first argument of finished is the success flag and the second is the watch address.
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(finished.at(0).at(1).toString(), service.base() + "/v/clip-7");
    EXPECT_EQ(status.count(), 4);
    ASSERT_EQ(progress.count(), 2);
    EXPECT_EQ(progress.at(1).at(0).toDouble(), 1.0);
}

// An uploader may go while its upload runs. Touching it afterwards is a use of freed
// memory, which the sanitizer build reports at once.
TEST_F(UploaderTest, AnUploaderDestroyedMidUploadIsNotTouchedAgain)
{
    const fs::path clip = dir / "clip.bin";
    patterned_file(clip, 4000);
    service.set_scenario({{"storage", QJsonObject{{"hold", true}}}});
    // Polls for up to 3000 * 20 ms, which is 60 s, until a request with the prefix appears in the
    // log.
    const auto seen = [this](const QString& path_prefix) {
        for (int i = 0; i < 3000 && requests_to(service.requests(), path_prefix).isEmpty(); ++i)
            QTest::qWait(20);
        return !requests_to(service.requests(), path_prefix).isEmpty();
    };

    auto uploader = std::make_unique<ClipsUploader>();
    QStringList statuses;
    QObject::connect(uploader.get(), &ClipsUploader::status,
                     [&statuses](const QString& msg) { statuses << msg; });
    uploader->upload(clip, "T", "D", 1.5);
    ASSERT_TRUE(seen("/storage/single"));  // the storage holds its answer
    // Status signals from the upload thread are queued, so they reach the lambda only once events
    // are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses.value(statuses.size() - 1), "Uploading\u2026");
    // The uploader is destroyed while its storage PUT is still held open.
    uploader.reset();

    // The thread goes on: after the storage's answer it has progress and a status to
    // report, before it sends finalize.
    service.release_held();
    // Seeing finalize shows that the thread went on past the released PUT after its uploader was
    // gone.
    ASSERT_TRUE(seen("/api/finalize/clip-7"));
    // Its last report, `finished`, follows the service's answer.
    QTest::qWait(300);
}

// The service's part list must be exactly the parts of the clip; a part size that is no
// whole number from 1 to the integer maximum means the default 8388608.
TEST_F(UploaderTest, PartsThatDoNotCoverTheClipFailBeforeAnyByteIsSent)
{
    const fs::path clip = dir / "clip.bin";
    // The clip is 8389608 bytes, which needs exactly 2 parts at the default size.
    const QByteArray content = patterned_file(clip, 8388608 + 1000);
    struct Case {
        QJsonObject init;
        QString error;  // empty: the upload goes through with parts of 8388608 and 1000
    };
    const QString two_parts;
    // An empty partUrls list means 0 parts. One part or three parts at the default size do not
    // match the clip, and neither do two parts of 4096 bytes, which cover only 8192. A part size
    // of 0, a negative one, 2147483648 (one past the int maximum), 1e12, a fraction or a string
    // falls back to 8388608.
    const std::vector<Case> cases = {
        {{{"partUrls", QJsonArray{}}},
         "upload-init gave 0 parts of 8388608 bytes for a clip of 8389608 bytes"},
        {{{"parts", 1}}, "upload-init gave 1 parts of 8388608 bytes for a clip of 8389608 bytes"},
        {{{"parts", 3}}, "upload-init gave 3 parts of 8388608 bytes for a clip of 8389608 bytes"},
        {{{"parts", 2}, {"partSize", 4096}},
         "upload-init gave 2 parts of 4096 bytes for a clip of 8389608 bytes"},
        {{{"parts", 2}, {"partSize", 0}}, two_parts},
        {{{"parts", 2}, {"partSize", -4096}}, two_parts},
        {{{"parts", 2}, {"partSize", 2147483648.0}}, two_parts},
        {{{"parts", 2}, {"partSize", 1e12}}, two_parts},
        {{{"parts", 2}, {"partSize", 4096.5}}, two_parts},
        {{{"parts", 2}, {"partSize", "4096"}}, two_parts},
    };
    for (const Case& c : cases) {
        QJsonObject init = c.init;
        init.insert("mode", "multipart");
        service.set_scenario({{"init", init}});
        const UploadRun run = upload(clip);
        const std::string trace = QJsonDocument(init).toJson(QJsonDocument::Compact).toStdString();
        const QJsonArray log = service.requests();
        if (!c.error.isEmpty()) {
            EXPECT_FALSE(run.result.ok) << trace;
            EXPECT_EQ(run.result.error, c.error) << trace;
            // The cover check runs before any PUT, so the log holds upload-init alone.
            EXPECT_EQ(log.size(), 1) << trace;  // upload-init only
            continue;
        }
        ASSERT_TRUE(run.result.ok) << trace << " " << run.result.error.toStdString();
        const QJsonArray first = requests_to(log, "/storage/part/1");
        const QJsonArray second = requests_to(log, "/storage/part/2");
        ASSERT_EQ(first.size(), 1) << trace;
        ASSERT_EQ(second.size(), 1) << trace;
        // Both fallback cases split the clip at byte 8388608.
        EXPECT_EQ("\"" + first[0].toObject().value("md5").toString() + "\"",
                  quoted_md5(content.left(8388608)))
            << trace;
        EXPECT_EQ("\"" + second[0].toObject().value("md5").toString() + "\"",
                  quoted_md5(content.mid(8388608)))
            << trace;
    }
}

// The id from upload-init stays one path segment of the authorised addresses.
TEST_F(UploaderTest, TheUploadIdIsOneEncodedPathSegment)
{
    const fs::path clip = dir / "clip.bin";
    patterned_file(clip, 3000);
    struct Case {
        QString id;
        QString segment;  // empty: the upload is refused after upload-init
    };
    // Slashes, '?', '=', '&', '#', spaces and '%' are all percent-encoded. An empty id and ".."
    // are refused.
    const std::vector<Case> cases = {
        {"clip-7", "clip-7"},
        {"../../../evil/drop", "..%2F..%2F..%2Fevil%2Fdrop"},
        {"x?admin=1&", "x%3Fadmin%3D1%26"},
        {"a b#c%41", "a%20b%23c%2541"},
        {"", ""},
        {"..", ""},
    };
    for (const Case& c : cases) {
        service.set_scenario(
            {{"init", QJsonObject{{"mode", "multipart"}, {"parts", 1}, {"id", c.id}}}});
        const UploadRun run = upload(clip);
        const QJsonArray log = service.requests();
        if (c.segment.isEmpty()) {
            EXPECT_FALSE(run.result.ok) << c.id.toStdString();
            EXPECT_EQ(run.result.error, "upload-init gave no usable upload id");
            EXPECT_EQ(log.size(), 1) << c.id.toStdString();
            continue;
        }
        ASSERT_TRUE(run.result.ok) << c.id.toStdString() << " " << run.result.error.toStdString();
        // The watch address uses the encoded segment.
        EXPECT_EQ(run.result.watch_url, service.base() + "/v/" + c.segment);
        QStringList api_calls;
        for (const QJsonValue& r : log) {
            const QJsonObject request = r.toObject();
            // The query count of 0 on each API call shows that none of the id's characters became
            // a query.
            if (request.value("path").toString().startsWith("/api/"))
                api_calls << request.value("path").toString() + " " +
                                 QString::number(request.value("query").toObject().size());
        }
        // The three API calls come in order and each is addressed by the same single encoded
        // segment.
        EXPECT_EQ(api_calls,
                  QStringList({"/api/upload-init 0", "/api/upload-complete/" + c.segment + " 0",
                               "/api/finalize/" + c.segment + " 0"}));
    }
}
