/*
 * Exercises the running-process list and the alias export and import file. RunningPrograms
 * launches copies of /bin/sleep under chosen names, so the process list holds entries with known
 * paths. count_path and names_in then count those entries or put them in order by full path. The
 * AliasFile tests write aliases with export_aliases and read the JSON back both directly and
 * through import_aliases. They cover empty lists, unusable files, mixed elements and a full disk.
 */
#include "obs_bridge/alias_tools.h"

#include "paths/paths.h"
#include "paths/json_file.h"
#include "support/temp_dir.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using namespace vexo::obs_bridge;
using vexo::test::read_file;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

// Copies of sleep under names of our own, each started `count` times.
class RunningPrograms {
public:
    // Each name gets its own copy of sleep, so each name is a distinct executable path. Every
    // process sleeps 60 seconds, which is long enough to outlast the test, and the destructor
    // kills it.
    void start(const std::string& name, int count)
    {
        const fs::path program = dir_ / name;
        // A second start of a name reuses the copy; copy_file with default options throws when the
        // target already exists.
        if (!fs::exists(program))
            fs::copy_file("/bin/sleep", program);
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(QString::fromStdString(program.string()), {"60"});
            ASSERT_TRUE(process->waitForStarted()) << name;
            processes_.push_back(std::move(process));
        }
    }
    fs::path path(const std::string& name) const { return dir_ / name; }
    // Kills and waits for every started process in the body, before the members are destroyed, so
    // no process is still running when the temporary folder is removed.
    ~RunningPrograms()
    {
        for (auto& process : processes_) {
            process->kill();
            process->waitForFinished();
        }
    }

private:
    TempDir dir_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

long count_path(const std::vector<ProcessInfo>& list, const fs::path& path)
{
    return std::count_if(list.begin(), list.end(),
                         [&](const ProcessInfo& p) { return p.full_path == path; });
}

// Returns the given names in the order their paths appear in list. The test compares this with the
// sorted expectation, so the check is on the list's order, not on the order of names.
std::vector<std::string> names_in(const std::vector<ProcessInfo>& list, const RunningPrograms& ours,
                                  const std::vector<std::string>& names)
{
    std::vector<std::string> order;
    for (const ProcessInfo& process : list) {
        for (const std::string& name : names) {
            if (process.full_path == ours.path(name))
                order.push_back(name);
        }
    }
    return order;
}

}  // namespace

TEST(RunningProcesses, OneEntryPerProgramSortedByNameWithoutCase)
{
    RunningPrograms programs;
    programs.start("b_prog", 2);
    programs.start("A_prog", 1);
    programs.start("c_prog", 1);

    const std::vector<ProcessInfo> list = list_running_processes();
    EXPECT_EQ(names_in(list, programs, {"A_prog", "b_prog", "c_prog"}),
              (std::vector<std::string>{"A_prog", "b_prog", "c_prog"}));
    EXPECT_EQ(count_path(list, programs.path("b_prog")), 1);
    // The test binary itself must be listed exactly once, under the target of /proc/self/exe.
    EXPECT_EQ(count_path(list, fs::read_symlink("/proc/self/exe")), 1);

    // Checks every entry, not only ours. Each path is non-empty and absolute, and exe_name equals
    // its file name. Each entry is no smaller than the one before when compared without case. No
    // full path repeats an earlier one, which this nested loop checks.
    for (size_t i = 0; i < list.size(); ++i) {
        const ProcessInfo& p = list[i];
        EXPECT_FALSE(p.full_path.empty());
        EXPECT_TRUE(p.full_path.is_absolute()) << p.full_path;
        EXPECT_EQ(p.exe_name, p.full_path.filename());
        if (i > 0) {
            const QString a = vexo::paths::to_qstring(list[i - 1].exe_name);
            const QString b = vexo::paths::to_qstring(p.exe_name);
            EXPECT_LE(a.compare(b, Qt::CaseInsensitive), 0)
                << a.toStdString() << " " << b.toStdString();
        }
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(list[j].full_path, p.full_path);
    }
}

TEST(AliasFile, ExportAndImportKeepEveryCharacter)
{
    TempDir dir;
    const fs::path file = dir / "vexo-aliases.json";
    const std::vector<AliasEntry> aliases = {
        {vexo::paths::path_from_utf8("/home/Юлия/Игры/игра.exe"), "Игра 🎮"},
        {vexo::paths::path_from_utf8("C:\\Users\\José\\Games\\日本.exe"), "Café Ñ"},
        {"/opt/games", "Games"},
        {"/opt/games", "Games"},  // duplicates stay
    };
    ASSERT_TRUE(export_aliases(file, aliases));

    const QJsonDocument doc = vexo::queue::read_json_file(file);
    ASSERT_TRUE(doc.isArray());
    ASSERT_EQ(doc.array().size(), 4);
    // QJsonObject::keys() comes back sorted, so this shows each object holds exactly the keys
    // alias and path, whatever their order in the file.
    EXPECT_EQ(doc.array().at(0).toObject().keys(), (QStringList{"alias", "path"}));
    EXPECT_EQ(doc.array().at(1).toObject().value("path").toString(),
              QString::fromUtf8("C:\\Users\\José\\Games\\日本.exe"));
    // A newline followed by four spaces before an object shows the array is written indented, not
    // compact.
    EXPECT_NE(read_file(file).find("\n    {"), std::string::npos) << "indented";

    const auto imported = import_aliases(file);
    ASSERT_TRUE(imported.has_value());
    ASSERT_EQ(imported->size(), aliases.size());
    for (size_t i = 0; i < aliases.size(); ++i) {
        EXPECT_EQ((*imported)[i].path, aliases[i].path);
        EXPECT_EQ((*imported)[i].alias, aliases[i].alias);
    }
}

TEST(AliasFile, EmptyListExportsAnEmptyArray)
{
    TempDir dir;
    ASSERT_TRUE(export_aliases(dir / "a.json", {}));
    const QJsonDocument doc = vexo::queue::read_json_file(dir / "a.json");
    EXPECT_TRUE(doc.isArray());
    EXPECT_TRUE(doc.array().isEmpty());
    const auto imported = import_aliases(dir / "a.json");
    ASSERT_TRUE(imported.has_value());
    EXPECT_TRUE(imported->empty());
}

// Each case must make import_aliases give no value: no file at all, a top-level object instead of
// an array, truncated JSON, an empty file, or a string or number at the top.
TEST(AliasFile, UnusableFilesGiveNoValue)
{
    TempDir dir;
    const struct {
        const char* name;
        const char* content;  // null: no file at all
    } cases[] = {
        {"missing", nullptr},    {"object", R"({"path":"/a","alias":"A"})"},
        {"not json", "[{"},      {"empty", ""},
        {"string", R"("text")"}, {"number", "5"},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / (std::string(c.name) + ".json");
        if (c.content)
            write_file(file, c.content);
        EXPECT_FALSE(import_aliases(file).has_value()) << c.name;
    }
}

// Only two of the seven elements survive. The empty alias is dropped, and so are the numeric path,
// the bare string, the element without a path and null. An extra key does not drop an element, and
// element order is kept.
TEST(AliasFile, ImportKeepsOnlyElementsWithBothStrings)
{
    TempDir dir;
    const fs::path file = write_file(dir / "mixed.json", R"([
        {"path": "/games/a", "alias": ""},
        {"path": 5, "alias": "Number"},
        "C:\\Games\\x.exe > X",
        {"alias": "No path"},
        {"path": "/games/b", "alias": "B", "extra": true},
        null,
        {"alias": " C ", "path": " /games/c "}
    ])");
    const auto imported = import_aliases(file);
    ASSERT_TRUE(imported.has_value());
    ASSERT_EQ(imported->size(), 2u);
    EXPECT_EQ((*imported)[0].path, fs::path("/games/b"));
    EXPECT_EQ((*imported)[0].alias, "B");
    // Nothing is trimmed on import.
    EXPECT_EQ((*imported)[1].path, fs::path(" /games/c "));
    EXPECT_EQ((*imported)[1].alias, " C ");
}

// A full disk fails the export and leaves an older export file as it was.
TEST(AliasFile, FullDiskFailsAndKeepsTheOlderFile)
{
    vexo::test::SmallTmpfs disk(64);
    // On machines that cannot mount a tmpfs, the test skips rather than failing.
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here (needs root)";
    const fs::path file = disk.path() / "vexo-aliases.json";
    // The old export is written before the disk is filled, so its bytes can be compared after the
    // failed write.
    ASSERT_TRUE(export_aliases(file, {{"/games/old", "Old"}}));
    const std::string before = read_file(file);

    disk.fill();
    std::vector<AliasEntry> many;
    for (int i = 0; i < 400; ++i)
        many.push_back({"/games/" + std::string(50, 'x') + std::to_string(i), "Game"});
    EXPECT_FALSE(export_aliases(file, many));
    EXPECT_EQ(read_file(file), before);
    // Only the filler file and the earlier export are left, so the failed export leaves no
    // temporary file beside them.
    EXPECT_EQ(vexo::test::file_names(disk.path()),
              (std::vector<std::string>{"ballast", "vexo-aliases.json"}));
}
