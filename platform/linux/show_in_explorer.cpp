#include "platform/platform.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vexo::platform {

namespace {

// file:// URI of an absolute path, every byte outside the unreserved set escaped.
std::string file_uri(const std::filesystem::path& path)
{
    std::string uri = "file://";
    for (unsigned char c : path.string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

// Starts `args` from the PATH with standard input from /dev/null; the pid or -1.
pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int wait_exit_code(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file manager answers once it has the request; a bus without one answers at once.
bool ask_file_manager(const std::filesystem::path& path)
{
    const pid_t pid =
        spawn({"dbus-send", "--session", "--print-reply", "--reply-timeout=5000",
               "--dest=org.freedesktop.FileManager1", "--type=method_call",
               "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
               "array:string:" + file_uri(path), "string:"});
    return pid > 0 && wait_exit_code(pid) == 0;
}

// The folder opener may run as long as the file manager it starts: nobody waits for it
// but a detached thread that reaps it, so that it never stays a zombie.
bool open_folder_detached(const std::filesystem::path& folder)
{
    const pid_t opener = spawn({"xdg-open", folder.string()});
    if (opener <= 0)
        return false;
    std::thread([opener] { wait_exit_code(opener); }).detach();
    return true;
}

}  // namespace

bool show_in_explorer(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec)
        absolute = path;
    if (ask_file_manager(absolute))
        return true;
    return open_folder_detached(absolute.parent_path());
}

}  // namespace vexo::platform
