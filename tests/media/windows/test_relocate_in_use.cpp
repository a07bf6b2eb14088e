#include "media/mp4_relocate.h"

#include "media/mp4_builder.h"
#include "support/temp_dir.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace vexo::test::mp4;
using vexo::media::relocate_index_to_front;
using vexo::media::Relocation;
using vexo::test::read_file;
using vexo::test::TempDir;

// A player or an upload that has the clip open without letting it be deleted: the clip
// cannot be replaced. It stays as it was, and the outcome says why.
TEST(WindowsMp4Relocate, AClipHeldOpenByAnotherProgramStaysAsItWas)
{
    TempDir dir;
    const std::string f = ftyp();
    const uint64_t at = f.size() + 8;
    const std::string bytes =
        f + box("mdat", std::string(48, 'd')) + moov({trak(stco({at, at + 16, at + 32}))});
    const fs::path clip = vexo::test::write_file(dir / "clip.mp4", bytes);
    {
        HANDLE other = CreateFileW(clip.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(relocate_index_to_front(clip, dir / "clip.tmp"), Relocation::InUse);
        CloseHandle(other);
    }
    EXPECT_TRUE(read_file(clip) == bytes);
    EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>{"clip.mp4"});

    // Once the other program lets go, the same clip is relocated.
    EXPECT_EQ(relocate_index_to_front(clip, dir / "clip.tmp"), Relocation::Relocated);
    EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>{"clip.mp4"});
}
