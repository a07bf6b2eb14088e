// Windows' replace can take the old file away and keep the new content only under another
// name; paths/ names it and brings it back at the next read or write.
#include "paths/atomic_file.h"
#include "paths/json_file.h"
#include "support/half_done_replace.h"
#include "support/temp_dir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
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
            const vexo::test::HalfDoneReplace half_done;
            EXPECT_FALSE(vexo::queue::write_json_file_atomic(file, number_doc(2)));
        }
        qInstallMessageHandler(previous);

        // The old file is gone; one file holds the new content, and the warning names it. Its
        // name is one that a later run looks for too.
        const std::vector<std::string> left = file_names(dir.path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].starts_with("f.json.") && left[0].ends_with(".kept")) << left[0];
        EXPECT_EQ(number_in(dir / left[0]), 2);
        ASSERT_EQ(qt_warnings().size(), 1u);
        EXPECT_NE(qt_warnings()[0].find((dir / left[0]).string()), std::string::npos)
            << qt_warnings()[0];

        if (next_is_read) {
            EXPECT_EQ(number_in(file), 2);
        } else {
            ASSERT_TRUE(vexo::queue::write_json_file_atomic(file, number_doc(3)));
            EXPECT_EQ(number_in(file), 3);
        }
        EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"f.json"});
    }
}

// Copies kept by earlier runs: the newest one comes back, the older ones go; another writer's
// temporary file (perhaps still being written) and another file's copy stay untouched.
TEST(KeptCopy, TheNewestOfSeveralComesBackAfterARestart)
{
    TempDir dir;
    const auto now = fs::file_time_type::clock::now();
    const auto write_at = [&](const std::string& name, int n, std::chrono::hours age) {
        write_file(dir / name, number_doc(n).toJson().toStdString());
        fs::last_write_time(dir / name, now - age);
    };
    write_at("f.json.0123456789ab.kept", 1, std::chrono::hours(3));
    write_at("f.json.00000000cafe.kept", 2, std::chrono::hours(1));
    write_at("f.json.ffffffffffff.kept", 3, std::chrono::hours(2));
    write_at("f.json.123456789abc.tmp", 4, std::chrono::hours(0));
    write_at("g.json.123456789abc.kept", 5, std::chrono::hours(0));

    EXPECT_EQ(number_in(dir / "f.json"), 2);
    EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"f.json", "f.json.123456789abc.tmp",
                                                                "g.json.123456789abc.kept"}));
    // A file at the name is never replaced by a copy.
    write_at("f.json.0123456789ab.kept", 6, std::chrono::hours(0));
    EXPECT_EQ(number_in(dir / "f.json"), 2);
}

}  // namespace
