// A second process for the kept-copy tests: reads the JSON file `file` (which puts a kept
// copy back), then writes {"n": n} to it. Exits 0 when the write succeeded.
#include "paths/json_file.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::filesystem::path file = argv[1];
    vexo::queue::read_json_file(file);
    const QJsonDocument doc(QJsonObject{{"n", std::atoi(argv[2])}});
    return vexo::queue::write_json_file_atomic(file, doc) ? 0 : 1;
}
