// The graph and command builders as tables of small projects to expected text.
#include "project_fixtures.h"
#include "render_fixtures.h"
#include "support/temp_dir.h"

#include "editor/project/clip_filters.h"
#include "editor/project/filter_graph.h"
#include "editor/project/filter_text.h"
#include "editor/project/project.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

using namespace vexo::editor;
using vexo::test::joined;
using vexo::test::make_clip;
using vexo::test::text_clip;
using vexo::test::tracks_of;

namespace {

// Track kinds for tracks_of; a clip's track argument indexes the resulting list.
constexpr int V = 0;  // track kinds
constexpr int A = 1;

// The end of every clip's video chain on the default 1920x1080 canvas.
#define CANVAS_FIT                                                                   \
    "scale=iw*sar:ih,setsar=1,scale=1920:1080:force_original_aspect_ratio=decrease," \
    "pad=1920:1080:-1:-1:color=black@0,setsar=1,fps=60,"
// Every clip takes exactly its length: the last picture held, the sound padded or cut.
#define FIT(length) \
    CANVAS_FIT "tpad=stop_mode=clone:stop_duration=" length ",trim=duration=" length ","
// apad lengthens the sound to at least the clip's length and atrim then cuts it to exactly that
// length, so a source with shorter or longer sound still fills its clip.
#define PAD(length) "apad=whole_dur=" length ",atrim=duration=" length ","

// Joins one string per filter chain with ';', the separator filter_complex uses between chains.
QString statements(std::initializer_list<const char*> lines)
{
    QStringList list;
    for (const char* line : lines)
        list << QString::fromUtf8(line);
    return list.join(u';');
}

// One table row: a project's tracks and clips, and the exact filter_complex they must produce.
struct GraphCase {
    const char* name;
    std::vector<Track> tracks;
    std::vector<ProjectClip> clips;
    QString expected;
};

TEST(FilterTextTest, NumbersAndEscapes)
{
    const struct {
        double value;
        int decimals;
        const char* expected;
    } numbers[] = {{0.5, 3, "0.500"},           {1920, 3, "1920.000"},
                   {-1.0 / 300, 5, "-0.00333"}, {1.0005, 3, "1.000"},
                   {2.0005, 3, "2.001"},        {0.0125, 3, "0.013"},
                   {-0.0001, 3, "-0.000"},      {150 / 100.0, 3, "1.500"},
                   {128 / 255.0, 3, "0.502"},   {7, 0, "7"}};
    for (const auto& n : numbers)
        EXPECT_EQ(fixed(n.value, n.decimals), QString::fromUtf8(n.expected))
            << n.value << " with " << n.decimals;

    // escape_option_value escapes the colon, quote, backslash and surrounding whitespace.
    // escape_graph_text escapes the quote, backslash, brackets, comma, semicolon and surrounding
    // whitespace, but leaves colons alone. Neither touches %, and the empty string stays empty.
    const struct {
        const char* raw;
        const char* option;
        const char* graph;
    } escapes[] = {
        {"", "", ""},
        {"plain text", "plain text", "plain text"},
        {R"(a:b)", R"(a\:b)", R"(a:b)"},
        {R"(it's)", R"(it\'s)", R"(it\'s)"},
        {R"(back\slash)", R"(back\\slash)", R"(back\\slash)"},
        {R"([x],y;z)", R"([x],y;z)", R"(\[x\]\,y\;z)"},
        {"  both ends\t", R"(\  both ends\	)", R"(\  both ends\	)"},
        {"%{pts} 100%", "%{pts} 100%", "%{pts} 100%"},
    };
    // Each raw string is checked against both escaping levels separately.
    for (const auto& e : escapes) {
        EXPECT_EQ(escape_option_value(QString::fromUtf8(e.raw)), QString::fromUtf8(e.option))
            << e.raw;
        EXPECT_EQ(escape_graph_text(QString::fromUtf8(e.raw)), QString::fromUtf8(e.graph)) << e.raw;
    }
}

TEST(ClipFiltersTest, ColourZoomAndPlacement)
{
    const struct {
        const char* name;
        std::function<void(ProjectClip&)> edit;
        double duration_s;
        const char* eq;
        const char* zoom;
        const char* transform;
    } cases[] = {
        {"defaults", [](ProjectClip&) {}, 2.0, "", "", ""},
        {"brightness only", [](ProjectClip& c) { c.effects.brightness = 0.1; }, 2.0,
         "eq=brightness=0.100:contrast=1.000:saturation=1.000", "", ""},
        {"contrast and saturation",
         [](ProjectClip& c) {
             c.effects.contrast = 1.25;
             c.effects.saturation = 0.0;
         },
         2.0, "eq=brightness=0.000:contrast=1.250:saturation=0.000", "", ""},
        {"zoom on a clip of exactly 0.05 s", [](ProjectClip& c) { c.effects.ken_burns = true; },
         0.05, "", "", ""},
        {"zoom over 2 s", [](ProjectClip& c) { c.effects.ken_burns = true; }, 2.0, "",
         "fps=60,zoompan=z='min(pzoom+0.00167,1.200)':d=1:s=1920x1080:fps=60", ""},
        {"zoom over 0.06 s: the step of 3 frames",
         [](ProjectClip& c) { c.effects.ken_burns = true; }, 0.06, "",
         "fps=60,zoompan=z='min(pzoom+0.06667,1.200)':d=1:s=1920x1080:fps=60", ""},
        {"zoom out keeps its minus sign",
         [](ProjectClip& c) {
             c.effects.ken_burns = true;
             c.effects.ken_burns_zoom_to = 0.8;
         },
         1.0, "", "fps=60,zoompan=z='min(pzoom+-0.00333,0.800)':d=1:s=1920x1080:fps=60", ""},
        {"zoom over a damaged length of decades: the frame count saturates",
         [](ProjectClip& c) { c.effects.ken_burns = true; }, 1e9, "",
         "fps=60,zoompan=z='min(pzoom+0.00000,1.200)':d=1:s=1920x1080:fps=60", ""},
        {"zoom off", [](ProjectClip& c) { c.effects.ken_burns_zoom_to = 2.0; }, 2.0, "", "", ""},
        {"vertical scale", [](ProjectClip& c) { c.transform.scale_y = 0.5; }, 2.0, "", "",
         "scale=iw*1.0000:ih*0.5000"},
        {"tiny rotation and near-opaque",
         [](ProjectClip& c) {
             c.transform.rotation_deg = 0.0005;
             c.transform.opacity = 0.999;
         },
         2.0, "", "", ""},
        {"scale, rotation and opacity",
         [](ProjectClip& c) {
             c.transform.scale_x = 2.0;
             c.transform.rotation_deg = 90;
             c.transform.opacity = 0.5;
         },
         2.0, "", "",
         "scale=iw*2.0000:ih*1.0000,rotate=1.57080:c=none:ow=rotw(1.57080):oh=roth(1.57080),"
         "format=rgba,colorchannelmixer=aa=0.500"},
        {"negative rotation", [](ProjectClip& c) { c.transform.rotation_deg = -45; }, 2.0, "", "",
         "rotate=-0.78540:c=none:ow=rotw(-0.78540):oh=roth(-0.78540)"},
        {"placement fields are not rendered",
         [](ProjectClip& c) {
             c.transform.pos_x = 100;
             c.transform.pos_y = -20;
             c.transform.z_order = 3;
         },
         2.0, "", "", ""},
    };
    // Every case starts from a default ProjectClip, changed only by its edit function.
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ProjectClip clip;
        tc.edit(clip);
        EXPECT_EQ(eq_filter(clip.effects), QString::fromUtf8(tc.eq));
        EXPECT_EQ(ken_burns_filter(clip.effects, tc.duration_s), QString::fromUtf8(tc.zoom));
        EXPECT_EQ(transform_filter(clip.transform), QString::fromUtf8(tc.transform));
    }
}

// The path is escaped first as an option value and then as graph text. For example, ' becomes \'
// and then \\\', and : becomes \: and then \\:. Brackets, commas and semicolons are escaped only
// at the graph level, and the empty path gives no filter at all.
TEST(ClipFiltersTest, LutPathIsOneEscapedValue)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"/luts/film look.cube", "lut3d=file=/luts/film look.cube"},
        {"/luts/it's:a.cube", R"(lut3d=file=/luts/it\\\'s\\:a.cube)"},
        {"/luts/[a],b;c.cube", R"(lut3d=file=/luts/\[a\]\,b\;c.cube)"},
        // On Linux a backslash is a name character, not a separator.
        {R"(C:\luts\x.cube)", R"(lut3d=file=C\\:\\\\luts\\\\x.cube)"},
    };
    for (const auto& tc : cases) {
        Effects effects;
        effects.lut_path = tc.path;
        EXPECT_EQ(lut3d_filter(effects), QString::fromUtf8(tc.expected)) << tc.path;
    }
}

// The fixed tail centres the text and shows it from t_in to t_out; its commas and quotes are
// escaped at the graph level.
TEST(ClipFiltersTest, DrawText)
{
    const char* const tail =
        R"(:x=(w-text_w)/2:y=(h-text_h)/2:enable=\'between(t\,1.000\,2.500)\')";
    const struct {
        const char* name;
        std::function<void(TextOverlay&)> edit;
        // expansion=none is always present. An empty font_family drops the font option, and a box
        // adds boxcolor with @alpha, where 0.502 is 128/255.
        const char* options;  // everything between "drawtext=" and the fixed tail
    } cases[] = {
        {"defaults", [](TextOverlay& t) { t.text = "Hello"; },
         "text=Hello:expansion=none:fontsize=48:fontcolor=#FFFFFF:font=Arial"},
        {"empty text and font", [](TextOverlay& t) { t.font_family.clear(); },
         "text=:expansion=none:fontsize=48:fontcolor=#FFFFFF"},
        {"box and border",
         [](TextOverlay& t) {
             t.text = "Hi";
             t.font_size = 30;
             t.color_hex = "red";
             t.box_color = "#000000";
             t.border_w = 3;
         },
         "text=Hi:expansion=none:fontsize=30:fontcolor=red:font=Arial:box=1:boxcolor=#000000@0.502:"
         "borderw=3"},
        {"colour with alpha suffix", [](TextOverlay& t) { t.color_hex = "0xFF0000.5"; },
         "text=:expansion=none:fontsize=48:fontcolor=0xFF0000.5:font=Arial"},
        {"colours that would add options",
         [](TextOverlay& t) {
             // Colours that contain option or graph syntax are rejected: fontcolor falls back to
             // #FFFFFF and the box is dropped, whatever box_alpha is.
             t.color_hex = "red:x=1";
             t.box_color = "#000,drawbox";
             t.box_alpha = 255;
         },
         "text=:expansion=none:fontsize=48:fontcolor=#FFFFFF:font=Arial"},
        {"empty colour, box with a dot",
         [](TextOverlay& t) {
             t.color_hex.clear();
             t.box_color = "black.5";
         },
         "text=:expansion=none:fontsize=48:fontcolor=#FFFFFF:font=Arial"},
        {"both escaping levels",
         [](TextOverlay& t) {
             // Colons, quotes and backslashes pass through both escaping levels and end up
             // doubled; commas, brackets and semicolons are escaped once, at the graph level only.
             t.text = R"(a:b'c\d, [e];)";
             t.font_family = "O'Font: Bold";
         },
         R"(text=a\\:b\\\'c\\\\d\, \[e\]\;:expansion=none:fontsize=48:fontcolor=#FFFFFF:)"
         R"(font=O\\\'Font\\: Bold)"},
        {"placeholders and percent signs stay as written",
         [](TextOverlay& t) { t.text = "%1 %2 100%{pts}"; },
         "text=%1 %2 100%{pts}:expansion=none:fontsize=48:fontcolor=#FFFFFF:font=Arial"},
    };
    for (const auto& tc : cases) {
        // Each case starts from an empty text clip shown from 1.0 to 2.5 s.
        ProjectClip clip = text_clip("", 1.0, 2.5);
        clip.timeline_start = 9;  // not used: the window is t_in to t_out
        tc.edit(clip.text_overlay);
        EXPECT_EQ(
            drawtext_filter(clip),
            QStringLiteral("drawtext=") + QString::fromUtf8(tc.options) + QString::fromUtf8(tail))
            << tc.name;
    }
}

// A project with nothing to show on a video track yields a graph whose four fields are all empty.
TEST(FilterGraphTest, UnrenderableProjectsGiveTheEmptyGraph)
{
    const struct {
        const char* name;
        std::vector<Track> tracks;
        std::vector<ProjectClip> clips;
    } cases[] = {
        {"no clips", tracks_of({V, A}), {}},
        {"no tracks", {}, {make_clip("a", 0, 2, 0, 0)}},
        {"only text clips", tracks_of({V, A}), {text_clip("a", 0, 1)}},
        {"only clips on audio tracks", tracks_of({V, A}), {make_clip("a", 0, 2, 1, 0)}},
        {"only clips on missing tracks",
         tracks_of({V, A}),
         {make_clip("a", 0, 2, -1, 0), make_clip("a", 0, 2, 2, 0)}},
    };
    for (const auto& tc : cases) {
        const FilterGraph graph = make_filter_graph(tc.clips, tc.tracks, 1920, 1080);
        EXPECT_TRUE(graph.inputs.isEmpty()) << tc.name;
        EXPECT_TRUE(graph.filter_complex.isEmpty()) << tc.name;
        EXPECT_TRUE(graph.video_out.isEmpty()) << tc.name;
        EXPECT_TRUE(graph.audio_out.isEmpty()) << tc.name;
    }
}

// Clip 1 sits on the audio track, linked to clip 0 with the same source, and it adds no input: the
// sound comes from [0:a:0]. Labels such as pv2 use the clip's index in project.clips, while
// [1:v:0] uses the input position. Offset 4.500 is the 5 s first clip minus the 0.5 s fade, and
// the second clip lasts 6 - 2 = 4 s.
TEST(FilterGraphTest, WorkedExample)
{
    Project project;  // V1 (video), A1 (audio)
    project.clips = {make_clip("first", 0, 5, 0, 0), make_clip("first", 0, 5, 1, 0),
                     joined(make_clip("second clip", 2, 6, 0, 5), 1, 0.5)};
    project.clips[0].link_group = project.clips[1].link_group = 1;

    const FilterGraph graph = project.build_filter_graph();
    EXPECT_EQ(graph.inputs,
              (QStringList{"-ss", "0.000", "-to", "5.000", "-i", "/media/first.mp4", "-ss", "2.000",
                           "-to", "6.000", "-i", "/media/second clip.mp4"}));
    EXPECT_EQ(graph.filter_complex,
              statements({"[0:v:0]" FIT("5.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
                          "[0:a:0]" PAD("5.000") "asetpts=PTS-STARTPTS+0.000/TB[pa0]",
                          "[1:v:0]" FIT("4.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv2]",
                          "[1:a:0]" PAD("4.000") "asetpts=PTS-STARTPTS+0.000/TB[pa2]",
                          "[pv0][pv2]xfade=transition=fade:duration=0.500:offset=4.500[tv0]",
                          "[pa0][pa2]acrossfade=d=0.500[ta0]", "[tv0]null[vo]", "[ta0]anull[ao]"}));
    EXPECT_EQ(graph.video_out, "[vo]");
    EXPECT_EQ(graph.audio_out, "[ao]");
}

// Only the first clip in time on a track is placed by setpts; a placed audio stream also gets
// aresample async=1:first_pts=0, which fills the lead with silence. Intermediate labels tcv0_N
// name track 0 after its Nth join. Chain offsets: 5 - 0.5 = 4.5; then (5 + 4 - 0.5) - 0.5 = 8.0;
// then (8.5 + 3 - 0.5) - 0.5 = 10.5. Transition types 2, 3 and 7 give fadeblack, wipeleft and
// fade.
TEST(FilterGraphTest, ProjectsToStatements)
{
    Track loud_audio;
    loud_audio.kind = A;
    loud_audio.volume_pct = 150;
    Track muted_audio;
    muted_audio.kind = A;
    muted_audio.muted = true;

    ProjectClip effects_clip = make_clip("a", 0, 2, 0, 0);
    effects_clip.effects.scale_h = 720;
    effects_clip.effects.ken_burns = true;
    effects_clip.effects.brightness = 0.1;
    effects_clip.effects.lut_path = "/luts/a.cube";
    effects_clip.transform.scale_x = 0.5;
    effects_clip.transform.opacity = 0.5;

    // mute_audio wins over volume_pct, so this clip gets volume=0 and not 0.500.
    ProjectClip muted = make_clip("a", 0, 1, 0, 0);
    muted.mute_audio = true;
    muted.volume_pct = 50;
    ProjectClip half = make_clip("a", 0, 1, 0, 1);
    half.volume_pct = 50;
    ProjectClip zero = make_clip("a", 0, 1, 0, 2);
    zero.volume_pct = 0;

    // Worked capping in the fifth case: 2.0 is capped to min(1, 3) = 1 at offset 0, and 1.5 to
    // min(3, 1) = 1 at offset (1 + 3 - 1) - 1 = 2. The 0.0004 s clip leaves nothing to fade, so a
    // concat is used. In the padding case, the base video's 1 s lead comes from tpad, while its
    // audio keeps a 1.000 setpts offset.
    const GraphCase cases[] = {
        {"one clip, placed by its start",
         tracks_of({V, A}),
         {make_clip("a", 1, 3, 0, 0.25)},
         statements(
             {"[0:v:0]" FIT("2.000") "settb=AVTB,setpts=PTS-STARTPTS+0.250/TB[pv0]",
              "[0:a:0]" PAD(
                  "2.000") "asetpts=PTS-STARTPTS+0.250/TB,aresample=async=1:first_pts=0[pa0]",
              "[pv0]copy[tv0]", "[pa0]anull[ta0]", "[tv0]null[vo]", "[ta0]anull[ao]"})},
        {"hard cut; clips on missing tracks left out",
         tracks_of({V, A}),
         {make_clip("a", 0, 2, 0, 0), make_clip("a", 0, 2, -1, 0), make_clip("a", 0, 2, 5, 0),
          make_clip("a", 1, 3, 0, 2)},
         statements({"[0:v:0]" FIT("2.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
                     "[0:a:0]" PAD("2.000") "asetpts=PTS-STARTPTS+0.000/TB[pa0]",
                     "[1:v:0]" FIT("2.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv3]",
                     "[1:a:0]" PAD("2.000") "asetpts=PTS-STARTPTS+0.000/TB[pa3]",
                     "[pv0][pv3]concat=n=2:v=1:a=0[tv0]", "[pa0][pa3]concat=n=2:v=0:a=1[ta0]",
                     "[tv0]null[vo]", "[ta0]anull[ao]"})},
        {"a cut adds the whole clip before a fade",
         tracks_of({V, A}),
         {make_clip("a", 0, 2, 0, 0), make_clip("a", 1, 3, 0, 2),
          joined(make_clip("a", 0, 1, 0, 4), 1)},
         statements({"[0:v:0]" FIT("2.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
                     "[0:a:0]" PAD("2.000") "asetpts=PTS-STARTPTS+0.000/TB[pa0]",
                     "[1:v:0]" FIT("2.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv1]",
                     "[1:a:0]" PAD("2.000") "asetpts=PTS-STARTPTS+0.000/TB[pa1]",
                     "[2:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv2]",
                     "[2:a:0]" PAD("1.000") "asetpts=PTS-STARTPTS+0.000/TB[pa2]",
                     "[pv0][pv1]concat=n=2:v=1:a=0[tcv0_1]", "[pa0][pa1]concat=n=2:v=0:a=1[tca0_1]",
                     "[tcv0_1][pv2]xfade=transition=fade:duration=0.500:offset=3.500[tv0]",
                     "[tca0_1][pa2]acrossfade=d=0.500[ta0]", "[tv0]null[vo]", "[ta0]anull[ao]"})},
        {"transition names and offsets of a chain of fades",
         tracks_of({V, A}),
         {make_clip("a", 0, 5, 0, 0), joined(make_clip("a", 0, 4, 0, 5), 2),
          joined(make_clip("a", 0, 3, 0, 9), 3), joined(make_clip("a", 0, 1, 0, 12), 7)},
         statements({"[0:v:0]" FIT("5.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
                     "[0:a:0]" PAD("5.000") "asetpts=PTS-STARTPTS+0.000/TB[pa0]",
                     "[1:v:0]" FIT("4.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv1]",
                     "[1:a:0]" PAD("4.000") "asetpts=PTS-STARTPTS+0.000/TB[pa1]",
                     "[2:v:0]" FIT("3.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv2]",
                     "[2:a:0]" PAD("3.000") "asetpts=PTS-STARTPTS+0.000/TB[pa2]",
                     "[3:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv3]",
                     "[3:a:0]" PAD("1.000") "asetpts=PTS-STARTPTS+0.000/TB[pa3]",
                     "[pv0][pv1]xfade=transition=fadeblack:duration=0.500:offset=4.500[tcv0_1]",
                     "[pa0][pa1]acrossfade=d=0.500[tca0_1]",
                     "[tcv0_1][pv2]xfade=transition=wipeleft:duration=0.500:offset=8.000[tcv0_2]",
                     "[tca0_1][pa2]acrossfade=d=0.500[tca0_2]",
                     "[tcv0_2][pv3]xfade=transition=fade:duration=0.500:offset=10.500[tv0]",
                     "[tca0_2][pa3]acrossfade=d=0.500[ta0]", "[tv0]null[vo]", "[ta0]anull[ao]"})},
        {"a transition takes no more than either clip gives",
         tracks_of({V, A}),
         {make_clip("a", 0, 1, 0, 0), joined(make_clip("a", 0, 3, 0, 1), 1, 2.0),
          joined(make_clip("a", 0, 1, 0, 3), 1, 1.5), joined(make_clip("a", 0, 0.0004, 0, 4), 1)},
         statements({"[0:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
                     "[0:a:0]" PAD("1.000") "asetpts=PTS-STARTPTS+0.000/TB[pa0]",
                     "[1:v:0]" FIT("3.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv1]",
                     "[1:a:0]" PAD("3.000") "asetpts=PTS-STARTPTS+0.000/TB[pa1]",
                     "[2:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv2]",
                     "[2:a:0]" PAD("1.000") "asetpts=PTS-STARTPTS+0.000/TB[pa2]",
                     "[3:v:0]" FIT("0.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv3]",
                     "[3:a:0]" PAD("0.000") "asetpts=PTS-STARTPTS+0.000/TB[pa3]",
                     "[pv0][pv1]xfade=transition=fade:duration=1.000:offset=0.000[tcv0_1]",
                     "[pa0][pa1]acrossfade=d=1.000[tca0_1]",
                     "[tcv0_1][pv2]xfade=transition=fade:duration=1.000:offset=2.000[tcv0_2]",
                     "[tca0_1][pa2]acrossfade=d=1.000[tca0_2]",
                     // Nothing left to fade: a cut.
                     "[tcv0_2][pv3]concat=n=2:v=1:a=0[tv0]", "[tca0_2][pa3]concat=n=2:v=0:a=1[ta0]",
                     "[tv0]null[vo]", "[ta0]anull[ao]"})},
        {"equal starts keep project order; the first in time is placed",
         tracks_of({V, A}),
         {make_clip("a", 0, 1, 0, 3), make_clip("a", 0, 1, 0, 1), make_clip("a", 0, 1, 0, 3)},
         statements(
             {"[0:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+1.000/TB[pv1]",
              "[0:a:0]" PAD(
                  "1.000") "asetpts=PTS-STARTPTS+1.000/TB,aresample=async=1:first_pts=0[pa1]",
              "[1:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
              "[1:a:0]" PAD("1.000") "asetpts=PTS-STARTPTS+0.000/TB[pa0]",
              "[2:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv2]",
              "[2:a:0]" PAD("1.000") "asetpts=PTS-STARTPTS+0.000/TB[pa2]",
              "[pv1][pv0]concat=n=2:v=1:a=0[tcv0_1]", "[pa1][pa0]concat=n=2:v=0:a=1[tca0_1]",
              "[tcv0_1][pv2]concat=n=2:v=1:a=0[tv0]", "[tca0_1][pa2]concat=n=2:v=0:a=1[ta0]",
              "[tv0]null[vo]", "[ta0]anull[ao]"})},
        {"a second video track is overlaid and mixed",
         tracks_of({V, A, V}),
         {make_clip("a", 0, 2, 0, 0), make_clip("a", 0, 1, 2, 0.5)},
         statements(
             {"[0:v:0]" FIT("2.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
              "[0:a:0]" PAD("2.000") "asetpts=PTS-STARTPTS+0.000/TB[pa0]",
              "[1:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+0.500/TB[pv1]",
              "[1:a:0]" PAD(
                  "1.000") "asetpts=PTS-STARTPTS+0.500/TB,aresample=async=1:first_pts=0[pa1]",
              "[pv0]copy[tv0]", "[pa0]anull[ta0]", "[pv1]copy[tv2]", "[pa1]anull[ta2]",
              "[tv0][tv2]overlay=eof_action=pass[ov1]",
              "[ta0][ta2]amix=inputs=2:duration=longest[aoutmix]", "[ov1]null[vo]",
              "[aoutmix]anull[ao]"})},
        {"the lowest track is padded to span every track",
         tracks_of({V, A, V}),
         {make_clip("a", 0, 1, 0, 1), make_clip("b", 0, 3, 2, 0)},
         statements(
             {"[0:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
              "[0:a:0]" PAD(
                  "1.000") "asetpts=PTS-STARTPTS+1.000/TB,aresample=async=1:first_pts=0[pa0]",
              "[1:v:0]" FIT("3.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv1]",
              "[1:a:0]" PAD("3.000") "asetpts=PTS-STARTPTS+0.000/TB[pa1]", "[pv0]copy[tv0]",
              "[pa0]anull[ta0]", "[pv1]copy[tv2]", "[pa1]anull[ta2]",
              "[tv0]tpad=start_duration=1.000:stop_duration=1.000[vbase]",
              "[vbase][tv2]overlay=eof_action=pass[ov1]",
              "[ta0][ta2]amix=inputs=2:duration=longest[aoutmix]", "[ov1]null[vo]",
              "[aoutmix]anull[ao]"})},
        {"an empty video track adds nothing",
         tracks_of({V, A, V}),
         {make_clip("a", 0, 1, 2, 0)},
         statements({"[0:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
                     "[0:a:0]" PAD("1.000") "asetpts=PTS-STARTPTS+0.000/TB[pa0]", "[pv0]copy[tv2]",
                     "[pa0]anull[ta2]", "[tv2]null[vo]", "[ta2]anull[ao]"})},
        {"clip volumes: mute wins, 50 %, 0 % is silence",
         tracks_of({V, A}),
         {muted, half, zero},
         statements({"[0:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
                     "[0:a:0]volume=0," PAD("1.000") "asetpts=PTS-STARTPTS+0.000/TB[pa0]",
                     "[1:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv1]",
                     "[1:a:0]volume=0.500," PAD("1.000") "asetpts=PTS-STARTPTS+0.000/TB[pa1]",
                     "[2:v:0]" FIT("1.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv2]",
                     "[2:a:0]volume=0," PAD("1.000") "asetpts=PTS-STARTPTS+0.000/TB[pa2]",
                     "[pv0][pv1]concat=n=2:v=1:a=0[tcv0_1]", "[pa0][pa1]concat=n=2:v=0:a=1[tca0_1]",
                     "[tcv0_1][pv2]concat=n=2:v=1:a=0[tv0]", "[tca0_1][pa2]concat=n=2:v=0:a=1[ta0]",
                     "[tv0]null[vo]", "[ta0]anull[ao]"})},
        {"audio track gains act on the whole mix in track order",
         {Track{}, loud_audio, muted_audio},
         {make_clip("a", 0, 2, 0, 0)},
         statements({"[0:v:0]" FIT("2.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
                     "[0:a:0]" PAD("2.000") "asetpts=PTS-STARTPTS+0.000/TB[pa0]", "[pv0]copy[tv0]",
                     "[pa0]anull[ta0]", "[ta0]volume=1.500[atg1]", "[atg1]volume=0.000[atg2]",
                     "[tv0]null[vo]", "[atg2]anull[ao]"})},
        {"text clips in project order over all tracks",
         tracks_of({V, A, V}),
         {make_clip("a", 0, 2, 0, 0), text_clip("One", 0, 1), make_clip("a", 0, 2, 2, 0),
          text_clip("Two", 1, 2)},
         statements(
             {"[0:v:0]" FIT("2.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
              "[0:a:0]" PAD("2.000") "asetpts=PTS-STARTPTS+0.000/TB[pa0]",
              "[1:v:0]" FIT("2.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv2]",
              "[1:a:0]" PAD("2.000") "asetpts=PTS-STARTPTS+0.000/TB[pa2]", "[pv0]copy[tv0]",
              "[pa0]anull[ta0]", "[pv2]copy[tv2]", "[pa2]anull[ta2]",
              "[tv0][tv2]overlay=eof_action=pass[ov1]",
              "[ta0][ta2]amix=inputs=2:duration=longest[aoutmix]",
              R"([ov1]drawtext=text=One:expansion=none:fontsize=48:fontcolor=#FFFFFF:)"
              R"(font=Arial:x=(w-text_w)/2:y=(h-text_h)/2:enable=\'between(t\,0.000\,1.000)\',)"
              R"(drawtext=text=Two:expansion=none:fontsize=48:fontcolor=#FFFFFF:)"
              R"(font=Arial:x=(w-text_w)/2:y=(h-text_h)/2:enable=\'between(t\,1.000\,2.000)\'[vtxt])",
              "[vtxt]null[vo]", "[aoutmix]anull[ao]"})},
        {"every clip filter in its place",
         tracks_of({V, A}),
         {effects_clip},
         statements({"[0:v:0]scale=-2:720,fps=60,zoompan=z='min(pzoom+0.00167,1.200)':d=1:s="
                     "1920x1080:fps=60,"
                     "eq=brightness=0.100:contrast=1.000:saturation=1.000,lut3d=file=/luts/a.cube,"
                     "scale=iw*0.5000:ih*1.0000,format=rgba,colorchannelmixer=aa=0.500,"
                     "" FIT("2.000") "settb=AVTB,setpts=PTS-STARTPTS+0.000/TB[pv0]",
                     "[0:a:0]" PAD("2.000") "asetpts=PTS-STARTPTS+0.000/TB[pa0]", "[pv0]copy[tv0]",
                     "[pa0]anull[ta0]", "[tv0]null[vo]", "[ta0]anull[ao]"})},
    };
    // Every renderable case must end in the same output labels, [vo] and [ao].
    for (const auto& tc : cases) {
        const FilterGraph graph = make_filter_graph(tc.clips, tc.tracks, 1920, 1080);
        EXPECT_EQ(graph.filter_complex, tc.expected) << tc.name;
        EXPECT_EQ(graph.video_out, "[vo]") << tc.name;
        EXPECT_EQ(graph.audio_out, "[ao]") << tc.name;
    }
}

// Inputs are ordered by track and then by start: early (at 1) comes before late (at 7) on track 0,
// then over on track 2. The audio-track clip adds no input, and 12.0004 prints as 12.000.
TEST(FilterGraphTest, InputsFollowTrackThenStartOrder)
{
    const std::vector<ProjectClip> clips = {
        make_clip("over", 0.5, 1.25, 2, 0), make_clip("late", 3, 4, 0, 7),
        make_clip("sound", 0, 9, 1, 0), make_clip("early", 10, 12.0004, 0, 1)};
    const FilterGraph graph = make_filter_graph(clips, tracks_of({V, A, V}), 1920, 1080);
    EXPECT_EQ(graph.inputs,
              (QStringList{"-ss", "10.000", "-to", "12.000", "-i", "/media/early.mp4",  //
                           "-ss", "3.000", "-to", "4.000", "-i", "/media/late.mp4",     //
                           "-ss", "0.500", "-to", "1.250", "-i", "/media/over.mp4"}));
}

// ffmpeg is resolved through the PATH. Each input and the output get a file: prefix, so brackets
// and spaces stay part of the name. -progress pipe:1 sends progress to stdout, and -s sets the
// canvas size.
TEST(RenderCommandTest, FullCommandLine)
{
    Project project;
    project.canvas_w = 1280;
    project.canvas_h = 720;
    project.clips = {make_clip("a", 1, 2, 0, 0)};
    const std::filesystem::path output = "/renders/my render [final].mp4";

    const QStringList command = project.build_render_command(output);
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    ASSERT_FALSE(ffmpeg.isEmpty());
    const FilterGraph graph = project.build_filter_graph();
    EXPECT_EQ(command, (QStringList{ffmpeg,
                                    "-y",
                                    "-progress",
                                    "pipe:1",
                                    "-nostats",
                                    "-ss",
                                    "1.000",
                                    "-to",
                                    "2.000",
                                    "-i",
                                    "file:/media/a.mp4",
                                    "-filter_complex",
                                    graph.filter_complex,
                                    "-map",
                                    "[vo]",
                                    "-map",
                                    "[ao]",
                                    "-c:v",
                                    "libx264",
                                    "-crf",
                                    "18",
                                    "-preset",
                                    "veryfast",
                                    "-pix_fmt",
                                    "yuv420p",
                                    "-c:a",
                                    "aac",
                                    "-movflags",
                                    "+faststart",
                                    "-s",
                                    "1280x720",
                                    "file:/renders/my render [final].mp4"}));
    EXPECT_EQ(command.size(), 32);
}

// Because every -i value and the output carry the file: prefix, a URL, a bare "-i" and a concat:
// name are all read as local file names. mid(5, 12) skips the five leading elements: the program,
// -y, -progress, pipe:1 and -nostats.
TEST(RenderCommandTest, FileNamesCannotNameAnotherProtocol)
{
    FilterGraph graph;
    graph.inputs =
        QStringList{"-ss", "0.000", "-to", "1.000", "-i", "https://example.invalid/x.mp4",
                    "-ss", "0.000", "-to", "1.000", "-i", "-i"};
    graph.filter_complex = "[0:v:0]null[vo];[0:a:0]anull[ao]";
    graph.video_out = "[vo]";
    graph.audio_out = "[ao]";
    const QStringList command = make_render_command("ffmpeg", graph, 320, 240, "concat:a|b.mp4");
    EXPECT_EQ(command.mid(5, 12), (QStringList{"-ss", "0.000", "-to", "1.000", "-i",
                                               "file:https://example.invalid/x.mp4", "-ss", "0.000",
                                               "-to", "1.000", "-i", "file:-i"}));
    EXPECT_EQ(command.last(), "file:concat:a|b.mp4");
}

// Each project here that cannot render yields an empty command, and so does a PATH without ffmpeg.
TEST(RenderCommandTest, RefusesWhatCannotRender)
{
    Project project;
    EXPECT_TRUE(project.build_render_command("/tmp/out.mp4").isEmpty()) << "no clips";

    project.clips = {make_clip("a", 0, 2, 1, 0)};
    EXPECT_TRUE(project.build_render_command("/tmp/out.mp4").isEmpty()) << "audio track only";

    project.clips = {make_clip("a", 0, 2, 0, 0)};
    project.tracks.clear();
    EXPECT_TRUE(project.build_render_command("/tmp/out.mp4").isEmpty()) << "no tracks";

    project.tracks = tracks_of({V});
    ASSERT_FALSE(project.build_render_command("/tmp/out.mp4").isEmpty());
    {
        // The render looks on the PATH only.
        vexo::test::TempDir empty;
        // For this block, PATH names only an empty directory, so the ffmpeg lookup finds nothing.
        vexo::test::ScopedEnv path("PATH", empty.path().string());
        EXPECT_TRUE(project.build_render_command("/tmp/out.mp4").isEmpty()) << "no ffmpeg";
    }
}

}  // namespace
