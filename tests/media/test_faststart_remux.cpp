#include "media/faststart_remux.h"
#include "media/mp4_relocate.h"

#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

namespace fs = std::filesystem;
using vexo::media::faststart_remux;
using vexo::media::ffmpeg_candidates;
using vexo::test::read_file;
using vexo::test::ScopedEnv;
using vexo::test::TempDir;
using vexo::test::write_file;

namespace {

QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

fs::path write_script(const fs::path& path, const std::string& body)
{
    // The tests' PATH holds only the fakes; the scripts still need the system tools.
    write_file(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return path;
}

// One index, ahead of all media data, and no fragments.
bool index_first(const fs::path& path)
{
    const auto boxes = vexo::test::mp4_top_level_boxes(path);
    const auto moov = vexo::test::box_index(boxes, "moov");
    return moov >= 0 && moov < vexo::test::box_index(boxes, "mdat") &&
           vexo::test::box_index(boxes, "moof") < 0;
}

// Every file in the clip's folder.
std::vector<fs::path> folder_of(const fs::path& clip)
{
    std::vector<fs::path> files(fs::directory_iterator(clip.parent_path()), {});
    std::sort(files.begin(), files.end());
    return files;
}

// The environment every test starts from: no ffmpeg anywhere unless a test
// puts one in place.
class FaststartRemux : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        real_ffmpeg_ = QStandardPaths::findExecutable("ffmpeg").toStdString();
        real_ffprobe_ = QStandardPaths::findExecutable("ffprobe").toStdString();
        source_dir_ = new TempDir;
        source_ = source_dir_->path() / "source.mp4";
        vexo::test::ClipSpec spec;
        spec.duration_s = 1.0;
        // Fragmented: what the in-process relocation leaves to ffmpeg.
        spec.output_args = {"-movflags", "frag_keyframe+empty_moov"};
        made_ = vexo::test::make_clip(source_, spec);
    }
    static void TearDownTestSuite()
    {
        delete source_dir_;
        source_dir_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(real_ffmpeg_.empty() || real_ffprobe_.empty()) << "ffmpeg is not on the PATH";
        ASSERT_TRUE(made_) << "could not make the test clip";
        fs::create_directories(dir_.path() / "bin");
        // The probes of the checks still need the real ffprobe on the fake PATH.
        fs::create_symlink(real_ffprobe_, dir_.path() / "bin" / "ffprobe");
        fs::create_directories(dir_.path() / "pf");
        fs::create_directories(dir_.path() / "pf86");
    }

    // A fresh copy of the fragmented clip, which only ffmpeg can re-mux.
    fs::path clip(const std::string& name, const fs::path& source = source_)
    {
        const fs::path target = dir_.path() / "clips" / name;
        fs::create_directories(target.parent_path());
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
        return target;
    }

    fs::path log_path() const { return dir_.path() / "calls.log"; }

    // An `ffmpeg` on the PATH that logs its arguments and then runs `then`.
    void fake_path_ffmpeg(const std::string& then)
    {
        write_script(dir_.path() / "bin" / "ffmpeg",
                     "printf '%s\\n' \"$@\" >> '" + log_path().string() + "'\n" + then);
    }

    static std::string real_ffmpeg_;
    static std::string real_ffprobe_;
    static TempDir* source_dir_;
    static fs::path source_;
    static bool made_;

    TempDir dir_;
    ScopedEnv path_{"PATH", (dir_.path() / "bin").string()};
    ScopedEnv program_files_{"ProgramFiles", (dir_.path() / "pf").string()};
    ScopedEnv program_files_x86_{"ProgramFiles(x86)", (dir_.path() / "pf86").string()};
    ScopedEnv local_app_data_{"LOCALAPPDATA", ""};
};

std::string FaststartRemux::real_ffmpeg_;
std::string FaststartRemux::real_ffprobe_;
TempDir* FaststartRemux::source_dir_ = nullptr;
fs::path FaststartRemux::source_;
bool FaststartRemux::made_ = false;

TEST_F(FaststartRemux, MovesTheIndexAheadOfTheMediaData)
{
    fake_path_ffmpeg("exec '" + real_ffmpeg_ + "' \"$@\"");
    const fs::path target = clip("a.b.mp4");
    ASSERT_FALSE(index_first(target)) << "fixture needs no re-mux";

    ASSERT_TRUE(faststart_remux(target));

    EXPECT_TRUE(index_first(target));
    EXPECT_NEAR(vexo::test::probe_duration_s(target), 1.0, 0.1);
    EXPECT_EQ(vexo::test::probe_stream_types(target), (QStringList{"video", "audio"}));
    // Same name and folder, nothing left beside it.
    EXPECT_EQ(folder_of(target), std::vector<fs::path>{target});

    // The exact command: a stream copy into a temporary file named after the stem, with a
    // part of its own.
    const std::string expected = "-y\n-loglevel\nerror\n-i\n" + target.string() +
                                 "\n-map\n0\n-c\ncopy\n-movflags\n\\+faststart\n-f\nmp4\n" +
                                 target.parent_path().string() +
                                 "/a\\.b\\.[0-9a-f]{12}\\.faststart\\.tmp\n";
    EXPECT_TRUE(std::regex_match(read_file(log_path()), std::regex(expected)))
        << read_file(log_path());
}

TEST_F(FaststartRemux, RelativeNameThatLooksLikeAnOptionOrProtocolStaysAFile)
{
    fake_path_ffmpeg("exec '" + real_ffmpeg_ + "' \"$@\"");
    const fs::path target = clip("-odd:name.mp4");
    const QString old_cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(q(target.parent_path())));
    const bool remuxed = faststart_remux("-odd:name.mp4");
    QDir::setCurrent(old_cwd);

    EXPECT_TRUE(remuxed);
    EXPECT_TRUE(index_first(target));
    const std::string log = read_file(log_path());
    EXPECT_NE(log.find("\n-i\n./-odd:name.mp4\n"), std::string::npos) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\n\\./-odd:name\\.[0-9a-f]{12}\\.faststart")))
        << log;
}

TEST_F(FaststartRemux, OnlyExactMp4ExtensionsStartAChild)
{
    fake_path_ffmpeg("exec '" + real_ffmpeg_ + "' \"$@\"");
    const struct {
        std::string name;
        bool remuxed;
    } cases[] = {{"upper.MP4", true},
                 {"mixed.Mp4", false},
                 {"other.mkv", false},
                 {"no_extension", false},
                 {"dot.mp4.bak", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log_path());
        const fs::path target = clip(c.name);
        EXPECT_EQ(faststart_remux(target), c.remuxed);
        EXPECT_EQ(fs::exists(log_path()), c.remuxed);
        EXPECT_EQ(index_first(target), c.remuxed);
    }
}

TEST_F(FaststartRemux, FailingCandidateIsFollowedByTheNextOne)
{
    // The first candidate leaves a partial output behind and fails.
    const fs::path first_output = dir_.path() / "first-output.log";
    fake_path_ffmpeg("echo \"${14}\" > '" + first_output.string() +
                     "'\necho partial > \"${14}\"\nexit 1");
    // The second must not see the first one's temporary file.
    const fs::path obs_ffmpeg = dir_.path() / "pf" / "obs-studio" / "bin" / "64bit" / "ffmpeg.exe";
    const fs::path seen = dir_.path() / "leftover.log";
    write_script(obs_ffmpeg, "[ -e \"$(cat '" + first_output.string() +
                                 "')\" ] && echo leftover >> '" + seen.string() + "'\nexec '" +
                                 real_ffmpeg_ + "' \"$@\"");
    ASSERT_EQ(ffmpeg_candidates(), (QStringList{q(dir_.path() / "bin" / "ffmpeg"), q(obs_ffmpeg)}));

    const fs::path target = clip("replay.mp4");
    ASSERT_TRUE(faststart_remux(target));
    EXPECT_TRUE(fs::exists(log_path())) << "first candidate never ran";
    EXPECT_FALSE(fs::exists(seen)) << "temporary file of the failed run was not removed";
    EXPECT_TRUE(index_first(target));
    EXPECT_EQ(folder_of(target), std::vector<fs::path>{target});
}

TEST_F(FaststartRemux, SuccessWithoutUsableOutputLeavesTheClip)
{
    const std::string real = "'" + real_ffmpeg_ + "' ";
    const struct {
        const char* what;
        std::string script;
    } cases[] = {
        {"no output", "exit 0"},
        {"empty output", ": > \"${14}\"\nexit 0"},
        {"non-zero exit with output", "cp \"$5\" \"${14}\"\nexit 3"},
        // What ffmpeg 5.1 leaves when the disk fills while it writes its trailer.
        {"truncated output", real + "\"$@\" && truncate -s -1000 \"${14}\""},
        {"index after the data", real + "-y -i \"$5\" -map 0 -c copy -f mp4 \"${14}\""},
        {"a track dropped",
         real + "-y -i \"$5\" -map 0:v -c copy -movflags +faststart -f mp4 \"${14}\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_path_ffmpeg(c.script);
        const fs::path target = clip("keep.mp4");
        EXPECT_FALSE(faststart_remux(target));
        EXPECT_TRUE(read_file(target) == read_file(source_));
        EXPECT_EQ(folder_of(target), std::vector<fs::path>{target});
    }
}

TEST_F(FaststartRemux, FailedRenameKeepsNoOutputBehind)
{
    // A good output, but the clip has become a folder nothing can be renamed over.
    fake_path_ffmpeg("'" + real_ffmpeg_ + "' \"$@\"\nrm -f \"$5\"\nmkdir -p \"$5/busy\"");
    const fs::path target = clip("locked.mp4");
    EXPECT_FALSE(faststart_remux(target));
    EXPECT_TRUE(fs::exists(log_path()));
    EXPECT_TRUE(fs::is_directory(target / "busy"));
    EXPECT_EQ(folder_of(target), std::vector<fs::path>{target});
}

TEST_F(FaststartRemux, NoUsableFfmpegReturnsFalse)
{
    const fs::path target = clip("alone.mp4");
    ASSERT_TRUE(ffmpeg_candidates().isEmpty());
    EXPECT_FALSE(faststart_remux(target));

    // A candidate that exists but cannot start is skipped.
    write_file(dir_.path() / "pf" / "obs-studio" / "bin" / "64bit" / "ffmpeg.exe", "not a program");
    ASSERT_EQ(ffmpeg_candidates().size(), 1);
    EXPECT_FALSE(faststart_remux(target));
    EXPECT_TRUE(read_file(target) == read_file(source_));
    EXPECT_EQ(folder_of(target), std::vector<fs::path>{target});
}

TEST_F(FaststartRemux, CandidatesInOrderFromEveryPlace)
{
    const fs::path local = dir_.path() / "local";
    ScopedEnv local_env("LOCALAPPDATA", local.string());
    fake_path_ffmpeg("exit 1");
    const fs::path packages = local / "Microsoft" / "WinGet" / "Packages";
    const fs::path expected[] = {
        dir_.path() / "bin" / "ffmpeg",
        dir_.path() / "pf" / "obs-studio" / "bin" / "64bit" / "ffmpeg.exe",
        dir_.path() / "pf86" / "obs-studio" / "bin" / "64bit" / "ffmpeg.exe",
        local / "Microsoft" / "WinGet" / "Links" / "ffmpeg.exe",
        packages / "Gyan.FFmpeg_a" / "ffmpeg-6.1-full_build" / "bin" / "ffmpeg.exe",
        packages / "Gyan.FFmpeg_a" / "ffmpeg-7.0-full_build" / "bin" / "ffmpeg.exe",
        packages / "Gyan.FFmpeg_b" / "ffmpeg-7.1" / "bin" / "ffmpeg.exe",
    };
    for (const fs::path& p : expected)
        if (!fs::exists(p))
            write_file(p, "x");
    // Neither matches its folder pattern, and a build folder without bin/ffmpeg.exe adds nothing.
    write_file(packages / "Other.FFmpeg_a" / "ffmpeg-7.0" / "bin" / "ffmpeg.exe", "x");
    write_file(packages / "Gyan.FFmpeg_a" / "tools" / "bin" / "ffmpeg.exe", "x");
    fs::create_directories(packages / "Gyan.FFmpeg_a" / "ffmpeg-5.0" / "bin");

    QStringList want;
    for (const fs::path& p : expected)
        want << q(p);
    EXPECT_EQ(ffmpeg_candidates(), want);

    // An empty LOCALAPPDATA skips both WinGet sources.
    ScopedEnv empty_local("LOCALAPPDATA", "");
    EXPECT_EQ(ffmpeg_candidates(), want.mid(0, 3));
}

TEST_F(FaststartRemux, CandidatesCountOneFileOnce)
{
    const fs::path local = dir_.path() / "local";
    ScopedEnv local_env("LOCALAPPDATA", local.string());
    fake_path_ffmpeg("exit 1");
    const fs::path path_ffmpeg = dir_.path() / "bin" / "ffmpeg";
    // The WinGet link points at the ffmpeg on the PATH.
    const fs::path link = local / "Microsoft" / "WinGet" / "Links" / "ffmpeg.exe";
    fs::create_directories(link.parent_path());
    fs::create_symlink(path_ffmpeg, link);
    // The 32-bit Program Files is the 64-bit one spelled differently.
    const fs::path obs_ffmpeg = dir_.path() / "pf" / "obs-studio" / "bin" / "64bit" / "ffmpeg.exe";
    write_file(obs_ffmpeg, "x");
    ScopedEnv pf86("ProgramFiles(x86)", (dir_.path() / "pf86" / ".." / "pf").string());

    EXPECT_EQ(ffmpeg_candidates(), (QStringList{q(path_ffmpeg), q(obs_ffmpeg)}));
}

TEST_F(FaststartRemux, UnsetProgramFilesFallsBackToWindowsDefaults)
{
    // On Linux the Windows defaults are relative paths: build them under a
    // scratch working folder.
    const QString old_cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(q(dir_.path())));
    write_file(dir_.path() / "C:" / "Program Files" / "obs-studio" / "bin" / "64bit" / "ffmpeg.exe",
               "x");
    write_file(
        dir_.path() / "C:" / "Program Files (x86)" / "obs-studio" / "bin" / "64bit" / "ffmpeg.exe",
        "x");
    write_file(dir_.path() / "C:" / "ProgramData" / "chocolatey" / "bin" / "ffmpeg.exe", "x");
    ScopedEnv pf("ProgramFiles", std::nullopt);
    ScopedEnv pf86("ProgramFiles(x86)", std::nullopt);

    const QStringList candidates = ffmpeg_candidates();
    QDir::setCurrent(old_cwd);
    EXPECT_EQ(candidates, (QStringList{"C:/Program Files/obs-studio/bin/64bit/ffmpeg.exe",
                                       "C:/Program Files (x86)/obs-studio/bin/64bit/ffmpeg.exe",
                                       "C:/ProgramData/chocolatey/bin/ffmpeg.exe"}));
}

// The plain clip with its index at the end: what the in-process relocation takes.
fs::path make_plain_clip(const fs::path& path, int audio_tracks = 1)
{
    vexo::test::ClipSpec spec;
    spec.duration_s = 1.0;
    spec.audio_tracks = audio_tracks;
    return vexo::test::make_clip(path, spec) ? path : fs::path{};
}

// Points chunk `chunk` of the `nth` chunk offset table (0: the first track's) past the end
// of the file.
void push_chunk_past_the_end(const fs::path& clip, int nth, uint32_t chunk)
{
    std::string bytes = read_file(clip);
    size_t at = 0;
    for (int i = 0; i <= nth; ++i)
        at = bytes.find("stco", at + 1);
    ASSERT_NE(at, std::string::npos);
    // Type, version and flags, count, then the 32-bit offsets.
    const size_t entry = at + 4 + 4 + 4 + 4 * chunk;
    const uint32_t past = static_cast<uint32_t>(bytes.size() + 4096);
    for (int i = 0; i < 4; ++i)
        bytes[entry + i] = static_cast<char>(past >> (24 - 8 * i));
    write_file(clip, bytes);
}

TEST_F(FaststartRemux, ADamagedClipStaysWhenFfmpegsCopyWouldLosePacketsOrTracks)
{
    fake_path_ffmpeg("exec '" + real_ffmpeg_ + "' \"$@\"");
    const struct {
        const char* what;
        int audio_tracks;
        std::function<void(const fs::path&)> damage;
        const char* why;
        bool ffmpeg_runs;
    } cases[] = {
        // ffmpeg exits 0 and copies the audio chunks it can find.
        {"a chunk offset past the end of the file", 1,
         [](const fs::path& clip) { push_chunk_past_the_end(clip, 1, 5); }, "packets", true},
        // ffmpeg reads the whole tracks of the index and drops the cut one.
        {"a clip cut inside its index", 3,
         [](const fs::path& clip) {
             const auto boxes = vexo::test::mp4_top_level_box_table(clip);
             ASSERT_EQ(boxes.back().type, "moov");
             fs::resize_file(clip, boxes.back().offset + boxes.back().size - 700);
         },
         "index", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path made = make_plain_clip(dir_.path() / "made.mp4", c.audio_tracks);
        ASSERT_FALSE(made.empty());
        const fs::path target = clip("damaged.mp4", made);
        c.damage(target);
        fs::remove(log_path());  // the clip was made through the logging ffmpeg
        const std::string damaged = read_file(target);

        std::string why;
        EXPECT_FALSE(faststart_remux(target, &why));
        EXPECT_EQ(fs::exists(log_path()), c.ffmpeg_runs);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_TRUE(read_file(target) == damaged);
        EXPECT_EQ(folder_of(target), std::vector<fs::path>{target});
        fs::remove(log_path());
    }
}

TEST_F(FaststartRemux, NeitherRoadTakesAnotherFileOrLoosensTheClipsRights)
{
    fake_path_ffmpeg("exec '" + real_ffmpeg_ + "' \"$@\"");
    const fs::path plain = make_plain_clip(dir_.path() / "plain.mp4");
    ASSERT_FALSE(plain.empty());
    fs::remove(log_path());
    const struct {
        const char* road;
        fs::path source;
        std::string name;
    } roads[] = {{"in process", plain, "mine.mp4"},
                 {"ffmpeg", source_, "mine.mp4"},
                 // Linux names are bytes; this one no text can hold.
                 {"ffmpeg, a name that is not UTF-8", source_, "mine\xff.mp4"}};
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        const fs::path target = clip(r.name, r.source);
        const fs::path other = write_file(target.parent_path() / "mine.faststart.tmp", "mine");
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);

        fs::remove(log_path());
        ASSERT_TRUE(faststart_remux(target));
        EXPECT_EQ(fs::exists(log_path()), r.source == source_) << "the road not taken";
        EXPECT_TRUE(index_first(target));
        EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(read_file(other) == "mine");
        EXPECT_EQ(folder_of(target), (std::vector<fs::path>{other, target}));
        fs::remove(other);
        fs::remove(target);
    }
    // A temporary name already taken fails the relocation and leaves that file alone.
    const fs::path target = clip("taken.mp4", plain);
    const fs::path other = write_file(target.parent_path() / "taken.tmp", "mine");
    EXPECT_EQ(vexo::media::relocate_index_to_front(target, other), vexo::media::Relocation::Failed);
    EXPECT_TRUE(read_file(other) == "mine");
    EXPECT_TRUE(read_file(target) == read_file(plain));
}

}  // namespace
