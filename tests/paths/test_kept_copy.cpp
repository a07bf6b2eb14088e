// Windows' replace can take the old file away and keep the new content only under another
// name; paths/ names it and brings it back at the next read or write.
#include "paths/atomic_file.h"
#include "paths/json_file.h"
#include "paths/kept_copy.h"
#include "platform/platform.h"
#include "support/half_done_replace.h"
#include "support/temp_dir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using vexo::test::file_names;
using vexo::test::read_file;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

std::vector<std::string>& qt_warnings()
{
    static std::vector<std::string> warnings;
    return warnings;
}

void keep_qt_warning(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtWarningMsg)
        qt_warnings().push_back(text.toStdString());
}

int number_in(const fs::path& file)
{
    return vexo::queue::read_json_file(file).object().value("n").toInt(-1);
}

QJsonDocument number_doc(int n)
{
    return QJsonDocument(QJsonObject{{"n", n}});
}

TEST(KeptCopy, AHalfDoneWriteIsNamedAndComesBackAtTheNextReadOrWrite)
{
    for (const bool next_is_read : {true, false}) {
        SCOPED_TRACE(next_is_read ? "read" : "write");
        TempDir dir;
        const fs::path file = dir / "f.json";
        ASSERT_TRUE(vexo::queue::write_json_file_atomic(file, number_doc(1)));
        qt_warnings().clear();
        const QtMessageHandler previous = qInstallMessageHandler(keep_qt_warning);
        {
            // Twice: only the newest content is kept.
            const vexo::test::HalfDoneReplace half_done;
            EXPECT_FALSE(vexo::queue::write_json_file_atomic(file, number_doc(2)));
            EXPECT_FALSE(vexo::queue::write_json_file_atomic(file, number_doc(3)));
        }
        qInstallMessageHandler(previous);

        // The old file is gone; one file holds the newest content, under the one name a later
        // run looks for, and the warning names it.
        EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"f.json.kept"});
        EXPECT_EQ(number_in(dir / "f.json.kept"), 3);
        ASSERT_FALSE(qt_warnings().empty());
        EXPECT_NE(qt_warnings().back().find((dir / "f.json.kept").string()), std::string::npos)
            << qt_warnings().back();

        if (next_is_read) {
            EXPECT_EQ(number_in(file), 3);
        } else {
            ASSERT_TRUE(vexo::queue::write_json_file_atomic(file, number_doc(4)));
            EXPECT_EQ(number_in(file), 4);
        }
        EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"f.json"});
    }
}

// Where the newest content ends up in the harder cases: an older kept copy already beside the
// file, another process's replace left half-done right after a write of ours, and a kept name
// that cannot be taken (this run then finds the content under its temporary name).
TEST(KeptCopy, TheNewestContentIsKeptWhateverStandsAtTheKeptName)
{
    const auto put = [](const fs::path& file, int n) {
        write_file(file, number_doc(n).toJson().toStdString());
    };
    {
        SCOPED_TRACE("an older kept copy beside the file");
        TempDir dir;
        put(dir / "f.json", 1);
        put(dir / "f.json.kept", 0);
        {
            const vexo::test::HalfDoneReplace half_done;
            EXPECT_FALSE(vexo::queue::write_json_file_atomic(dir / "f.json", number_doc(2)));
        }
        EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"f.json.kept"});
        EXPECT_EQ(number_in(dir / "f.json"), 2);
    }
    {
        SCOPED_TRACE("another process's half-done replace right after our write");
        TempDir dir;
        vexo::paths::set_replace_contents([&](const fs::path& target, const fs::path& temp,
                                              std::string_view data, std::error_code& ec,
                                              vexo::platform::FileAccess access,
                                              const vexo::platform::BusyWait& wait) {
            if (!vexo::platform::replace_file_contents(target, temp, data, ec, access, wait))
                return false;
            fs::remove(target);
            put(dir / "f.json.kept", 99);
            return true;
        });
        const bool written = vexo::queue::write_json_file_atomic(dir / "f.json", number_doc(2));
        vexo::paths::set_replace_contents(nullptr);
        EXPECT_TRUE(written);
        EXPECT_EQ(number_in(dir / "f.json"), 99);
        EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"f.json"});
    }
    {
        SCOPED_TRACE("the kept name cannot be taken");
        TempDir dir;
        put(dir / "f.json", 1);
        fs::create_directories(dir / "f.json.kept" / "in the way");
        {
            const vexo::test::HalfDoneReplace half_done;
            EXPECT_FALSE(vexo::queue::write_json_file_atomic(dir / "f.json", number_doc(2)));
        }
        EXPECT_EQ(number_in(dir / "f.json"), 2);
        EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"f.json", "f.json.kept"}));
    }
}

// A copy kept by an earlier run comes back; one beside a file is older than that file, never
// comes back over it, and goes with the next write that succeeds. Another writer's temporary
// file (perhaps still being written) and another file's copy stay untouched.
TEST(KeptCopy, ACopyComesBackAfterARestartButNeverOverAFile)
{
    TempDir dir;
    const auto put = [&](const std::string& name, int n) {
        write_file(dir / name, number_doc(n).toJson().toStdString());
    };
    put("f.json.kept", 2);
    put("f.json.123456789abc.tmp", 4);
    put("g.json.kept", 5);

    EXPECT_EQ(number_in(dir / "f.json"), 2);
    EXPECT_EQ(file_names(dir.path()),
              (std::vector<std::string>{"f.json", "f.json.123456789abc.tmp", "g.json.kept"}));

    put("f.json.kept", 6);
    EXPECT_EQ(number_in(dir / "f.json"), 2);
    ASSERT_TRUE(vexo::queue::write_json_file_atomic(dir / "f.json", number_doc(7)));
    EXPECT_EQ(file_names(dir.path()),
              (std::vector<std::string>{"f.json", "f.json.123456789abc.tmp", "g.json.kept"}));
    fs::remove(dir / "f.json");
    EXPECT_EQ(number_in(dir / "f.json"), -1);
}

// Another process puts the copy back and writes newer content while this one is between its
// look and its rename, and a keep held up by a scanner lands late beside that content. This
// process's put-back must not bring the older copy back over it.
TEST(KeptCopy, APutBackRacingAnotherProcessKeepsTheNewestContent)
{
    TempDir dir;
    const fs::path file = dir / "f.json";
    write_file(dir / "f.json.kept", number_doc(1).toJson().toStdString());
    int peer_exit = -1;
    vexo::paths::kept_copy::set_before_put_back([&] {
        vexo::paths::kept_copy::set_before_put_back(nullptr);
        QProcess peer;
        peer.start(VEXO_KEPT_COPY_PEER, {QString::fromStdString(file.string()), "2"});
        peer.waitForFinished(30000);
        peer_exit = peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -2;
        write_file(dir / "f.json.kept", number_doc(1).toJson().toStdString());
    });

    EXPECT_EQ(number_in(file), 2);
    vexo::paths::kept_copy::set_before_put_back(nullptr);
    EXPECT_EQ(peer_exit, 0);
    EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"f.json"});
}

}  // namespace
