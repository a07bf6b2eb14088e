/*
 * Tests how a clip's name is chosen. PipelineTest's frontend_ supplies the foreground executable
 * and the scene name, and sample_tick records the foreground into a window opened by
 * start_sampling. resolve_clip_name combines the naming-mode setting, or an override, with those
 * samples, the scene and the aliases. Further tests cover find_alias's nearest-match rule, the
 * size of the sample window, and reading the replay-buffer length from an OBS config.
 */
#include "obs_bridge/alias_lookup.h"
#include "obs_bridge/foreground_sampler.h"
#include "obs_bridge/frontend_calls.h"
#include "obs_bridge/replay_pipeline.h"
#include "pipeline_fixture.h"

#include <util/config-file.h>

#include <optional>

namespace fs = std::filesystem;
using namespace vexo::obs_bridge;
using vexo::test::PipelineTest;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

// setting is the stored naming-mode number, and override_mode, when present, is passed to
// resolve_clip_name and decides instead of it.
struct NamingCase {
    const char* what;
    int setting;
    std::optional<NamingMode> override_mode;
    std::vector<const char*> samples;  // foreground executables, one per tick
    const char* foreground;            // at save time
    const char* scene;
    const char* expected;
};

// Mode 0 uses the file stem of the foreground executable at save time, then the scene, then
// "Untitled". Mode 1 uses the executable seen in most samples; ties go to the one seen last, and
// with no samples it uses the current foreground. Mode 2 uses the scene. The unknown number 7 acts
// like mode 1.
const NamingCase kNamingCases[] = {
    {"active app", 0, {}, {"/g/a.exe", "/g/a.exe"}, "/g/Foo/foo.exe", "S", "foo"},
    {"active app, nothing in front", 0, {}, {}, "", "Ranked", "Ranked"},
    {"active app, no scene either", 0, {}, {}, "", "", "Untitled"},
    {"most recorded", 1, {}, {"/g/a.exe", "/g/b", "/g/a.exe"}, "/g/b", "S", "a"},
    {"most recorded, no samples yet", 1, {}, {}, "/g/c.bin", "S", "c"},
    {"most recorded, tie goes to the last seen",
     1,
     {},
     {"/g/a", "/g/b", "/g/b", "/g/a"},
     "",
     "S",
     "a"},
    {"most recorded, other tie", 1, {}, {"/g/a", "/g/b", "/g/a", "/g/b"}, "", "S", "b"},
    {"unknown mode acts as most recorded", 7, {}, {"/g/a", "/g/a", "/g/b"}, "/g/b", "S", "a"},
    {"scene", 2, {}, {"/g/a"}, "/g/a", "Just Chatting", "Just Chatting"},
    {"scene override beats the setting", 0, NamingMode::Scene, {}, "/g/a", "Lobby", "Lobby"},
    {"active-app override", 2, NamingMode::ActiveApp, {"/g/a"}, "/g/b.exe", "S", "b"},
    {"most-recorded override", 2, NamingMode::MostRecordedApp, {"/g/a", "/g/a"}, "/g/b", "S", "a"},
};

class NamingTest : public PipelineTest, public ::testing::WithParamInterface<NamingCase> {};

}  // namespace

TEST_P(NamingTest, ResolvesTheClipName)
{
    const NamingCase& c = GetParam();
    obs_data_set_int(settings(), keys::kNamingMode, c.setting);
    frontend_.scene = c.scene;
    // Samples are recorded only once sampling has started, and each tick reads whatever
    // frontend_.foreground holds at that moment.
    start_sampling(30);
    for (const char* sample : c.samples) {
        frontend_.foreground = sample;
        sample_tick();
    }
    // The foreground is changed after sampling, so active-app mode and most-recorded mode read
    // different sources and the cases can tell them apart.
    frontend_.foreground = c.foreground;
    EXPECT_EQ(resolve_clip_name(PluginSettings::instance(), c.override_mode), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, NamingTest, ::testing::ValuesIn(kNamingCases));

// The alias entry's path "/games" is an ancestor folder of /games/Foo/foo.exe, so its alias
// replaces the stem "foo".
TEST_F(PipelineTest, AliasReplacesTheProgramName)
{
    obs_data_set_int(settings(), keys::kNamingMode, 0);
    frontend_.foreground = "/games/Foo/foo.exe";
    add_alias("/games > My Games");
    EXPECT_EQ(resolve_clip_name(PluginSettings::instance(), {}), "My Games");
}

// An entry naming the executable beats one naming a folder, and a deeper folder beats a shallower
// one. Among equal entries, list order decides. Backslashes and doubled or trailing separators are
// accepted, but letter case must match. A leading double backslash does not count as a local
// folder, and a partial last component such as "/games/Fo" does not match.
TEST(AliasLookup, PicksTheNearestEntryThenListOrder)
{
    const fs::path exe = "/games/Foo/bin/foo.exe";
    struct Case {
        const char* what;
        std::vector<AliasEntry> aliases;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"executable beats folder",
         {{"/games", "Folder"}, {"/games/Foo/bin/foo.exe", "Exe"}},
         "Exe"},
        {"nearer folder beats farther", {{"/games", "Far"}, {"/games/Foo", "Near"}}, "Near"},
        {"list order at one level", {{"/games/Foo", "First"}, {"/games/Foo", "Second"}}, "First"},
        {"root counts", {{"/", "Everything"}}, "Everything"},
        {"backslashes, repeated and trailing separators",
         {{"\\games\\\\Foo\\", "Spelled"}},
         "Spelled"},
        {"letter case matters", {{"/Games", "No"}}, std::nullopt},
        {"a network share is not a local folder", {{"\\\\games", "No"}}, std::nullopt},
        {"a sibling folder does not match", {{"/games/Fo", "No"}}, std::nullopt},
        {"no aliases", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_alias(c.aliases, exe), c.expected) << c.what;
}

// An alias set on a symlinked folder matches the file reached through the real folder, so matching
// does not rest on the path text alone. alias_matches checks a single entry, and a different file
// under the link does not match it.
TEST(AliasLookup, MatchesTheSameFileUnderAnotherPath)
{
    TempDir dir;
    const fs::path exe = write_file(dir / "real" / "game.bin", "x");
    fs::create_directory_symlink(dir / "real", dir / "link");
    EXPECT_EQ(find_alias({{dir / "link", "Linked folder"}}, exe), "Linked folder");
    EXPECT_TRUE(alias_matches({dir / "link" / "game.bin", "x"}, exe));
    EXPECT_FALSE(alias_matches({dir / "link" / "other.bin", "x"}, exe));
}

TEST_F(PipelineTest, SamplingKeepsTheBufferLengthAtLeastEightSamples)
{
    // The window holds the larger of length_s and 8 samples, so 5, 0 and -3 each give 8 and 300
    // gives 300.
    for (const auto& [length_s, window] : {std::pair{5, 8}, {300, 300}, {0, 8}, {-3, 8}}) {
        start_sampling(length_s);
        EXPECT_EQ(sample_window(), static_cast<size_t>(window)) << length_s;
    }

    // Old samples fall out of the window: "a" led once, "b" now fills it.
    start_sampling(5);
    // Seven "a" then five "b" in a window of 8 keeps the last eight samples, three "a" and five
    // "b", so "b" leads.
    frontend_.foreground = "/g/a";
    for (int i = 0; i < 7; ++i)
        sample_tick();
    frontend_.foreground = "/g/b";
    for (int i = 0; i < 5; ++i)
        sample_tick();
    EXPECT_EQ(sample_count(), 8u);
    EXPECT_EQ(most_recorded_exe_path(), "/g/b");

    // An empty foreground is not a sample; a restart starts empty.
    frontend_.foreground.clear();
    sample_tick();
    EXPECT_EQ(sample_count(), 8u);
    start_sampling(5);
    EXPECT_EQ(sample_count(), 0u);

    // Stopped: nothing is recorded.
    stop_sampling();
    frontend_.foreground = "/g/a";
    sample_tick();
    EXPECT_EQ(sample_count(), 0u);
    EXPECT_EQ(sample_window(), 0u);
}

// [Output] Mode picks the section. "Advanced" in any letter case selects AdvOut. Anything else,
// including a missing mode or "Advanced2", selects SimpleOutput. A zero, negative or missing
// RecRBTime, or a null config, gives 60.
TEST(ReplayBufferLength, ReadsTheSectionOfTheActiveOutputMode)
{
    struct Case {
        const char* what;
        const char* ini;
        int expected_s;
    };
    const Case cases[] = {
        {"simple", "[Output]\nMode=Simple\n[SimpleOutput]\nRecRBTime=30\n[AdvOut]\nRecRBTime=99\n",
         30},
        {"advanced",
         "[Output]\nMode=Advanced\n[SimpleOutput]\nRecRBTime=30\n[AdvOut]\nRecRBTime=99\n", 99},
        {"mode in any case",
         "[Output]\nMode=aDVANCED\n[SimpleOutput]\nRecRBTime=30\n[AdvOut]\nRecRBTime=99\n", 99},
        {"a longer mode is not advanced",
         "[Output]\nMode=Advanced2\n[SimpleOutput]\nRecRBTime=30\n[AdvOut]\nRecRBTime=99\n", 30},
        {"no mode means simple", "[SimpleOutput]\nRecRBTime=300\n[AdvOut]\nRecRBTime=5\n", 300},
        {"zero", "[Output]\nMode=Simple\n[SimpleOutput]\nRecRBTime=0\n", 60},
        {"negative", "[Output]\nMode=Advanced\n[AdvOut]\nRecRBTime=-5\n", 60},
        {"missing", "[Output]\nMode=Advanced\n", 60},
    };
    for (const Case& c : cases) {
        config_t* config = nullptr;
        // config_open_string parses the INI text into a new config, which is closed after each
        // case.
        ASSERT_EQ(config_open_string(&config, c.ini), CONFIG_SUCCESS) << c.what;
        EXPECT_EQ(replay_buffer_length_s(config), c.expected_s) << c.what;
        config_close(config);
    }
    EXPECT_EQ(replay_buffer_length_s(nullptr), 60);
}
