/*
 * Tests the editor's two settings files: the popup preferences JSON and the binary window-layout
 * file. Preferences are read key by key, and any key that is missing or has the wrong type falls
 * back to its default; they are written back as compact JSON with sorted keys. The layout file is
 * a four-byte magic, then a little-endian 32-bit geometry length, the geometry bytes, and the rest
 * as dock state. Saving and restoring go through a real QMainWindow. Further cases cover a full
 * disk and both paths resolving under LOCALAPPDATA with a non-ASCII folder name.
 */
#include "editor/ui/editor_files.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QMainWindow>
#include <QtEndian>

#include <string>

using namespace vexo::editor;
using vexo::test::read_file;
using vexo::test::write_file;

namespace {

// Compares preferences through their JSON text, so every field is checked and a mismatch prints as
// readable JSON.
std::string prefs_text(const PopupPrefs& p)
{
    return popup_prefs_json(p).toStdString();
}

// Builds a raw layout file whose length field can disagree with the bytes that follow. For
// example, layout_bytes(100, "abc") is 4 + 4 + 3 = 11 bytes.
QByteArray layout_bytes(qint32 geometry_size, const QByteArray& rest)
{
    QByteArray size(4, '\0');
    qToLittleEndian<qint32>(geometry_size, size.data());
    // The magic comes from whatever encode_layout writes, so these files stay valid if the magic
    // ever changes.
    return encode_layout({}).left(4) + size + rest;
}

}  // namespace

TEST(PopupPrefs, ReadsKeysAndFallsBackPerKey)
{
    vexo::test::TempDir dir;
    struct Case {
        const char* name;
        std::string content;
        PopupPrefs expected;
    };
    // Anything that is not a JSON object falls back to all defaults. Otherwise each key stands
    // alone: in "flag as number", audio_muted = 1 is not a bool and drops to false, while
    // upload_after_save = true is kept. The volume must be a whole number that fits in 32 bits,
    // but it is not clamped, so -20 survives.
    const Case cases[] = {
        {"all set",
         R"({"open_folder_after_save":true,"upload_after_save":true,"volume_pct":35,"audio_muted":true})",
         {true, true, 35, true}},
        {"array", "[true, 80]", {}},
        {"not json", "volume_pct=80", {}},
        {"empty", "", {}},
        {"volume as string", R"({"volume_pct":"80"})", {}},
        {"volume fractional", R"({"volume_pct":80.5})", {}},
        {"volume beyond 32 bits", R"({"volume_pct":4294967296})", {}},
        {"volume out of player range kept", R"({"volume_pct":-20})", {false, false, -20, false}},
        {"flag as number",
         R"({"audio_muted":1,"upload_after_save":true})",
         {false, true, 100, false}},
    };
    for (const auto& c : cases) {
        const auto file = write_file(dir / "popup_prefs.json", c.content);
        EXPECT_EQ(prefs_text(read_popup_prefs(file)), prefs_text(c.expected)) << c.name;
    }
    EXPECT_EQ(prefs_text(read_popup_prefs(dir / "missing.json")), prefs_text({}));
}

TEST(PopupPrefs, WritesCompactSortedJsonAndKeepsHandEdits)
{
    vexo::test::TempDir dir;
    const auto file = dir / "popup_prefs.json";
    // Default preferences are both flags false, volume 100 and not muted, as the expected text
    // shows.
    ASSERT_TRUE(write_popup_prefs(file, {}));
    EXPECT_EQ(
        read_file(file),
        R"({"audio_muted":false,"open_folder_after_save":false,"upload_after_save":false,"volume_pct":100})");

    // A hand-edited file with spaces and only two keys. Its values must survive the round trip,
    // and it comes out compact and sorted.
    write_file(file, R"({"volume_pct": 40, "audio_muted": true})");
    PopupPrefs prefs = read_popup_prefs(file);
    prefs.open_folder_after_save = true;
    prefs.upload_after_save = true;
    ASSERT_TRUE(write_popup_prefs(file, prefs));
    EXPECT_EQ(
        read_file(file),
        R"({"audio_muted":true,"open_folder_after_save":true,"upload_after_save":true,"volume_pct":40})");
    // Writing must leave no temporary or backup file beside the preferences.
    EXPECT_EQ(vexo::test::file_names(dir.path()), (std::vector<std::string>{"popup_prefs.json"}));
}

TEST(LayoutFile, DecodesBlocksAndRejectsForeignFiles)
{
    const QByteArray geometry = "GEOMETRY";
    const QByteArray encoded = encode_layout({geometry, "STATE"});
    EXPECT_EQ(encoded.left(4), QByteArray("2XEV"));
    // 4 magic bytes, 4 length bytes, 8 geometry bytes and 5 state bytes.
    EXPECT_EQ(encoded.size(), 8 + 8 + 5);

    struct Case {
        const char* name;
        QByteArray data;
        bool accepted;
        QByteArray geometry;
        QByteArray state;
    };
    // A length past the end gives the geometry whatever bytes remain, and the state stays empty. A
    // negative length, fewer than 8 bytes, or a wrong magic is rejected.
    const Case cases[] = {
        {"round trip", encoded, true, geometry, "STATE"},
        {"empty blocks", layout_bytes(0, {}), true, {}, {}},
        {"length past the end", layout_bytes(100, "abc"), true, "abc", {}},
        {"state only", layout_bytes(0, "xyz"), true, {}, "xyz"},
        {"negative length", layout_bytes(-3, "abcdef"), false, {}, {}},
        {"short", encoded.left(7), false, {}, {}},
        {"other magic", "VEX2" + encoded.mid(4), false, {}, {}},
        {"empty file", {}, false, {}, {}},
    };
    for (const auto& c : cases) {
        const auto blocks = decode_layout(c.data);
        ASSERT_EQ(blocks.has_value(), c.accepted) << c.name;
        if (blocks) {
            EXPECT_EQ(blocks->geometry, c.geometry) << c.name;
            EXPECT_EQ(blocks->state, c.state) << c.name;
        }
    }
}

TEST(LayoutFile, RestoresWindowGeometryAndDockArrangement)
{
    vexo::test::TempDir dir;
    const auto file = dir / "editor_layout.bin";
    auto make_window = [](QMainWindow& window) {
        auto* dock = new QDockWidget("Inspector", &window);
        dock->setObjectName("inspector_dock");
        window.addDockWidget(Qt::RightDockWidgetArea, dock);
        window.resize(1280, 760);
        return dock;
    };
    {
        QMainWindow window;
        QDockWidget* dock = make_window(window);
        // Size and dock area move away from make_window's defaults, so a restore that ignored the
        // file would fail both checks.
        window.resize(1000, 640);
        window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        ASSERT_TRUE(save_window_layout(window, file));
    }
    QMainWindow window;
    QDockWidget* dock = make_window(window);
    restore_window_layout(window, file);
    EXPECT_EQ(window.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window.size(), QSize(1000, 640));

    // Blocks Qt does not accept leave the window as it is.
    for (const QByteArray& data :
         {layout_bytes(0, {}), layout_bytes(50, "junk"), QByteArray("not a layout file")}) {
        write_file(file, data.toStdString());
        restore_window_layout(window, file);
        EXPECT_EQ(window.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
        EXPECT_EQ(window.size(), QSize(1000, 640));
    }
}

TEST(LayoutFile, FullDiskKeepsThePreviousFile)
{
    vexo::test::SmallTmpfs disk(64);
    if (!disk.ok())
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const auto file = disk.path() / "editor_layout.bin";
    const QByteArray old = encode_layout({"old-geometry", "old-state"});
    write_file(file, old.toStdString());
    // With no room left, the save must fail and leave the earlier file byte-for-byte intact.
    disk.fill();

    QMainWindow window;
    window.resize(900, 600);
    EXPECT_FALSE(save_window_layout(window, file));
    EXPECT_EQ(QByteArray::fromStdString(read_file(file)), old);
    EXPECT_FALSE(write_popup_prefs(disk.path() / "popup_prefs.json", {}));
}

TEST(EditorFiles, LiveInTheDataFolderEvenWithNonAsciiNames)
{
    vexo::test::TempDir dir;
    const auto root = dir / "Ünïcødé 日本 €";
    // Both file paths are resolved from this variable, so they land under the non-ASCII root.
    vexo::test::ScopedEnv env("LOCALAPPDATA", root.string());
    EXPECT_EQ(layout_file(), root / "vexo_clips" / "editor_layout.bin");
    EXPECT_EQ(popup_prefs_file(), root / "vexo_clips" / "popup_prefs.json");

    ASSERT_TRUE(write_popup_prefs(popup_prefs_file(), {true, false, 70, true}));
    EXPECT_EQ(prefs_text(read_popup_prefs(popup_prefs_file())),
              prefs_text({true, false, 70, true}));
    QMainWindow window;
    window.resize(880, 550);
    ASSERT_TRUE(save_window_layout(window, layout_file()));
    QMainWindow again;
    restore_window_layout(again, layout_file());
    EXPECT_EQ(again.size(), QSize(880, 550));
}
