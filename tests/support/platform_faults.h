#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>

// Faults that only some systems can stage, each as a function that stages it and returns the undo;
// an empty undo means this system (or this user) cannot stage it, and the test skips that case.
namespace orvale::test {

// Another process holding the file open without sharing it (the game with its settings open): a
// sharing violation on Windows. Unix files are never locked that way.
std::function<void()> hold_open_unshared(const std::filesystem::path& path);

// The file's read permission taken away. Not on Windows, nor for root, who reads everything.
std::function<void()> forbid_reading(const std::filesystem::path& path);

// Writes of this process past `bytes` fail as on a full disk, with the bytes before written (a
// file size limit, EFBIG instead of SIGXFSZ). Windows has no such limit.
std::function<void()> limit_file_size(uint64_t bytes);

}  // namespace orvale::test
