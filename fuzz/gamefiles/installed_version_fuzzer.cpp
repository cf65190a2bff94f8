// Any bytes as the installed game version file: the version read is its first line without trailing white
// space, whatever else the file holds (no line end, NUL bytes, a line of megabytes).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/launcher_paths.h"
#include "fuzz/fuzz_support.h"
#include "gamefiles/installed_version.h"

namespace {

namespace fs = std::filesystem;

const fs::path& launcher_folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("orvale-fuzz-version-" + std::to_string(::getpid()));
    fs::create_directories(orvale::updates_folder_path(f));
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(launcher_folder(), ec);
    });
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(orvale::game_version_path(launcher_folder()), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string_view want = bytes.substr(0, bytes.find('\n'));
  while (!want.empty() && std::string_view(" \t\r\n\v\f").find(want.back()) != std::string_view::npos)
    want.remove_suffix(1);
  FUZZ_CHECK(orvale::read_installed_game_version(launcher_folder()) == want);
  return 0;
}
