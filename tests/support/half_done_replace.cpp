/*
 * While the object lives, every contents replace writes the data to the temporary file, deletes
 * the target and reports only_copy_in_temp, leaving the change failed with its data stranded;
 * destruction clears the override.
 */
#include "support/half_done_replace.h"

#include "paths/atomic_file.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <string>

namespace vexo::test {

HalfDoneReplace::HalfDoneReplace()
{
    paths::set_replace_contents([](const std::filesystem::path& target,
                                   const std::filesystem::path& temp, std::string_view data,
                                   std::error_code& ec, platform::FileAccess,
                                   const platform::BusyWait&) {
        write_file(temp, std::string(data));
        std::filesystem::remove(target, ec);
        ec = platform::FileError::only_copy_in_temp;
        return false;
    });
}

HalfDoneReplace::~HalfDoneReplace()
{
    paths::set_replace_contents(nullptr);
}

}  // namespace vexo::test
