// Shared pieces of the fuzz targets: a property check that stops the run, and a
// private folder for targets whose reader takes a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vexo::fuzz {

// Aborts with `what` on standard error when `ok` is false, so that libFuzzer (and the
// corpus replay) report the input as a failure.
void check(bool ok, const char* what);

// Points the per-user data folder (LOCALAPPDATA) into temp_dir(), so that no target
// touches the user's own files. Call it first, from LLVMFuzzerInitialize.
void isolate_data_folder();

// A folder of this process, removed at exit.
std::filesystem::path temp_dir();

// Writes the input to `name` in temp_dir() and returns the path.
std::filesystem::path write_input(const std::string& name, const uint8_t* data, size_t size);

// Splits an input into parts at the byte 0xFF (never part of UTF-8 text); missing
// parts are empty.
std::string part(const uint8_t* data, size_t size, int index);

}  // namespace vexo::fuzz
