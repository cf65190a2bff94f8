#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "archive/inflater.h"
#include "archive/zip_reader.h"
#include "devtool/command.h"
#include "core/native_string.h"

namespace orvale::devtool {

namespace {

int inflate_command(const Args& args) {
  if (args.size() != 3) return usage_error("inflate IN OUT CAPACITY");
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
    return 1;
  }
  const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char* end = nullptr;
  const long long capacity = std::strtoll(args[2].c_str(), &end, 10);
  if (*end != '\0' || capacity <= 0 || capacity > INT32_MAX || input.size() > INT32_MAX) {
    return usage_error("inflate IN OUT CAPACITY (CAPACITY from 1 to 2147483647)");
  }
  std::vector<uint8_t> output(static_cast<size_t>(capacity));
  const int32_t result = Inflater::decode(output.data(), static_cast<int32_t>(capacity), input.data(),
                                          static_cast<int32_t>(input.size()));
  std::printf("%d\n", result);
  if (result < 0) return 1;
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(output.data()), result);
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", args[1].c_str());
    return 1;
  }
  return 0;
}

int unzip_command(const Args& args) {
  if (args.size() != 2) return usage_error("unzip ARCHIVE DEST");
  std::vector<std::filesystem::path> written;
  std::string message;
  const bool ok = extract_archive(args[0], args[1], written, message);
  if (!ok) {
    std::printf("%s\n", message.c_str());
    return 1;
  }
  for (const std::filesystem::path& path : written) {
    std::string text = path_to_utf8(path);
    std::replace(text.begin(), text.end(), '\\', '/');  // cleaned names hold no backslash of their own
    std::printf("%s\n", text.c_str());
  }
  std::printf("ok\n");
  return 0;
}

Registration inflate_registration("inflate", inflate_command);
Registration unzip_registration("unzip", unzip_command);

}  // namespace

}  // namespace orvale::devtool
