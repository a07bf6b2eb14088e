// Stand-ins for ffmpeg or ffprobe: a shell script alone on PATH for one scope, or one in
// front of the real program that holds its runs until told.
#pragma once

#include "support/temp_dir.h"

#include <QStandardPaths>
#include <QString>

#include <cstdlib>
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

// Put in front of the real program on PATH for one scope: a run whose arguments match
// `held` (a shell pattern) waits until release() and then is the real program; other
// runs are the real program at once. A held run leaves "<its process id>.held" in the
// stand-in's folder once it waits.
class HeldProgram {
public:
    explicit HeldProgram(const std::string& name, const std::string& held = "*")
        : real_(QStandardPaths::findExecutable(QString::fromStdString(name)).toStdString()),
          script_(write_file(dir_ / name, "#!/bin/sh\ncase \"$*\" in " + held + ")\n  : > '" +
                                              dir_.path().string() + "/'$$.held\n  while [ ! -e '" +
                                              release_file().string() +
                                              "' ]; do /bin/sleep 0.05; done;;\nesac\nexec '" +
                                              real_ + "' \"$@\"\n")),
          path_("PATH", dir_.path().string() + ":" + inherited_path())
    {
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
    }

    // Lets the runs held now, and any later one, go on.
    void release() const { write_file(release_file(), ""); }

    // The process id of a held run, waiting up to a minute for one; 0 when none came.
    int wait_for_held_run() const
    {
        const std::filesystem::path held = wait_for_file(dir_.path(), ".held");
        return held.empty() ? 0 : std::stoi(held.stem().string());
    }

private:
    static std::string inherited_path()
    {
        const char* path = std::getenv("PATH");
        return path ? path : "";
    }
    std::filesystem::path release_file() const { return dir_ / "release"; }

    TempDir dir_;
    std::string real_;
    std::filesystem::path script_;
    ScopedEnv path_;
};

}  // namespace vexo::test
