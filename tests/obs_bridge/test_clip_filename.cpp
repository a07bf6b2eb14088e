/*
 * Tests three clip-name helpers. format_clip_filename expands %NAME and strftime fields in a
 * template. sanitize_filename drops forbidden characters, prefixes reserved device names and cuts
 * names to 200 bytes. unique_path numbers a taken path as "stem (n)ext". save_time supplies a
 * fixed std::tm, so the expected strings are exact.
 */
#include "obs_bridge/clip_filename.h"
#include "paths/paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDate>

namespace fs = std::filesystem;
using vexo::obs_bridge::format_clip_filename;
using vexo::obs_bridge::sanitize_filename;
using vexo::obs_bridge::unique_path;
using vexo::test::TempDir;

namespace {

// 13 December 2026, 14:05:33 (a Sunday).
std::tm save_time()
{
    // Every field strftime may read is set by hand, because nothing normalizes the struct. tm_mon
    // counts from 0, so 11 is December. December 13 of a non-leap year is day 334 + 13 = 347,
    // which is 346 counted from 0.
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 13;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    tm.tm_sec = 33;
    tm.tm_wday = 0;
    tm.tm_yday = 346;
    return tm;
}

void touch(const fs::path& path)
{
    vexo::test::write_file(path, "");
}

}  // namespace

TEST(FormatClipFilename, TemplateTokensAndTimeFields)
{
    struct Case {
        std::string name, template_text, expected;
    };
    const std::string long_name(300, 'n');
    // The second case equals the first, so an empty template means "%NAME %m.%d %H-%M-%S". "%%"
    // yields one '%'. The custom-name tokens leave nothing, and a result that ends up empty, like
    // "%CUSTOMNAME" or "...", becomes "clip".
    const Case cases[] = {
        {"Game", "%NAME %m.%d %H-%M-%S", "Game 12.13 14-05-33"},
        {"Game", "", "Game 12.13 14-05-33"},
        {"Game", "%Y-%m-%d_%NAME_%A", "2026-12-13_Game_Sunday"},
        {"Game", "%NAME%%", "Game%"},
        {"Game", "%CUSTOMNAME", "clip"},
        {"Game", "%NAME%CUSTOM%CUSTOMNAMENAME!", "Game!"},
        // The name's characters are text; the template's fields around it still expand.
        {"100% Juice", "%NAME %m.%d %H-%M-%S", "100% Juice 12.13 14-05-33"},
        {"Run %Y", "%NAME", "Run %Y"},
        {"Run %Y", "%Y %NAME %H", "2026 Run %Y 14"},
        {"Juice 100%", "", "Juice 100% 12.13 14-05-33"},
        {"%", "%NAME%NAME", "%%"},
        {"a%NAMEb", "%NAME %H", "a%NAMEb 14"},
        {"CUSTOMNAME", "%%NAME", "%CUSTOMNAME"},
        // A '%' of the template's own that ends just before the name is no field: the
        // whole text stays unformatted.
        {"Y Run", "%%NAME %H", "%Y Run %H"},
        // A rejected conversion leaves the whole text unformatted.
        {"Game", "%NAME %", "Game %"},
        {"Game", "%NAME %H %Q", "Game %H %Q"},
        {"a:b*c?", "%NAME", "abc"},
        {"...", "%NAME", "clip"},
        {"CON", "%NAME", "_CON"},
        // Result of 512 bytes or more: strftime gives up, the raw text is used and cut.
        {long_name,
         "%NAME "
         "%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%Y%"
         "Y%Y%Y%Y%Y%Y%Y%Y%Y",
         std::string(200, 'n')},
        {"ゲーム", "%NAME %H", "ゲーム 14"},
        {"Игра", "%NAME", "Игра"},
        {"🎮 Run", "%NAME", "🎮 Run"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_clip_filename(c.name, c.template_text, save_time()), c.expected)
            << c.name << " | " << c.template_text;
}

// With no time argument the current local time is used. Only the year is compared, and it is read
// both before and after the call.
TEST(FormatClipFilename, UsesTheCurrentLocalTime)
{
    const std::string year = std::to_string(QDate::currentDate().year());
    const std::string result = format_clip_filename("Game", "%NAME %Y");
    // The year may turn over between the two reads.
    EXPECT_TRUE(result == "Game " + year ||
                result == "Game " + std::to_string(QDate::currentDate().year()))
        << result;
}

// Leading blanks and trailing blanks and dots are removed, and control and forbidden characters
// are dropped. CON, NUL, AUX, COM and LPT with 0 to 9 or ¹²³ get a leading '_' when they form the
// whole stem before the first dot, even with blanks before that dot. Longer stems such as COM10,
// CONSOLE, null or "NUL x", and the digit ⁴, are left alone. A name left empty becomes the
// fallback.
TEST(SanitizeFilename, Rules)
{
    struct Case {
        std::string name, expected;
    };
    const std::string fb = "FALLBACK";
    const Case cases[] = {
        {"", fb},
        {"a:b*c?", "abc"},
        {"<>:\"/\\|?*", fb},
        {"tab\there\x01\x1f\nx", "tabherex"},
        {" . . ..", fb},
        {" .hidden. ", ".hidden"},
        {"  name  ", "name"},
        {"nul", "_nul"},
        {"Nul.mp4", "_Nul.mp4"},
        {"com9", "_com9"},
        {"LPT1", "_LPT1"},
        {"con.txt", "_con.txt"},
        {"aux.tar.gz", "_aux.tar.gz"},
        {"null", "null"},
        {"com0", "_com0"},
        {"LPT0.mp4", "_LPT0.mp4"},
        {"COM¹", "_COM¹"},
        {"com².mp4", "_com².mp4"},
        {"COM³", "_COM³"},
        {"lpt¹", "_lpt¹"},
        {"LPT².txt", "_LPT².txt"},
        {"LPT³", "_LPT³"},
        {"COM⁴", "COM⁴"},
        {"LPT¹0", "LPT¹0"},
        {"NUL .mp4", "_NUL .mp4"},
        {"nul   .txt", "_nul   .txt"},
        {"COM1 .tar.gz", "_COM1 .tar.gz"},
        {"NUL x.mp4", "NUL x.mp4"},
        {" CON .mp4", "_CON .mp4"},
        {"COM10", "COM10"},
        {"CONSOLE", "CONSOLE"},
        {"ゲーム: 第1話", "ゲーム 第1話"},
        {"Клип", "Клип"},
        {"😀 clip", "😀 clip"},
        {std::string(250, 'a'), std::string(200, 'a')},
        // The cut at 200 bytes lands inside a run of blanks and dots.
        {std::string(197, 'a') + " ..xyz", std::string(197, 'a')},
        {std::string(200, '.') + "abc", fb},
    };
    // The 200-dot case shows the cut comes before the trim. Cutting "...abc" at 200 bytes leaves
    // only dots, and trimming those leaves nothing, so the fallback is returned.
    for (const Case& c : cases)
        EXPECT_EQ(sanitize_filename(c.name, fb), c.expected) << c.name;
}

// Each case puts a multibyte character across the 200-byte mark, and a character that does not fit
// wholly is dropped. For example, 196 'a' plus a 4-byte emoji is exactly 200 bytes, so the emoji
// stays. The round trip through QString shows the bytes left are valid UTF-8.
TEST(SanitizeFilename, CutAt200BytesEndsAtAWholeCharacter)
{
    const struct {
        std::string name, expected;
    } cases[] = {
        {std::string(199, 'a') + "ж", std::string(199, 'a')},         // two bytes
        {std::string(198, 'a') + "日本", std::string(198, 'a')},      // three, one outside
        {std::string(199, 'a') + "日", std::string(199, 'a')},        // three, two outside
        {std::string(197, 'a') + "😀b", std::string(197, 'a')},        // four, one outside
        {std::string(196, 'a') + "😀b", std::string(196, 'a') + "😀"},  // ends exactly at 200
        {std::string(197, 'a') + " 😀", std::string(197, 'a')},        // then the blank goes
    };
    for (const auto& c : cases) {
        const std::string cut = sanitize_filename(c.name, "clip");
        EXPECT_EQ(cut, c.expected) << c.name;
        EXPECT_EQ(
            QString::fromUtf8(cut.data(), static_cast<int>(cut.size())).toUtf8().toStdString(), cut)
            << "not valid UTF-8: " << c.name;
    }

    // What the cut leaves is a name the file system takes as it is.
    TempDir dir;
    // 'ж' is two bytes, so 199 + 2 = 201 exceeds 200 and the letter goes. The file is then created
    // on disk with .mp4 appended.
    const std::string cut = sanitize_filename(std::string(199, 'a') + "ж", "clip");
    const fs::path path = dir.path() / vexo::paths::path_from_utf8(cut + ".mp4");
    EXPECT_EQ(vexo::paths::to_qstring(path.filename()).toStdString(),
              std::string(199, 'a') + ".mp4");
    touch(path);
    EXPECT_TRUE(fs::exists(path));
}

// unique_path returns the path itself when it is free. Otherwise it gives the first "stem (n)ext"
// not on disk, counting from 1; here "x (1)" is taken, so "x (2)" comes back. The number goes
// before the last extension only ("a.b (1).mp4"). A name without an extension, or with only a
// leading dot, gets the number at the end.
TEST(UniquePath, NumbersTakenNames)
{
    TempDir dir;
    EXPECT_EQ(unique_path(dir / "x.mp4"), dir / "x.mp4");

    touch(dir / "x.mp4");
    touch(dir / "x (1).mp4");
    EXPECT_EQ(unique_path(dir / "x.mp4"), dir / "x (2).mp4");

    touch(dir / "notes");
    EXPECT_EQ(unique_path(dir / "notes"), dir / "notes (1)");

    touch(dir / ".hidden");
    EXPECT_EQ(unique_path(dir / ".hidden"), dir / ".hidden (1)");

    touch(dir / "a.b.mp4");
    EXPECT_EQ(unique_path(dir / "a.b.mp4"), dir / "a.b (1).mp4");

    const fs::path utf8 = dir / vexo::paths::path_from_utf8("Игра ゲーム 🎮.mp4");
    touch(utf8);
    EXPECT_EQ(vexo::paths::path_to_utf8(unique_path(utf8).filename()), "Игра ゲーム 🎮 (1).mp4");
}

// Numbers run up to 9999. With every number taken, the original path is returned unchanged, and
// freeing 9999 makes it the answer. The test creates 10,000 empty files.
TEST(UniquePath, AllNumbersTakenGivesThePathBack)
{
    TempDir dir;
    touch(dir / "x.mp4");
    for (int n = 1; n <= 9999; ++n)
        touch(dir / ("x (" + std::to_string(n) + ").mp4"));
    EXPECT_EQ(unique_path(dir / "x.mp4"), dir / "x.mp4");

    fs::remove(dir / "x (9999).mp4");
    EXPECT_EQ(unique_path(dir / "x.mp4"), dir / "x (9999).mp4");
}
