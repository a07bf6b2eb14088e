/*
 * Helpers shared by the fuzz targets. A failed property aborts the process, and each input is
 * written as a file in one temporary folder per process. That same folder also serves as the
 * per-user data folder. temp_dir creates the folder on its first call and reuses it afterwards, so
 * isolate_data_folder, write_input and the targets all share one place.
 */
#include "fuzz_support.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace vexo::fuzz {

void check(bool ok, const char* what)
{
    if (ok)
        return;
    std::fprintf(stderr, "fuzz property violated: %s\n", what);
    std::abort();
}

void isolate_data_folder()
{
    qputenv("LOCALAPPDATA", QByteArray::fromStdString(temp_dir().string()));
}

std::filesystem::path temp_dir()
{
    // A function-local static, so it is created on the first call, kept for the whole process, and
    // removed by QTemporaryDir's destructor at exit.
    static QTemporaryDir dir;
    return dir.path().toStdString();
}

std::filesystem::path write_input(const std::string& name, const uint8_t* data, size_t size)
{
    const std::filesystem::path path = temp_dir() / name;
    // Truncation matters because each input reuses the same name; without it, a shorter input
    // would keep the tail of the one before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

std::string part(const uint8_t* data, size_t size, int index)
{
    const std::string all(reinterpret_cast<const char*>(data), size);
    size_t begin = 0;
    // Skips `index` marks, e.g. "a\xFFb" gives "a" for index 0, "b" for 1, and empty for 2.
    for (int i = 0; i < index; ++i) {
        const size_t mark = all.find('\xFF', begin);
        if (mark == std::string::npos)
            return {};
        begin = mark + 1;
    }
    const size_t end = all.find('\xFF', begin);
    return all.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

}  // namespace vexo::fuzz
