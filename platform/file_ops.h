#pragma once
#include <filesystem>
#include <string_view>

namespace orvale::platform {

// Each returns 0 on success, else the operating system's error number (errno / GetLastError).

// How log lines name the error numbers below.
#ifdef _WIN32
inline constexpr std::string_view error_number_label = "Win32 error";
#else
inline constexpr std::string_view error_number_label = "errno";
#endif

// Renames within the volume and fails when `to` exists (moving a live file aside). A folder is
// never moved (EISDIR / ERROR_DIRECTORY).
int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces whatever is at `to`; copies then deletes across volumes.
int move_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes one file (never a folder).
int delete_file(const std::filesystem::path& path);

enum class Existence { Absent, Present, Unknown };

// Absent only for the answers that really mean "not there"; any other failed query is Unknown.
Existence query_existence(const std::filesystem::path& path);

#ifdef ORVALE_FAULT_INJECTION
// Test builds: the n-th call (1-based, counted from now) of move_no_replace / move_replace fails
// with EIO. 0 switches it off.
void inject_move_failure(int move_no_replace_call, int move_replace_call);
#endif

}  // namespace orvale::platform
