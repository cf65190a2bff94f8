#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "archive/inflater.h"
#include "archive/zip_reader.h"
#include "devtool/command.h"
#include "core/native_string.h"

namespace orvale::devtool {

namespace {

// Reads the whole input with one read and writes the output with one write; the output buffer is
// not cleared first, since the decoder writes every byte it reports.
int inflate_command(const Args& args) {
  if (args.size() != 3) return usage_error("inflate IN OUT CAPACITY");
  char* end = nullptr;
  const long long capacity = std::strtoll(args[2].c_str(), &end, 10);
  std::FILE* in = std::fopen(args[0].c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
    return 1;
  }
  std::error_code ec;
  const uint64_t input_size = std::filesystem::file_size(args[0], ec);
  if (*end != '\0' || capacity <= 0 || capacity > INT32_MAX || ec || input_size > INT32_MAX) {
    std::fclose(in);
    return usage_error("inflate IN OUT CAPACITY (CAPACITY from 1 to 2147483647)");
  }
  const auto input = std::make_unique_for_overwrite<uint8_t[]>(std::max<uint64_t>(input_size, 1));
  const bool read = std::fread(input.get(), 1, input_size, in) == input_size;
  std::fclose(in);
  if (!read) {
    std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
    return 1;
  }
  const auto output = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
  const int32_t result = Inflater::decode(output.get(), static_cast<int32_t>(capacity), input.get(),
                                          static_cast<int32_t>(input_size));
  std::printf("%d\n", result);
  if (result < 0) return 1;
  std::FILE* out = std::fopen(args[1].c_str(), "wb");
  bool written = out != nullptr && std::fwrite(output.get(), 1, static_cast<size_t>(result), out) == static_cast<size_t>(result);
  if (out != nullptr && std::fclose(out) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "cannot write %s\n", args[1].c_str());
    return 1;
  }
  return 0;
}

int unzip_command(const Args& args) {
  if (args.size() != 2) return usage_error("unzip ARCHIVE DEST");
  WrittenList written;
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
