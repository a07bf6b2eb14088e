// The update check as the plugin runs it: checker, prompt and log lines, against
// a real local HTTPS server.
#include "update/update_checker.h"
#include "update/update_prompt.h"

#include "manifest_service.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <util/base.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

using namespace vexo::update;
using namespace vexo::test;

namespace {

// Every log line written through base_set_log_handler during a test; it is cleared in SetUp and
// again for each case.
std::vector<std::string> g_log;

void capture_log(int, const char* format, va_list args, void*)
{
    // vsnprintf cuts longer lines to 4095 characters plus the terminator.
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    g_log.emplace_back(line);
}

// Where QDesktopServices::openUrl sends https addresses during a test.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // setUrlHandler names this slot by the string "open", so it must stay a slot with this name;
    // SetUp routes http here too.
    void open(const QUrl& url) { opened.append(url); }
};

// Answers the prompt with `button`, keeping what it showed.
class BoxAnswerer : public vexo::editor::DialogHost {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton button) : button_(button) {}
    // Records the box's title, text, buttons and format, then returns the preset button as the
    // dialog's result.
    int exec_dialog(QDialog& dialog) override
    {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        // Anything but a QMessageBox counts as rejected and leaves the records untouched.
        if (!box)
            return QDialog::Rejected;
        titles.append(box->windowTitle());
        texts.append(box->text());
        // buttons and format keep only the last box's values, while titles and texts keep one
        // entry per box.
        buttons = box->standardButtons();
        format = box->textFormat();
        return button_;
    }
    QStringList titles;
    QStringList texts;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;

private:
    QMessageBox::StandardButton button_;
};

class UpdatePromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service_.ok());
        g_log.clear();
        // Installed before each test and removed in TearDown, so lines from other tests never land
        // in g_log.
        base_set_log_handler(capture_log, nullptr);
        QDesktopServices::setUrlHandler("https", &urls_, "open");
        QDesktopServices::setUrlHandler("http", &urls_, "open");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
        base_set_log_handler(nullptr, nullptr);
    }

    // Runs one check the way the plugin does; returns once the checker is gone.
    void run_check(const QUrl& url, vexo::editor::DialogHost& dialogs)
    {
        // With no parent, the checker is only deleted by run_update_check's own handling, and
        // alive turns null once that happens.
        auto* checker = new UpdateChecker(nullptr);
        checker->set_manifest_url(url);
        checker->set_extra_authorities(authority_of(service_));
        QPointer<UpdateChecker> alive(checker);
        // The spies are made before run_update_check so they catch signals sent as soon as the
        // check starts. Because they are members, the tests can still read them after the checker
        // is gone.
        ready_ = std::make_unique<QSignalSpy>(checker, &UpdateChecker::manifest_ready);
        failed_ = std::make_unique<QSignalSpy>(checker, &UpdateChecker::manifest_failed);
        run_update_check(checker, dialogs);
        // deleteLater only takes effect through posted DeferredDelete events, so they are sent by
        // hand. Up to 1000 rounds of 10 ms allow about 10 s.
        for (int i = 0; i < 1000 && alive; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(10);
        }
        ASSERT_TRUE(alive.isNull()) << "the checker was not deleted";
    }

    std::vector<std::string> plugin_lines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : g_log) {
            // rfind at position 0 tests for a prefix, so only lines with the plugin's prefix count
            // and other library output is skipped.
            if (line.rfind("[vexo-clips-plugin] ", 0) == 0)
                lines.push_back(line);
        }
        return lines;
    }

    FakeWebService service_;
    UrlSink urls_;
    std::unique_ptr<QSignalSpy> ready_;
    std::unique_ptr<QSignalSpy> failed_;
};

}  // namespace

// Each manifest answer, with the signal it gives and the one log line it leaves.
TEST_F(UpdatePromptTest, EachAnswerGivesItsSignalAndLogLine)
{
    const struct {
        const char* name;
        int status;  // 0: no server at all
        const char* body;
        bool ready;
        std::string log;  // the whole line, or its start when it ends in '*'
        int prompts;
    } cases[] = {
        {"newer", 200, R"({"version":"1.0.2"})", true,
         "[vexo-clips-plugin] update available: 1.0.1 -> 1.0.2", 1},
        {"equal", 200, R"({"version":"1.0.1"})", true, "[vexo-clips-plugin] up to date (1.0.1)", 0},
        {"older", 200, R"({"version":"0.9.7"})", true, "[vexo-clips-plugin] up to date (1.0.1)", 0},
        {"array", 200, "[]", false,
         "[vexo-clips-plugin] update check failed: manifest is not a JSON object", 0},
        {"null", 200, "null", false,
         "[vexo-clips-plugin] update check failed: manifest is not a JSON object", 0},
        {"empty body", 200, "", false,
         "[vexo-clips-plugin] update check failed: manifest is not a JSON object", 0},
        {"empty object", 200, "{}", false,
         "[vexo-clips-plugin] update check failed: manifest missing version field", 0},
        {"numeric version", 200, R"({"version":5})", false,
         "[vexo-clips-plugin] update check failed: manifest missing version field", 0},
        {"version too long", 200,
         R"({"version":"1.0.20000000000000000000000000000000000000000000000000000000000000000000"})",
         false,
         "[vexo-clips-plugin] update check failed: manifest version longer than 64 characters", 0},
        {"http error", 500, R"({"version":"9.9"})", false,
         "[vexo-clips-plugin] update check failed: *", 0},
        {"no server", 0, "", false, "[vexo-clips-plugin] update check failed: *", 0},
    };
    // Each case gets a fresh log and a Cancel answer, so no prompt can open a page and urls_ must
    // stay empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        serve_manifest(service_, c.status, c.body);
        BoxAnswerer answer(QMessageBox::Cancel);
        // Status 0 aims at manifest_nowhere(), a loopback port that was just released, so the
        // connection itself fails.
        run_check(c.status ? manifest_at(service_) : manifest_nowhere(), answer);
        EXPECT_EQ(ready_->size(), c.ready ? 1 : 0);
        EXPECT_EQ(failed_->size(), c.ready ? 0 : 1);
        const auto lines = plugin_lines();
        // Exactly one plugin line per check, whether it succeeds or fails.
        ASSERT_EQ(lines.size(), 1u);
        // For a pattern such as "...failed: *", the line must be the prefix followed by exactly
        // the text the failed signal carried.
        if (c.log.back() == '*') {
            const std::string start = c.log.substr(0, c.log.size() - 1);
            EXPECT_EQ(lines[0].substr(0, start.size()), start);
            // The reply's own error text follows.
            const std::string reason = failed_->at(0).at(0).toString().toStdString();
            EXPECT_FALSE(reason.empty());
            EXPECT_EQ(lines[0], start + reason);
        } else {
            EXPECT_EQ(lines[0], c.log);
        }
        // Only the newer version prompts; equal, older and every failure show no box.
        EXPECT_EQ(answer.titles.size(), c.prompts);
        EXPECT_TRUE(urls_.opened.isEmpty());
    }
}

TEST_F(UpdatePromptTest, OpenShowsOnlyTheFixedInstallPage)
{
    // The manifest's own addresses are never followed.
    serve_manifest(service_, 200, R"({"version":"1.1","exe_url":"https://elsewhere.example/x.exe",
                                  "zip_url":"http://elsewhere.example/x.zip","preferred":"zip"})");
    BoxAnswerer answer(QMessageBox::Open);
    run_check(manifest_at(service_), answer);
    // Exactly one box with this title. The Open answer leads to install_page_url() and not to the
    // manifest's exe_url or zip_url.
    ASSERT_EQ(answer.titles, QStringList{"Vexo Clips — update available"});
    EXPECT_EQ(answer.texts.at(0),
              "<b>Update available</b><br><br>Installed: 1.0.1<br>Latest: <b>1.1</b><br><br>Open "
              "the install page to download the new installer?");
    EXPECT_EQ(answer.buttons, QMessageBox::Open | QMessageBox::Cancel);
    // Because the box renders rich text, the version has to be escaped, as the last test checks.
    EXPECT_EQ(answer.format, Qt::RichText);
    EXPECT_EQ(urls_.opened, QList<QUrl>{install_page_url()});
    EXPECT_EQ(install_page_url().scheme(), "https");
}

TEST_F(UpdatePromptTest, CancelOpensNothing)
{
    serve_manifest(service_, 200, R"({"version":"2"})");
    BoxAnswerer answer(QMessageBox::Cancel);
    run_check(manifest_at(service_), answer);
    EXPECT_EQ(answer.titles.size(), 1);
    EXPECT_TRUE(urls_.opened.isEmpty());
}

// The version comes from the network; the prompt shows it as text, not markup.
TEST_F(UpdatePromptTest, MarkupInTheVersionIsShownAsText)
{
    serve_manifest(service_, 200, R"({"version":"2.<a href='https://x.example'>click</a>"})");
    BoxAnswerer answer(QMessageBox::Cancel);
    run_check(manifest_at(service_), answer);
    ASSERT_EQ(answer.texts.size(), 1);
    // The angle brackets must come back as &lt; and &gt; inside the bold tag, while the single
    // quotes are left as they are.
    EXPECT_TRUE(answer.texts.at(0).contains(
        "Latest: <b>2.&lt;a href='https://x.example'&gt;click&lt;/a&gt;</b>"))
        << answer.texts.at(0).toStdString();
}

#include "test_update_prompt.moc"
