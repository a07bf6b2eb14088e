/*
 * Tests reading and writing project files. Saving and loading gives back every field and leaves
 * the history empty. Older, partial or wrongly typed JSON loads as defaults, and numbers out of
 * range are clamped both on load and on save. Unreadable, newer or NUL-bearing files are refused
 * with a reason, and the project, its undo stack and its link counter stay untouched with no
 * `changed` emission. Most tests write JSON into a fresh TempDir and call load, load_json or save
 * on a Project that has a null parent.
 */
#include "editor/project/project.h"
#include "editor/project/project_json.h"
#include "project_fixtures.h"
#include "support/half_done_replace.h"
#include "support/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace fs = std::filesystem;
using vexo::editor::ClipKind;
using vexo::editor::kind_code;
using vexo::editor::Project;
using vexo::editor::ProjectClip;
using vexo::editor::Track;
using vexo::editor::TrackKind;
using vexo::test::ChangeCounter;
using vexo::test::describe;
using vexo::test::make_clip;
using vexo::test::TempDir;

namespace {

// Every call writes the same name, so a second call in the same folder overwrites the first;
// LinkCounterIsTheLargestStoredGroup relies on this.
fs::path write_json(const TempDir& dir, const std::string& json)
{
    return vexo::test::write_file(dir / "p.vexoproj", json);
}

// Compares clips through their saved JSON text, which covers the effects, transform and overlay
// fields that describe() leaves out.
std::string clip_json_text(const ProjectClip& clip)
{
    return QJsonDocument(vexo::editor::clip_to_json(clip)).toJson().toStdString();
}

// A project that touches every field with a value other than its default.
void fill_project(Project& project)
{
    // 1280x720 differs from the 1920x1080 defaults, so the round trip can show that the canvas is
    // stored.
    project.canvas_w = 1280;
    project.canvas_h = 720;
    Track track;
    track.kind = kind_code(TrackKind::Audio);
    // The non-ASCII name and the clip and path names below check that text and paths survive
    // encoding and decoding.
    track.name = "Músic ♪";
    track.muted = track.solo = track.locked = true;
    track.height_px = 52;
    track.volume_pct = 140;
    // Appended after the two default tracks, so the loaded project has three tracks with this one
    // at index 2.
    project.raw_append_track(track);

    // Link group 9 is the largest group in the project, which is why the loaded project's
    // last_link_group is 9.
    ProjectClip clip = make_clip("Ёжик 🎮", 1.25, 7.5, 2, 3.125, 9);
    clip.source = "/clips/ゲーム/replay 1.mp4";
    // Seven values in declaration order, every one away from its default;
    // WritesVersionTwoWithEveryKey expects the same seven keys under "effects".
    clip.effects = {0.1, 1.3, 0.7, 720, true, 1.5, "/luts/warm look.cube"};
    clip.transition_in = 7;
    clip.transition_dur = 1.75;
    clip.mute_audio = true;
    clip.volume_pct = 35;
    clip.transform = {-12.5, 40.0, 0.5, 0.75, 90.0, 0.25, 3};
    project.raw_append_clip(clip);

    ProjectClip text = make_clip("Title", 0, 3, 0, 1.0, 2);
    text.kind = kind_code(ClipKind::Text);
    // The apostrophe, percent sign and double quotes check JSON escaping of overlay text.
    text.text_overlay = {"It's 100% \"done\"", "DejaVu Sans", 64, "#FF8800", "#000000", 200, 3};
    project.raw_append_clip(text);
}

TEST(ProjectFile, SaveThenLoadGivesBackTheSameProjectWithAnEmptyHistory)
{
    TempDir dir;
    Project saved(nullptr);
    fill_project(saved);
    // add_clip pushes one undo step, so the count of 1 after save shows that saving keeps that
    // step.
    saved.add_clip(make_clip("Pushed", 0, 1, 1, 0.5, 0), "Open Clip");
    ASSERT_TRUE(saved.save(dir / "p.vexoproj"));
    EXPECT_EQ(saved.undo_stack->count(), 1);  // saving leaves the history alone

    Project loaded(nullptr);
    // The target starts with its own clip and undo step, to show that load replaces the clips and
    // empties the history.
    loaded.add_clip(make_clip("Old", 0, 1), "Open Clip");
    ChangeCounter counter(loaded);
    ASSERT_TRUE(loaded.load(dir / "p.vexoproj"));
    EXPECT_EQ(counter.take(), 2);  // the cleared history, then the load itself
    EXPECT_EQ(loaded.undo_stack->count(), 0);

    EXPECT_EQ(describe(loaded), describe(saved));
    EXPECT_EQ(loaded.canvas_w, 1280);
    EXPECT_EQ(loaded.canvas_h, 720);
    // The file's top level has no link counter key (see the key list in the next test), so load
    // derives the counter from the clips' groups.
    EXPECT_EQ(loaded.last_link_group, 9);
    ASSERT_EQ(loaded.clips.size(), saved.clips.size());
    for (std::size_t i = 0; i < saved.clips.size(); ++i)
        EXPECT_EQ(clip_json_text(loaded.clips[i]), clip_json_text(saved.clips[i])) << i;
    ASSERT_EQ(loaded.tracks.size(), 3u);
    const Track& t = loaded.tracks[2];
    EXPECT_EQ(t.name, "Músic ♪");
    EXPECT_EQ(t.kind, kind_code(TrackKind::Audio));
    EXPECT_TRUE(t.muted && t.solo && t.locked);
    EXPECT_EQ(t.height_px, 52);
    EXPECT_EQ(t.volume_pct, 140);
    EXPECT_EQ(loaded.clips[0].source, fs::path("/clips/ゲーム/replay 1.mp4"));
    EXPECT_EQ(loaded.clips[0].transition_in, 7);
    EXPECT_EQ(loaded.clips[1].text_overlay.text, "It's 100% \"done\"");
}

TEST(ProjectFile, WritesVersionTwoWithEveryKey)
{
    TempDir dir;
    Project project(nullptr);
    fill_project(project);
    ASSERT_TRUE(project.save(dir / "p.vexoproj"));
    // Reads the saved bytes back as raw JSON, to check the file format itself rather than what
    // Project makes of it.
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(
                                                         vexo::test::read_file(dir / "p.vexoproj")))
                                 .object();
    EXPECT_EQ(root.value("version").toInt(), 2);
    // QJsonObject lists its keys in sorted order, so this pins the exact set of top-level keys
    // that a save writes.
    EXPECT_EQ(root.keys(), (QStringList{"canvas_h", "canvas_w", "clips", "tracks", "version"}));
    // Index 1 is the text clip; fill_project appends the video clip first.
    const QJsonObject clip = root.value("clips").toArray().at(1).toObject();
    EXPECT_EQ(clip.keys().size(), 15);
    EXPECT_EQ(clip.value("kind").toString(), "text");
    EXPECT_EQ(clip.value("text_overlay").toObject().keys().size(), 7);
    EXPECT_EQ(clip.value("effects").toObject().keys().size(), 7);
    EXPECT_EQ(clip.value("transform").toObject().keys().size(), 7);
    // Index 1 is the default A1 track; the track kind is written as the word "audio", not as its
    // code.
    const QJsonObject track = root.value("tracks").toArray().at(1).toObject();
    EXPECT_EQ(track.value("kind").toString(), "audio");
    EXPECT_EQ(track.keys().size(), 7);
}

TEST(ProjectFile, OlderFilesAreMigratedOntoTheFirstTrack)
{
    struct Case {
        const char* name;
        const char* json;
        std::string expected;
    };
    // Missing tracks, version 1 files, and version 2 files with an empty track list all get V1/A1.
    // In the version 1 case, track_idx, timeline_start and link_group are dropped. Clips are laid
    // end to end: a starts at 0 and lasts 2, b's length 4-5 counts as 0, so both b and c start at
    // 2.
    const Case cases[] = {
        {"empty object", "{}", "tracks: V1/v A1/a"},
        {"version 1 lays clips end to end, negative length counts 0",
         R"({"version":1,"tracks":[{"name":"X"}],"clips":[
              {"label":"a","t_in":1,"t_out":3,"track_idx":1,"timeline_start":9,"link_group":4},
              {"label":"b","t_in":5,"t_out":4},
              {"label":"c","t_in":0,"t_out":3}]})",
         "a t0@0 [1-3] g0 x0 | b t0@2 [5-4] g0 x0 | c t0@2 [0-3] g0 x0 | tracks: V1/v A1/a"},
        {"a version written as text is version 1",
         R"({"version":"2","clips":[{"label":"a","t_out":2,"track_idx":1}]})",
         "a t0@0 [0-2] g0 x0 | tracks: V1/v A1/a"},
        {"version 2 without tracks gets the defaults, clips keep their track",
         R"({"version":2,"tracks":[],"clips":[{"label":"a","t_out":2,"track_idx":5}]})",
         "a t5@0 [0-2] g0 x0 | tracks: V1/v A1/a"},
        {"version 2 keeps its own tracks",
         R"({"version":2,"tracks":[{"name":"Only","kind":"audio"}],"clips":[]})", "tracks: Only/a"},
    };
    // Each case gets a new TempDir, so write_json's fixed file name never carries a file over
    // between cases.
    for (const Case& c : cases) {
        TempDir dir;
        Project project(nullptr);
        ASSERT_TRUE(project.load(write_json(dir, c.json))) << c.name;
        EXPECT_EQ(describe(project), c.expected) << c.name;
        // Version 1 drops link groups, so the 4 in case two reads as 0. No case sets a canvas, so
        // the defaults stay.
        EXPECT_EQ(project.last_link_group, 0) << c.name;
        EXPECT_EQ(project.canvas_w, 1920) << c.name;
        EXPECT_EQ(project.canvas_h, 1080) << c.name;
    }
}

TEST(ProjectFile, LinkCounterIsTheLargestStoredGroup)
{
    TempDir dir;
    Project project(nullptr);
    // Set above every stored group, to show that load replaces the counter rather than keeping the
    // larger value.
    project.last_link_group = 30;
    ASSERT_TRUE(project.load(write_json(
        dir, R"({"version":2,"clips":[{"link_group":3},{"link_group":0},{"link_group":7},{}]})")));
    EXPECT_EQ(project.last_link_group, 7);
    // When the only stored group is negative, the counter comes out as 0.
    ASSERT_TRUE(project.load(write_json(dir, R"({"version":2,"clips":[{"link_group":-4}]})")));
    EXPECT_EQ(project.last_link_group, 0);
}

// Each row: a JSON fragment for one key of one record, and what the record then holds.
TEST(ProjectFile, ValuesOfTheWrongTypeReadAsDefaults)
{
    using vexo::editor::clip_from_json;
    using vexo::editor::track_from_json;
    // Parses a literal straight into a record, skipping the file and Project layers.
    const auto clip = [](const char* json) {
        return clip_from_json(QJsonDocument::fromJson(json).object());
    };
    const auto track = [](const char* json) {
        return track_from_json(QJsonDocument::fromJson(json).object());
    };
    struct Case {
        const char* json;
        std::function<bool(const char*)> holds;
    };
    // Kind names match exactly and case-sensitively, and a number is not a kind. Integer fields
    // need a whole number within int range: 1.5 and 4294967296 fall back, -2147483648 is kept, and
    // 80.0 counts as whole. Strings, null, booleans, arrays and numbers never stand in for a field
    // of another type; each reads as that field's default.
    const Case cases[] = {
        {R"({"kind":"text"})", [&](auto j) { return clip(j).kind == 1; }},
        {R"({"kind":"Text"})", [&](auto j) { return clip(j).kind == 0; }},
        {R"({"kind":1})", [&](auto j) { return clip(j).kind == 0; }},
        {R"({"transition_in":1.5})", [&](auto j) { return clip(j).transition_in == 0; }},
        {R"({"transition_in":4294967296})", [&](auto j) { return clip(j).transition_in == 0; }},
        {R"({"transition_in":-2147483648})",
         [&](auto j) { return clip(j).transition_in == -2147483648; }},
        {R"({"transition_in":3})", [&](auto j) { return clip(j).transition_in == 3; }},
        {R"({"volume_pct":80.0})", [&](auto j) { return clip(j).volume_pct == 80; }},
        {R"({"volume_pct":"80"})", [&](auto j) { return clip(j).volume_pct == 100; }},
        {R"({"volume_pct":null})", [&](auto j) { return clip(j).volume_pct == 100; }},
        {R"({"t_in":"3"})", [&](auto j) { return clip(j).t_in == 0.0; }},
        {R"({"t_out":2.5})", [&](auto j) { return clip(j).t_out == 2.5; }},
        {R"({"transition_dur":true})", [&](auto j) { return clip(j).transition_dur == 0.5; }},
        {R"({"mute_audio":1})", [&](auto j) { return !clip(j).mute_audio; }},
        {R"({"label":5})", [&](auto j) { return clip(j).label.empty(); }},
        {R"({"source":["a"]})", [&](auto j) { return clip(j).source.empty(); }},
        {R"({"effects":[1,2]})", [&](auto j) { return clip(j).effects.contrast == 1.0; }},
        {R"({"effects":{"scale_h":480.5,"ken_burns_zoom_to":"2"}})",
         [&](auto j) {
             auto e = clip(j).effects;
             // 480.5 is not whole, so scale_h falls back to 0; the string "2" leaves
             // ken_burns_zoom_to at 1.2.
             return e.scale_h == 0 && e.ken_burns_zoom_to == 1.2;
         }},
        {R"({"transform":{"opacity":0.5,"z_order":"2"}})",
         [&](auto j) {
             auto t = clip(j).transform;
             // Keys missing from a present sub-object keep their defaults, so scale_x is 1.0.
             return t.opacity == 0.5 && t.z_order == 0 && t.scale_x == 1.0;
         }},
        {R"({"text_overlay":{"font_family":""}})",
         [&](auto j) { return clip(j).text_overlay.font_family.empty(); }},
        {R"({"text_overlay":{"font_family":null,"font_size":12}})",
         [&](auto j) {
             auto t = clip(j).text_overlay;
             // A null font_family falls back to "Arial", while the valid font_size beside it is
             // kept and box_alpha keeps 128.
             return t.font_family == "Arial" && t.font_size == 12 && t.box_alpha == 128;
         }},
        {R"({"kind":"audio"})", [&](auto j) { return track(j).kind == 1; }},
        {R"({"kind":"Audio"})", [&](auto j) { return track(j).kind == 0; }},
        {R"({"height_px":40.5,"volume_pct":1e12})",
         [&](auto j) {
             auto t = track(j);
             // 40.5 is not whole and 1e12 is outside int range, so both fields keep their
             // defaults, 36 and 100.
             return t.height_px == 36 && t.volume_pct == 100;
         }},
        {R"({"muted":"true","solo":true})",
         [&](auto j) {
             auto t = track(j);
             // The string "true" is not a boolean, so muted stays false; locked is absent and
             // stays false.
             return !t.muted && t.solo && !t.locked;
         }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds(c.json)) << c.json;
}

TEST(ProjectFile, TopLevelValuesOfTheWrongTypeReadAsDefaults)
{
    TempDir dir;
    Project project(nullptr);
    // The canvas string and the fractional height fall back to 1920x1080. A tracks object is not
    // an array, so V1/A1 are used. The clip 7 is not an object, yet it still becomes a default
    // clip, which is the empty-label entry first in the expected line.
    ASSERT_TRUE(project.load(
        write_json(dir, R"({"version":2,"canvas_w":"1280","canvas_h":720.5,"tracks":{"a":1},
                 "clips":[7,{"label":"b"}]})")));
    EXPECT_EQ(project.canvas_w, 1920);
    EXPECT_EQ(project.canvas_h, 1080);
    EXPECT_EQ(describe(project), " t0@0 [0-0] g0 x0 | b t0@0 [0-0] g0 x0 | tracks: V1/v A1/a");
}

TEST(ProjectFile, UnreadableFilesLeaveTheProjectAsItWas)
{
    TempDir dir;
    // Covers a JSON parse error, a root that is not an object, a missing path, a path that is a
    // folder, and a version above 2.
    const std::pair<const char*, fs::path> cases[] = {
        {"invalid JSON", vexo::test::write_file(dir / "bad.vexoproj", "{\"version\":2,")},
        {"an array", vexo::test::write_file(dir / "array.vexoproj", "[{}]")},
        {"missing file", dir / "missing.vexoproj"},
        {"a folder", dir.path()},
        {"a newer version",
         vexo::test::write_file(dir / "newer.vexoproj",
                                R"({"version":3,"tracks":[],"clips":[{"label":"n"}],"fx":[]})")},
    };
    for (const auto& [name, path] : cases) {
        Project project(nullptr);
        fill_project(project);
        // The clip, the undo step and link counter 11 give a failed load three things it must
        // leave alone.
        project.add_clip(make_clip("Pushed", 0, 1), "Open Clip");
        project.last_link_group = 11;
        const std::string before = describe(project);
        ChangeCounter counter(project);
        EXPECT_FALSE(project.load(path)) << name;
        EXPECT_EQ(describe(project), before) << name;
        EXPECT_EQ(project.canvas_w, 1280) << name;
        EXPECT_EQ(project.last_link_group, 11) << name;
        EXPECT_EQ(project.undo_stack->count(), 1) << name;
        // A refused load emits no `changed` at all, not even for the history.
        EXPECT_EQ(counter.take(), 0) << name;
    }
}

TEST(ProjectFile, SaveFailsAndKeepsTheOldFileWhenTheDiskIsFull)
{
    // disk.ok() is false where the mount is not possible, and the test is then skipped.
    vexo::test::SmallTmpfs disk(64);
    if (!disk.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const fs::path file = disk.path() / "p.vexoproj";
    Project small(nullptr);
    small.raw_append_clip(make_clip("Kept", 0, 1));
    // A first save that fits gives the later failing save an old file to protect.
    ASSERT_TRUE(small.save(file));
    const std::string old_content = vexo::test::read_file(file);

    Project big(nullptr);
    // 200 clips make the second file much larger than the first, so it cannot fit once the disk is
    // filled.
    for (int i = 0; i < 200; ++i)
        big.raw_append_clip(make_clip("Clip " + std::to_string(i), 0, 1));
    disk.fill();
    EXPECT_FALSE(big.save(file));
    EXPECT_EQ(vexo::test::read_file(file), old_content);
    // After the failed save, only the project file and the file named ballast may remain; no
    // temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(disk.path()))
        EXPECT_TRUE(entry.path() == file || entry.path().filename() == "ballast") << entry.path();
}

// Windows' replace can take the old file away and leave the saved project under another name;
// the project still opens from its own name, also one as long as a temporary name allows.
TEST(ProjectFile, ASaveLeftHalfDoneLoadsBackFromItsName)
{
    // The second name is 229 'p's plus ".vexoproj", 238 characters in all, which is 17 short of
    // 255.
    for (const std::string& name :
         {std::string("p.vexoproj"), std::string(255 - 17 - 9, 'p') + ".vexoproj"}) {
        SCOPED_TRACE(name.size());
        TempDir dir;
        const fs::path file = dir / name;
        Project saved(nullptr);
        saved.raw_append_clip(make_clip("Old", 0, 1));
        ASSERT_TRUE(saved.save(file));
        // Adds the filled content, so the second save differs from the first and the test can tell
        // which one was loaded back.
        fill_project(saved);
        {
            const vexo::test::HalfDoneReplace half_done;
            // While half_done exists, this save is expected to report failure.
            EXPECT_FALSE(saved.save(file));
        }
        Project loaded(nullptr);
        QString why;
        // Loading by the original name must still succeed and yield the second save's content; on
        // failure, why holds the reason.
        ASSERT_TRUE(loaded.load(file, &why)) << why.toStdString();
        EXPECT_EQ(describe(loaded), describe(saved));
        // The folder ends with exactly one file, under the project's own name.
        EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>{name});
    }
}

TEST(ProjectFile, SaveIntoAMissingFolderFails)
{
    TempDir dir;
    Project project(nullptr);
    // Saving does not create missing parent folders.
    EXPECT_FALSE(project.save(dir / "no such folder" / "p.vexoproj"));
}

// A NUL cuts a text or path wherever it goes next (ffmpeg's arguments, the file
// system): "/clips/a.mp4\u0000.txt" would open /clips/a.mp4. Such files are refused.
TEST(ProjectFile, NulCharactersInTextsAndPathsAreRefusedWithTheirPlace)
{
    // Reasons name the 1-based position of the record and the key. The first case's empty first
    // clip puts the NUL in "clip 2". The font and colour cases have no version key, so NULs are
    // also checked in version 1 files.
    const struct {
        const char* json;
        const char* reason;
    } cases[] = {
        {R"({"version":2,"clips":[{},{"source":"/clips/a.mp4\u0000.txt"}]})",
         "clip 2: \"source\" holds a NUL character"},
        {R"({"version":2,"clips":[{"label":"a\u0000"}]})", "clip 1: \"label\""},
        {R"({"version":2,"clips":[{"effects":{"lut_path":"/l.cube\u0000x"}}]})",
         "clip 1: \"lut_path\""},
        {R"({"version":2,"clips":[{"kind":"text","text_overlay":{"text":"\u0000"}}]})",
         "clip 1: \"text\""},
        {R"({"clips":[{"text_overlay":{"font_family":"Arial\u0000"}}]})",
         "clip 1: \"font_family\""},
        {R"({"clips":[{"text_overlay":{"color_hex":"#FFF\u0000"}}]})", "clip 1: \"color_hex\""},
        {R"({"clips":[{"text_overlay":{"box_color":"\u0000"}}]})", "clip 1: \"box_color\""},
        {R"({"version":2,"tracks":[{},{"name":"V\u0000"}]})", "track 2: \"name\""},
    };
    for (const auto& c : cases) {
        Project project(nullptr);
        fill_project(project);
        const std::string before = describe(project);
        ChangeCounter counter(project);
        QString reason;
        // load_json takes JSON text directly, with no file, and reports through the same reason
        // argument as load.
        EXPECT_FALSE(project.load_json(c.json, &reason)) << c.json;
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.reason))) << reason.toStdString();
        EXPECT_TRUE(reason.contains("NUL character")) << reason.toStdString();
        EXPECT_EQ(describe(project), before) << c.json;
        EXPECT_EQ(counter.take(), 0) << c.json;
    }
    // A NUL in a key or value nothing reads is no reason to refuse.
    Project project(nullptr);
    // Neither the "note" key nor its value is read by the loader, so the NULs in them do not
    // count.
    EXPECT_TRUE(project.load_json(R"({"version":2,"note\u0000":"x\u0000","clips":[]})"));
}

TEST(ProjectFile, LoadSaysWhyItFailed)
{
    TempDir dir;
    // A video picked by mistake: refused by its size, before it is read.
    const auto huge = vexo::test::write_file(dir / "huge.mp4", "{}");
    // One byte over 64 MiB, the smallest size that the "larger than 64 MiB" reason applies to.
    fs::resize_file(huge, (uint64_t(64) << 20) + 1);  // sparse: takes no space
    // Each row pairs a path with a fragment of the expected reason. A fractional 2.5 and a version
    // beyond int range are both reported as newer versions, unlike the text "2" earlier, which was
    // read as version 1.
    const std::pair<fs::path, const char*> cases[] = {
        {huge, "larger than 64 MiB"},
        {dir / "missing.vexoproj", "cannot be opened"},
        {vexo::test::write_file(dir / "bad.vexoproj", "{\"version\":2,"), "not valid JSON"},
        {vexo::test::write_file(dir / "array.vexoproj", "[{}]"), "no JSON object"},
        // A newer editor's file: what this one does not know would be lost at the next save.
        {vexo::test::write_file(dir / "v3.vexoproj", R"({"version":3,"clips":[],"fx":{}})"),
         "made by a newer version of Vexo Clips (project file version 3; this version reads "
         "up to 2)"},
        {vexo::test::write_file(dir / "v2.5.vexoproj", R"({"version":2.5})"), "version 2.5;"},
        {vexo::test::write_file(dir / "huge_version.vexoproj", R"({"version":4294967296})"),
         "made by a newer version"},
    };
    for (const auto& [path, expected] : cases) {
        Project project(nullptr);
        QString reason;
        EXPECT_FALSE(project.load(path, &reason)) << path;
        EXPECT_TRUE(reason.contains(expected)) << reason.toStdString();
    }
}

// Damaged numbers are brought within bounds on load, and the result saves, loads and
// saves again to the same bytes.
TEST(ProjectFile, DamagedNumbersLoadWithinBoundsAndSaveStably)
{
    const struct {
        const char* name;
        const char* json;
        std::function<bool(const Project&)> holds;
    } cases[] = {
        {"version 1 with lengths that add up past any time",
         R"({"clips":[{"t_in":-1e308,"t_out":1e308},{"t_out":1e308},{"t_out":1e308},{"t_out":1}]})",
         [](const Project& p) {
             // No version key means version 1 layout. 1e308 lengths are clamped to kMaxTime_s, and
             // the running start saturates there instead of overflowing, so the fourth clip starts
             // at kMaxTime_s.
             return p.clips[0].t_in == 0 && p.clips[0].t_out == vexo::editor::kMaxTime_s &&
                    p.clips[3].timeline_start == vexo::editor::kMaxTime_s;
         }},
        {"times out of range",
         R"({"version":2,"clips":[{"t_in":-5,"t_out":1e300,"timeline_start":-1e308,
              "transition_dur":1e308}]})",
         [](const Project& p) {
             const ProjectClip& c = p.clips[0];
             return c.t_in == 0 && c.t_out == vexo::editor::kMaxTime_s && c.timeline_start == 0 &&
                    c.transition_dur == vexo::editor::kMaxTime_s;
         }},
        {"row heights that would overflow the timeline's sums",
         R"({"version":2,"tracks":[{"height_px":2147483647},{"height_px":-2147483648},{}]})",
         [](const Project& p) {
             // Heights are clamped between 8 and 1000, and a missing height keeps 36.
             return p.tracks[0].height_px == 1000 && p.tracks[1].height_px == 8 &&
                    p.tracks[2].height_px == 36;
         }},
        {"an odd canvas, which H.264 cannot encode, is made even",
         R"({"version":2,"canvas_w":1281,"canvas_h":17})",
         [](const Project& p) { return p.canvas_w == 1280 && p.canvas_h == 16; }},
        {"canvas, gains, link group and picture settings out of range",
         R"({"version":2,"canvas_w":0,"canvas_h":2147483647,"tracks":[{"volume_pct":-50}],
             "clips":[{"volume_pct":2147483647,"link_group":2147483647,
               "effects":{"brightness":7,"contrast":-1e9,"saturation":-1,"scale_h":-3,
                          "ken_burns_zoom_to":1e30},
               "transform":{"pos_x":1e300,"scale_x":0,"scale_y":1e9,"rotation_deg":-1e300,
                            "opacity":2},
               "text_overlay":{"font_size":-4,"box_alpha":999,"border_w":-1}}]})",
         [](const Project& p) {
             const ProjectClip& c = p.clips[0];
             // Examples of each bound: the canvas is held between 16 and 16384, gains between 0
             // and 1000, and the link group at 1000000000, which the counter follows. Brightness
             // tops out at 1, contrast bottoms out at -1000, and saturation and scale_h at 0. Zoom
             // is capped at 10 and pos_x at 1e5. Scale is held between 0.01 and 8, rotation
             // bottoms out at -3600, opacity tops out at 1, font_size bottoms out at 1, box_alpha
             // tops out at 255, and border_w bottoms out at 0.
             return p.canvas_w == 16 && p.canvas_h == 16384 && p.tracks[0].volume_pct == 0 &&
                    c.volume_pct == 1000 && c.link_group == 1000000000 &&
                    p.last_link_group == 1000000000 && c.effects.brightness == 1 &&
                    c.effects.contrast == -1000 && c.effects.saturation == 0 &&
                    c.effects.scale_h == 0 && c.effects.ken_burns_zoom_to == 10 &&
                    c.transform.pos_x == 1e5 && c.transform.scale_x == 0.01 &&
                    c.transform.scale_y == 8 && c.transform.rotation_deg == -3600 &&
                    c.transform.opacity == 1 && c.text_overlay.font_size == 1 &&
                    c.text_overlay.box_alpha == 255 && c.text_overlay.border_w == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project project(nullptr);
        ASSERT_TRUE(project.load_json(c.json));
        EXPECT_TRUE(c.holds(project));
        // Saving the clamped project, loading it and saving again must give the same bytes, so
        // clamping a clamped value changes nothing.
        const QByteArray first = project.to_json();
        Project again(nullptr);
        ASSERT_TRUE(again.load_json(first));
        EXPECT_EQ(again.to_json(), first);
    }
}

// What an editor can hold in memory saves to what loads back: bounds apply on writing too.
TEST(ProjectFile, OutOfRangeValuesInMemorySaveAsTheyWillLoad)
{
    Project project(nullptr);
    ProjectClip clip = make_clip("a", 0, 2);
    // Infinity saves as kMaxTime_s, NaN as 0, and an opacity of -3 as 0, as the checks below show.
    clip.timeline_start = std::numeric_limits<double>::infinity();
    clip.t_out = std::numeric_limits<double>::quiet_NaN();
    clip.transform.opacity = -3;
    project.raw_append_clip(clip);
    const QByteArray first = project.to_json();
    Project loaded(nullptr);
    ASSERT_TRUE(loaded.load_json(first));
    EXPECT_EQ(loaded.clips[0].timeline_start, vexo::editor::kMaxTime_s);
    EXPECT_EQ(loaded.clips[0].t_out, 0.0);
    EXPECT_EQ(loaded.clips[0].transform.opacity, 0.0);
    // The reloaded project writes the same bytes, so to_json already wrote the clamped values.
    EXPECT_EQ(loaded.to_json(), first);
}

}  // namespace
