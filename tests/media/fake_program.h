// A stand-in for ffmpeg or ffprobe: a shell script alone on PATH for one scope.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

namespace vexo::test {

class FakeProgram {
public:
    FakeProgram(const std::string& name, const std::string& script_body)
        : script_(write_file(dir_ / name, "#!/bin/sh\n" + script_body)),
          path_("PATH", dir_.path().string())
    {
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    }

private:
    TempDir dir_;
    std::filesystem::path script_;
    ScopedEnv path_;
};

}  // namespace vexo::test
