/*
 * Tests build_trim_command and Trimmer. build_trim_command turns a trim request into ffmpeg
 * arguments or a TrimRefusal. Trimmer runs that command as a child process and reports through its
 * progress and finished signals. Mode 1 copies streams; the other modes in the argument table
 * re-encode precisely with libx264 and aac. Refused jobs emit finished at once with code -1 and a
 * message. A running job emits progress as a fraction of the span and ends with the exit code and
 * the last stderr lines. Fake scripts drive progress, errors and partial writes, and every failure
 * must leave the destination as it was.
 */
#include "media/trimmer.h"

#include "media/mp4_check.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "fake_program.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using vexo::media::build_trim_command;
using vexo::media::Trimmer;
using vexo::media::TrimRefusal;
using vexo::test::FakeProgram;
using vexo::test::ScopedEnv;
using vexo::test::TempDir;

namespace {

std::vector<double> progress_values(const QSignalSpy& spy)
{
    // The first argument of each recorded progress signal, in the order emitted.
    std::vector<double> values;
    for (const auto& args : spy)
        values.push_back(args.at(0).toDouble());
    return values;
}

int probe_height(const std::filesystem::path& path)
{
    QProcess probe;
    // Runs ffprobe from PATH; csv=p=0 prints the bare height of the first video stream.
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=height", "-of", "csv=p=0", QString::fromStdString(path)});
    probe.waitForFinished(30000);
    // If ffprobe fails or times out after 30 s the output is empty, and toInt gives 0, which fails
    // the caller's check.
    return probe.readAllStandardOutput().trimmed().toInt();
}

}  // namespace

TEST(TrimCommandTest, ArgumentTable)
{
    const std::filesystem::path src = "/clips/in.mp4";
    const std::filesystem::path dst = "/clips/out.mp4";
    // Every command begins with these options, so the progress lines go to stdout.
    const QString head = "-y -progress pipe:1 -nostats ";
    const struct {
        const char* name;
        double t_in, t_out;
        int mode, fps, height;
        bool drop_audio;
        int volume;
        QString expected;
    } cases[] = {
        {"copy", 10.25, 20.5, 1, 0, 0, false, 100,
         head + "-ss 10.250 -i /clips/in.mp4 -t 10.250 -map 0 -c copy -avoid_negative_ts "
                "make_zero -movflags +faststart /clips/out.mp4"},
        {"copy without audio", 0, 1.5, 1, 0, 0, true, 150,
         head + "-ss 0.000 -i /clips/in.mp4 -t 1.500 -map 0 -an -c:v copy -avoid_negative_ts "
                "make_zero -movflags +faststart /clips/out.mp4"},
        {"precise scaled, louder", 1, 2.0004, 0, 30, 720, false, 150,
         head + "-i /clips/in.mp4 -ss 1.000 -to 2.000 -vf scale=-2:720,fps=30 -c:v libx264 "
                "-crf 18 -preset veryfast -af volume=1.500 -c:a aac -movflags +faststart "
                "/clips/out.mp4"},
        {"precise, volume 100 adds no filter", 1, 2, 2, 0, 0, false, 100,
         head + "-i /clips/in.mp4 -ss 1.000 -to 2.000 -c:v libx264 -crf 18 -preset veryfast "
                "-c:a aac -movflags +faststart /clips/out.mp4"},
        {"precise, volume 0 is silence", 1, 2, 2, 0, 0, false, 0,
         head + "-i /clips/in.mp4 -ss 1.000 -to 2.000 -c:v libx264 -crf 18 -preset veryfast "
                "-af volume=0.000 -c:a aac -movflags +faststart /clips/out.mp4"},
        {"precise, volume below 0 is silence", 1, 2, 2, 0, 0, false, -5,
         head + "-i /clips/in.mp4 -ss 1.000 -to 2.000 -c:v libx264 -crf 18 -preset veryfast "
                "-af volume=0.000 -c:a aac -movflags +faststart /clips/out.mp4"},
        {"precise fps only, no audio", 0.5, 3, 7, 12, 0, true, 50,
         head + "-i /clips/in.mp4 -ss 0.500 -to 3.000 -vf fps=12 -c:v libx264 -crf 18 "
                "-preset veryfast -an -movflags +faststart /clips/out.mp4"},
    };
    for (const auto& c : cases) {
        const auto command = build_trim_command(src, dst, c.t_in, c.t_out, c.mode, c.fps, c.height,
                                                c.drop_audio, c.volume);
        EXPECT_EQ(command.refusal, TrimRefusal::None) << c.name;
        EXPECT_EQ(command.arguments.join(' '), c.expected) << c.name;
    }
}

TEST(TrimCommandTest, NamesThatLookLikeOptionsOrProtocolsStayFiles)
{
    // Both names gain a "./" prefix, so ffmpeg reads neither as an option nor as a protocol.
    const auto command = build_trim_command("-in.mp4", "concat:out.mp4", 0, 1, 1, 0, 0, false, 100);
    EXPECT_TRUE(command.arguments.contains("./-in.mp4"));
    EXPECT_EQ(command.arguments.last(), "./concat:out.mp4");
}

TEST(TrimCommandTest, Refusals)
{
    const struct {
        double t_in, t_out;
        int mode, fps, height;
        TrimRefusal refusal;
        // The default destination, so only the cases about file types name one.
        const char* dst = "b.mp4";
    } cases[] = {
        {5, 5, 2, 0, 0, TrimRefusal::EmptySpan},
        {6, 5, 1, 0, 0, TrimRefusal::EmptySpan},
        {std::nan(""), 5, 1, 0, 0, TrimRefusal::EmptySpan},
        {0, INFINITY, 1, 0, 0, TrimRefusal::EmptySpan},
        {0, 5, 1, 0, 720, TrimRefusal::RescaleNeedsPrecise},
        {0, 5, 1, 30, 0, TrimRefusal::RescaleNeedsPrecise},
        {5, 5, 1, 0, 720, TrimRefusal::EmptySpan},  // the span is tested first
        {0, 5, 1, 0, 0, TrimRefusal::NotMp4, "b.mkv"},
        {0, 5, 2, 0, 0, TrimRefusal::NotMp4, "b"},
        {0, 5, 2, 0, 0, TrimRefusal::None, "b.MOV"},
        {0, 5, 2, 0, 0, TrimRefusal::None, "b.m4v"},
    };
    for (const auto& c : cases) {
        const auto command = build_trim_command("a.mp4", c.dst, c.t_in, c.t_out, c.mode, c.fps,
                                                c.height, false, 100);
        EXPECT_EQ(command.refusal, c.refusal) << c.t_in << ".." << c.t_out << " " << c.dst;
        // Arguments are empty exactly when the request is refused.
        EXPECT_EQ(command.arguments.isEmpty(), c.refusal != TrimRefusal::None);
    }
}

TEST(TrimmerTest, RefusedJobsReportSynchronouslyAndStartNothing)
{
    TempDir dir;
    const auto src = vexo::test::write_file(dir / "in.mp4", "x");
    Trimmer trimmer;
    QSignalSpy finished(&trimmer, &Trimmer::finished);

    // Six refused starts, one for each message below and in the same order. Each is reported
    // before start returns, so the count is checked with no waiting.
    trimmer.start(src, dir / "out.mp4", 5, 5, 2, 0, 0, false, 100);
    trimmer.start(src, dir / "out.mp4", 0, 1, 1, 0, 720, false, 100);
    // The source reached again through ".." and its own folder's name, so the check compares
    // resolved paths, not spellings.
    trimmer.start(src, dir / ".." / dir.path().filename() / "in.mp4", 0, 1, 1, 0, 0, false, 100);
    {
        // PATH holds only this folder, which has no ffmpeg; the request itself is valid.
        ScopedEnv no_path("PATH", dir.path().string());
        trimmer.start(src, dir / "out.mp4", 0, 1, 2, 0, 0, false, 100);
    }
    trimmer.start(src, dir / "out.mkv", 0, 1, 2, 0, 0, false, 100);
    // The link points at itself, so it cannot be followed.
    std::filesystem::create_symlink("loop.mp4", dir / "loop.mp4");
    trimmer.start(src, dir / "loop.mp4", 0, 1, 2, 0, 0, false, 100);
    const char* messages[] = {
        "t_out must be greater than t_in",
        "target_fps/target_height require precise mode (stream-copy can't rescale or change "
        "framerate)",
        "dst must not be the source file",
        "ffmpeg not found on PATH",
        "dst must be an MP4 file (.mp4, .m4v or .mov)",
        "dst is a symbolic link that cannot be followed",
    };
    ASSERT_EQ(static_cast<size_t>(finished.count()), std::size(messages));
    for (int i = 0; i < finished.count(); ++i) {
        EXPECT_EQ(finished.at(i).at(0).toInt(), -1);
        EXPECT_EQ(finished.at(i).at(1).toString().toStdString(), messages[i]);
    }
    EXPECT_FALSE(trimmer.running());
    // No refusal touched the source.
    EXPECT_EQ(vexo::test::read_file(src), "x");
}

TEST(TrimmerTest, AnFfmpegThatCannotStartIsReported)
{
    TempDir bin;
    // The script names an interpreter that does not exist, so the process cannot start.
    const auto ffmpeg = vexo::test::write_file(bin / "ffmpeg", "#!/nonexistent/interpreter\n");
    std::filesystem::permissions(ffmpeg, std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", bin.path().string());
    TempDir dir;
    Trimmer trimmer;
    QSignalSpy finished(&trimmer, &Trimmer::finished);
    trimmer.start(dir / "in.mp4", dir / "out.mp4", 0, 1, 2, 0, 0, false, 100);
    // The failure to start may be reported inside start or later from the event loop, so both are
    // accepted.
    ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
    EXPECT_EQ(finished.at(0).at(0).toInt(), -1);
    EXPECT_EQ(finished.at(0).at(1).toString(), "ffmpeg could not be started");
    EXPECT_FALSE(trimmer.running());
}

TEST(TrimmerTest, ProgressAndErrorTailFromTheChildProcess)
{
    // Progress arrives in pieces (one line split across writes); 45 error lines; exit 3.
    FakeProgram ffmpeg(
        "ffmpeg",
        "printf 'frame=1\\nout_time_ms=25'\n"
        "/bin/sleep 0.2\n"
        "printf "
        "'00000\\nout_time=00:00:05.000000\\nout_time_ms=5000000\\nout_time_ms=99000000\\n'\n"
        "i=1; while [ $i -le 45 ]; do echo \"  line $i \" >&2; i=$((i+1)); done\n"
        "exit 3\n");
    TempDir dir;
    Trimmer trimmer;
    QSignalSpy progress(&trimmer, &Trimmer::progress);
    QSignalSpy finished(&trimmer, &Trimmer::finished);
    trimmer.start(dir / "in.mp4", dir / "out.mp4", 5, 15, 1, 0, 0, false, 100);
    EXPECT_TRUE(trimmer.running());
    ASSERT_TRUE(finished.wait(10000));

    EXPECT_EQ(progress_values(progress), (std::vector<double>{0.25, 0.5, 1.0}));
    EXPECT_EQ(finished.at(0).at(0).toInt(), 3);
    QStringList expected;
    // Only the last 40 of the 45 stderr lines are kept, with their surrounding spaces trimmed; the
    // finished message is the same lines joined with newlines.
    for (int i = 6; i <= 45; ++i)
        expected << QString("line %1").arg(i);
    EXPECT_EQ(trimmer.error_tail(), expected);
    EXPECT_EQ(finished.at(0).at(1).toString(), expected.join('\n'));
    EXPECT_FALSE(trimmer.running());
}

TEST(TrimmerTest, CancelAndRestartEndTheRunningJob)
{
    // exec makes the sleep the child itself, so ending the child ends the sleep.
    FakeProgram ffmpeg("ffmpeg", "exec /bin/sleep 30\n");
    TempDir dir;
    Trimmer trimmer;
    QSignalSpy finished(&trimmer, &Trimmer::finished);

    trimmer.start(dir / "in.mp4", dir / "out.mp4", 0, 1, 2, 0, 0, false, 100);
    ASSERT_TRUE(trimmer.running());
    // cancel emits finished before it returns, with a nonzero code.
    trimmer.cancel();
    EXPECT_FALSE(trimmer.running());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_NE(finished.at(0).at(0).toInt(), 0);

    // A new start ends the job still running before it reports its own outcome.
    trimmer.start(dir / "in.mp4", dir / "out.mp4", 0, 1, 2, 0, 0, false, 100);
    ASSERT_TRUE(trimmer.running());
    // t_in 3 > t_out 1: the running job is ended first (finished #2, nonzero), then the new
    // request is refused (finished #3, -1).
    trimmer.start(dir / "in.mp4", dir / "out.mp4", 3, 1, 2, 0, 0, false, 100);
    ASSERT_EQ(finished.count(), 3);
    EXPECT_NE(finished.at(1).at(0).toInt(), 0);
    EXPECT_EQ(finished.at(2).at(0).toInt(), -1);
    EXPECT_FALSE(trimmer.running());
}

// One real trim of dir/in.mp4 into dir/out.mp4: exit code and the progress values.
struct TrimRun {
    // -2 is left only when finished never arrives within run_trim's 60 s wait.
    int code = -2;
    QString message;
    std::vector<double> progress;
};

TrimRun run_trim(const TempDir& dir, double t_in, double t_out, int mode, int fps, int height,
                 bool drop_audio)
{
    Trimmer trimmer;
    QSignalSpy progress(&trimmer, &Trimmer::progress);
    QSignalSpy finished(&trimmer, &Trimmer::finished);
    trimmer.start(dir / "in.mp4", dir / "out.mp4", t_in, t_out, mode, fps, height, drop_audio, 100);
    if (!finished.wait(60000))
        return {};
    return {finished.at(0).at(0).toInt(), finished.at(0).at(1).toString(),
            progress_values(progress)};
}

TEST(TrimmerTest, RealStreamCopyKeepsEveryStream)
{
    TempDir dir;
    vexo::test::ClipSpec spec;
    // Key frames at 0.4 s steps mean the copy can cut at 0.4 and 1.6 exactly, giving about 1.2 s.
    spec.keyframe_interval = 10;  // a key frame every 0.4 s at 25 fps
    spec.audio_tracks = 2;
    ASSERT_TRUE(vexo::test::make_clip(dir / "in.mp4", spec));

    const TrimRun run = run_trim(dir, 0.4, 1.6, 1, 0, 0, false);
    ASSERT_EQ(run.code, 0) << run.message.toStdString();
    EXPECT_EQ(vexo::test::probe_stream_types(dir / "out.mp4"),
              (QStringList{"video", "audio", "audio"}));
    EXPECT_NEAR(vexo::test::probe_duration_s(dir / "out.mp4"), 1.2, 0.15);
    // Only the input and the output remain, so nothing temporary is left in the folder.
    EXPECT_EQ(vexo::test::file_names(dir.path()), (std::vector<std::string>{"in.mp4", "out.mp4"}));
    ASSERT_FALSE(run.progress.empty());
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    EXPECT_GE(run.progress.front(), 0.0);
    EXPECT_LE(run.progress.back(), 1.0);
}

TEST(TrimmerTest, RealPreciseTrimScalesAndDropsAudio)
{
    TempDir dir;
    ASSERT_TRUE(vexo::test::make_clip(dir / "in.mp4"));

    // Mode 2 at 10 fps, scaled to 120 lines high, with no audio.
    const TrimRun run = run_trim(dir, 0.5, 1.5, 2, 10, 120, true);
    ASSERT_EQ(run.code, 0) << run.message.toStdString();
    EXPECT_EQ(vexo::test::probe_stream_types(dir / "out.mp4"), QStringList{"video"});
    EXPECT_NEAR(vexo::test::probe_duration_s(dir / "out.mp4"), 1.0, 0.15);
    EXPECT_EQ(probe_height(dir / "out.mp4"), 120);
    ASSERT_FALSE(run.progress.empty());
    EXPECT_TRUE(std::is_sorted(run.progress.begin(), run.progress.end()));
    // ffmpeg reports the last packet's time, a frame or two short of the span's end.
    EXPECT_GT(run.progress.back(), 0.5);
    EXPECT_LE(run.progress.back(), 1.0);
}

TEST(TrimmerTest, NamesThatAreNotUtf8ReachFfmpegUnchanged)
{
    TempDir made;
    ASSERT_TRUE(vexo::test::make_clip(made / "in.mp4"));
    // Linux names are bytes; no text can hold these.
    const struct {
        const char* what;
        std::filesystem::path src;
        std::filesystem::path dst;
    } cases[] = {
        {"source", "in \xff.mp4", "out.mp4"},
        {"destination", "in.mp4", "out \xfe.mp4"},
        {"folder", "d\xff/in.mp4", "d\xff/out.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const auto src = dir / c.src;
        const auto dst = dir / c.dst;
        std::filesystem::create_directories(src.parent_path());
        std::filesystem::copy_file(made / "in.mp4", src);
        // Both the copy mode and a precise mode must handle each name.
        for (const int mode : {1, 2}) {
            Trimmer trimmer;
            QSignalSpy finished(&trimmer, &Trimmer::finished);
            trimmer.start(src, dst, 0.5, 1.5, mode, 0, 0, false, 100);
            ASSERT_TRUE(finished.wait(60000));
            EXPECT_EQ(finished.at(0).at(0).toInt(), 0)
                << finished.at(0).at(1).toString().toStdString();
            // The default fixture has video and audio, so two complete tracks.
            EXPECT_EQ(vexo::media::complete_mp4_track_count(dst, true), 2);
            EXPECT_EQ(vexo::test::file_names(dst.parent_path()),
                      (std::vector<std::string>{src.filename().string(), dst.filename().string()}));
            std::filesystem::remove(dst);
        }
    }

    // With nowhere to put a stand-in the job is refused for what it is, and nothing is
    // written.
    TempDir dir;
    const auto src = dir / "in \xff.mp4";
    std::filesystem::copy_file(made / "in.mp4", src);
    // TMPDIR names a folder where nothing can be created. The start is then refused at once, with
    // a message about UTF-8, and nothing but the source is in the folder.
    ScopedEnv tmp("TMPDIR", "/proc");  // a folder where not even root creates anything
    Trimmer trimmer;
    QSignalSpy finished(&trimmer, &Trimmer::finished);
    trimmer.start(src, dir / "out.mp4", 0.5, 1.5, 1, 0, 0, false, 100);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), -1);
    EXPECT_TRUE(finished.at(0).at(1).toString().contains("not valid UTF-8"));
    EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>{"in \xff.mp4"});
}

TEST(TrimmerTest, AFailedOrCancelledJobLeavesTheDestinationAsItWas)
{
    // Each stand-in writes part of a file where it was told to, then ends its own way.
    const std::string write_part = "for last; do :; done\nprintf partial > \"$last\"\n";
    const struct {
        const char* name;
        std::string script;
        bool cancel;
        const char* last_line;
    } cases[] = {
        {"cancelled", write_part + "exec /bin/sleep 30\n", true, nullptr},
        {"ffmpeg failed", write_part + "echo 'out of luck' >&2\nexit 1\n", false, "out of luck"},
        {"exit 0, no MP4", write_part + "exit 0\n", false,
         "ffmpeg wrote an incomplete file (is the disk full?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProgram ffmpeg("ffmpeg", c.script);
        TempDir dir;
        const auto dst = vexo::test::write_file(dir / "out.mp4", "previous");
        Trimmer trimmer;
        QSignalSpy finished(&trimmer, &Trimmer::finished);
        trimmer.start(dir / "in.mp4", dst, 0, 1, 2, 0, 0, false, 100);
        if (c.cancel) {
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return vexo::test::file_names(dir.path()).size() > 1; }));
            trimmer.cancel();
        }
        ASSERT_TRUE(finished.count() == 1 || finished.wait(10000));
        EXPECT_NE(finished.at(0).at(0).toInt(), 0);
        if (c.last_line) {
            EXPECT_TRUE(finished.at(0).at(1).toString().endsWith(c.last_line))
                << finished.at(0).at(1).toString().toStdString();
        }
        // The partial write must not reach the destination, and the listing shows it left no other
        // file.
        EXPECT_TRUE(vexo::test::read_file(dst) == "previous") << "the destination changed";
        EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>{"out.mp4"});
    }
}

TEST(TrimmerTest, AFullDiskFailsTheJobAndLeavesNoPartialFile)
{
    vexo::test::SmallTmpfs disk(1024);
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here (needs root)";
    TempDir dir;
    ASSERT_TRUE(vexo::test::make_clip(dir / "in.mp4"));
    const auto dst = vexo::test::write_file(disk.path() / "out.mp4", "previous");

    for (const int mode : {1, 2}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // A real trim with room to spare first gives the output's size, and the free space below
        // is set as shares of it.
        ASSERT_EQ(run_trim(dir, 0.5, 1.5, mode, 0, 0, false).code, 0);
        const auto size = std::filesystem::file_size(dir / "out.mp4");
        // The disk fills in the media data, in the index, or while the index moves to the
        // front; ffmpeg exits 0 in the latter cases.
        for (const double share : {0.25, 0.6, 0.9, 0.98}) {
            SCOPED_TRACE(std::to_string(share) + " of the output's size free");
            // Whatever the share, the job must fail, the destination must still read "previous",
            // and only the filler file and out.mp4 may be on the disk.
            disk.fill_leaving(static_cast<uint64_t>(share * double(size)));
            Trimmer trimmer;
            QSignalSpy finished(&trimmer, &Trimmer::finished);
            trimmer.start(dir / "in.mp4", dst, 0.5, 1.5, mode, 0, 0, false, 100);
            ASSERT_TRUE(finished.wait(60000));
            EXPECT_NE(finished.at(0).at(0).toInt(), 0);
            EXPECT_TRUE(vexo::test::read_file(dst) == "previous") << "the destination changed";
            EXPECT_EQ(vexo::test::file_names(disk.path()),
                      (std::vector<std::string>{"ballast-N", "out.mp4"}));
        }
    }
}

TEST(TrimmerTest, ASpanPastTheSourcesEndFailsAndSaysSo)
{
    TempDir dir;
    ASSERT_TRUE(vexo::test::make_clip(dir / "in.mp4"));  // 2 s
    const auto dst = vexo::test::write_file(dir / "out.mp4", "previous");
    for (const int mode : {1, 2}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        // The source lasts 2 s, so a span of 5 to 6 holds nothing. Both modes must report -1 with
        // this message and write nothing.
        const TrimRun run = run_trim(dir, 5, 6, mode, 0, 0, false);
        EXPECT_EQ(run.code, -1);
        EXPECT_TRUE(run.message.endsWith(
            "the source holds nothing from t_in to t_out (the span starts at or past its end)"))
            << run.message.toStdString();
        EXPECT_TRUE(vexo::test::read_file(dst) == "previous") << "the destination changed";
        EXPECT_EQ(vexo::test::file_names(dir.path()),
                  (std::vector<std::string>{"in.mp4", "out.mp4"}));
    }
}

TEST(TrimmerTest, ASymbolicLinkAsDestinationIsWrittenThrough)
{
    TempDir dir;
    ASSERT_TRUE(vexo::test::make_clip(dir / "in.mp4"));
    const auto real = vexo::test::write_file(dir / "kept" / "real.mp4", "previous");
    std::filesystem::create_symlink("kept/real.mp4", dir / "link.mp4");
    Trimmer trimmer;
    QSignalSpy finished(&trimmer, &Trimmer::finished);
    trimmer.start(dir / "in.mp4", dir / "link.mp4", 0.5, 1.5, 1, 0, 0, false, 100);
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_EQ(finished.at(0).at(0).toInt(), 0) << finished.at(0).at(1).toString().toStdString();
    // The link stays a link; the new clip replaces the file it points to, and no extra file is
    // left beside that file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.mp4"));
    EXPECT_EQ(vexo::test::probe_stream_types(real), (QStringList{"video", "audio"}));
    EXPECT_EQ(vexo::test::file_names(dir / "kept"), std::vector<std::string>{"real.mp4"});
}

TEST(TrimmerTest, FfmpegErrorsComeBackWithTheirExitCode)
{
    TempDir dir;
    vexo::test::write_file(dir / "in.mp4", "not a video");
    Trimmer trimmer;
    QSignalSpy finished(&trimmer, &Trimmer::finished);
    trimmer.start(dir / "in.mp4", dir / "out.mp4", 0, 1, 1, 0, 0, false, 100);
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_NE(finished.at(0).at(0).toInt(), 0);
    // ffmpeg's error text comes back in the message, which names the input file.
    EXPECT_TRUE(finished.at(0).at(1).toString().contains("in.mp4"));
}
