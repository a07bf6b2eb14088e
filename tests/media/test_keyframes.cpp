#include "media/keyframes.h"

#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "fake_program.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cmath>

namespace fs = std::filesystem;
using namespace vexo::media;
using vexo::test::FakeProgram;
using vexo::test::ScopedEnv;
using vexo::test::TempDir;

namespace {

// The per-user data folder (and so the cache) inside a fresh folder for each test.
class KeyframeTest : public ::testing::Test {
protected:
    TempDir data_;
    ScopedEnv local_app_data_{"LOCALAPPDATA", data_.path().string()};
    TempDir media_;
};

QJsonObject read_json(const fs::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

TEST(SnapToKeyframeTest, Table)
{
    const std::vector<double> k{0, 2, 4};
    const struct {
        double t;
        bool prefer_previous;
        double expected;
    } cases[] = {
        {3, false, 2},  // tie goes to the earlier key frame
        {3.5, false, 4}, {2.9, false, 2}, {3.9, true, 2}, {4, true, 2},
        {4, false, 4},   {0, true, 0},    {2, false, 2},  {-1, false, 0},
        {-1, true, 0},   {9, false, 4},   {9, true, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snap_to_keyframe(k, c.t, c.prefer_previous), c.expected)
            << c.t << (c.prefer_previous ? " prefer previous" : "");
    EXPECT_EQ(snap_to_keyframe({}, 7.25, false), 7.25);
    EXPECT_EQ(snap_to_keyframe({1.5}, 7.25, true), 1.5);
}

TEST_F(KeyframeTest, CacheFileName)
{
    const fs::path upper = kf_cache_file("C:/Clips/Game.MP4");
    const fs::path lower = kf_cache_file("c:/clips/game.mp4");
    EXPECT_EQ(upper.parent_path(), data_.path() / "vexo_clips" / "kf_cache");
    EXPECT_TRUE(fs::is_directory(upper.parent_path()));
    const std::string a = upper.filename().string();
    const std::string b = lower.filename().string();
    ASSERT_EQ(a.size(), std::string("Game_").size() + 16 + std::string(".kf.json").size());
    EXPECT_EQ(a.substr(0, 5), "Game_");
    EXPECT_EQ(b.substr(0, 5), "game_");
    EXPECT_EQ(a.substr(5), b.substr(5));  // the hash ignores letter case
    EXPECT_NE(kf_cache_file(media_ / "one" / "game.mp4").filename(),
              kf_cache_file(media_ / "two" / "game.mp4").filename());
    // A relative path hashes as its absolute form.
    EXPECT_EQ(kf_cache_file("game.mp4"), kf_cache_file(fs::current_path() / "game.mp4"));
}

TEST_F(KeyframeTest, CacheRoundTripAndValidity)
{
    const fs::path video = vexo::test::write_file(media_ / "clip.mp4", "x");
    std::vector<double> out{42};
    EXPECT_FALSE(read_kf_cache(video, out));  // no cache yet
    EXPECT_EQ(out, std::vector<double>{42});

    write_kf_cache(video, {0, 2.5, 1});  // kept in the order given
    EXPECT_TRUE(read_kf_cache(video, out));
    EXPECT_EQ(out, (std::vector<double>{0, 2.5, 1}));
    const QJsonObject root = read_json(kf_cache_file(video));
    EXPECT_EQ(root.keys(), (QStringList{"keyframes", "source_mtime"}));
    EXPECT_TRUE(root.value("source_mtime").isDouble());
    EXPECT_EQ(fs::directory_iterator(kf_cache_dir())->path(), kf_cache_file(video));  // no temp

    // Within half a second of the cached time the cache still holds; beyond it, not.
    const auto mtime = fs::last_write_time(video);
    fs::last_write_time(video, mtime + std::chrono::milliseconds(400));
    EXPECT_TRUE(read_kf_cache(video, out));
    fs::last_write_time(video, mtime + std::chrono::milliseconds(600));
    out = {42};
    EXPECT_FALSE(read_kf_cache(video, out));
    EXPECT_EQ(out, std::vector<double>{42});
}

TEST_F(KeyframeTest, UnusableCacheFilesAreIgnored)
{
    const fs::path video = vexo::test::write_file(media_ / "clip.mp4", "x");
    std::vector<double> out{42};
    for (const char* content : {"", "[1,2]", "{not json", "{\"keyframes\":[1]}"}) {
        vexo::test::write_file(kf_cache_file(video), content);
        EXPECT_FALSE(read_kf_cache(video, out)) << content;
        EXPECT_EQ(out, std::vector<double>{42}) << content;
    }
    // Elements that are not numbers read as 0.
    write_kf_cache(video, {});
    QJsonObject root = read_json(kf_cache_file(video));
    root.insert("keyframes", QJsonArray{1.5, "x", QJsonValue()});
    vexo::test::write_file(kf_cache_file(video), QJsonDocument(root).toJson().toStdString());
    EXPECT_TRUE(read_kf_cache(video, out));
    EXPECT_EQ(out, (std::vector<double>{1.5, 0, 0}));
}

TEST_F(KeyframeTest, ProbesRealClipThenUsesTheCache)
{
    vexo::test::ClipSpec spec;
    spec.keyframe_interval = 10;  // 25 fps: a key frame every 0.4 s
    spec.audio = false;
    const fs::path video = media_ / "gop10.mp4";
    ASSERT_TRUE(vexo::test::make_clip(video, spec));

    const std::vector<double> keyframes = probe_keyframes(video);
    ASSERT_EQ(keyframes.size(), 5u);
    for (size_t i = 0; i < keyframes.size(); ++i)
        EXPECT_NEAR(keyframes[i], 0.4 * double(i), 0.001) << i;
    std::vector<double> cached;
    ASSERT_TRUE(read_kf_cache(video, cached));
    EXPECT_EQ(cached, keyframes);

    // A doctored cache is what the next probe returns: ffprobe is not run again.
    write_kf_cache(video, {7, 8});
    EXPECT_EQ(probe_keyframes(video), (std::vector<double>{7, 8}));
    EXPECT_EQ(probe_keyframes_async(video).get(), (std::vector<double>{7, 8}));

    // Touching the video makes the cache stale: a fresh probe rewrites it.
    fs::last_write_time(video, fs::last_write_time(video) + std::chrono::seconds(5));
    EXPECT_EQ(probe_keyframes_async(video).get(), keyframes);
    ASSERT_TRUE(read_kf_cache(video, cached));
    EXPECT_EQ(cached, keyframes);

    // Linux names are bytes: one that no text can hold still reaches ffprobe.
    const fs::path odd = media_ / "gop10 \xff.mp4";
    fs::copy_file(video, odd);
    EXPECT_EQ(probe_keyframes(odd), keyframes);
}

TEST_F(KeyframeTest, ProbeOutputParsing)
{
    // Out of order, a trailing comma, text and blank lines; duplicates stay.
    FakeProgram ffprobe("ffprobe",
                        "printf '2.002000,\\n0.000000\\nN/A\\n\\n  \\n 1.5 ,side\\n1.5\\n'\n");
    const fs::path video = vexo::test::write_file(media_ / "clip.mp4", "x");
    EXPECT_EQ(probe_keyframes(video), (std::vector<double>{0, 1.5, 1.5, 2.002}));
}

TEST_F(KeyframeTest, ProbeFailuresGiveAnEmptyListAndNoCache)
{
    const fs::path video = vexo::test::write_file(media_ / "clip.mp4", "not a video");
    {
        FakeProgram failing("ffprobe", "echo 1.0\nexit 1\n");
        EXPECT_TRUE(probe_keyframes(video).empty());
    }
    {
        ScopedEnv no_path("PATH", media_.path().string());
        EXPECT_TRUE(probe_keyframes(video).empty());
    }
    EXPECT_TRUE(probe_keyframes(video).empty());  // the real ffprobe rejects the file
    EXPECT_FALSE(fs::exists(kf_cache_file(video)));
}
