/*
 * Two archive commands: one decodes a compressed file into a buffer of a stated size, the other
 * extracts an archive into a folder and lists what was written. Each checks its arguments, does
 * its work and then reports. The exit status is 0 on success, 1 on failure and 2 for wrong usage.
 * The registration objects at the end put both into the shared command table before main runs.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "archive/inflater.h"
#include "archive/zip_reader.h"
#include "core/native_string.h"
#include "devtool/command.h"
#include "platform/whole_file.h"

namespace orvale::devtool {

namespace {

// Reads the whole input with one read and writes the output with one write; the output memory
// is not cleared first, since the decoder writes every byte it reports.
int inflate_command(const Args& args) {
  if (args.size() != 3) return usage_error("inflate IN OUT CAPACITY");
  char* end = nullptr;
  const long long capacity = std::strtoll(args[2].c_str(), &end, 10);
  // "12x" leaves end at the x and is refused. An empty word parses as 0 and an overflowing one as
  // the largest long long, so the range test catches both. The upper bound also keeps the later
  // cast to int32_t exact.
  if (*end != '\0' || capacity <= 0 || capacity > INT32_MAX) {
    return usage_error("inflate IN OUT CAPACITY (CAPACITY from 1 to 2147483647)");
  }
  std::filesystem::path in_path;
  std::filesystem::path out_path;
  platform::LargeBuffer input;
  size_t input_size = 0;
  if (!utf8_to_path(args[0], in_path) || !platform::read_whole_file(in_path, INT32_MAX, input, input_size)) {
    std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
    return 1;
  }
  platform::LargeBuffer output;
  if (!output.allocate(static_cast<size_t>(capacity))) {
    std::fprintf(stderr, "no memory for %lld bytes\n", capacity);
    return 1;
  }
  const int32_t result = Inflater::decode(output.data(), static_cast<int32_t>(capacity), input.data(),
                                          static_cast<int32_t>(input_size));
  // The number is printed even when negative, so the caller sees the decoder's own result. Zero
  // counts as success and goes on to the write.
  std::printf("%d\n", result);
  if (result < 0) return 1;
  if (!utf8_to_path(args[1], out_path) ||
      platform::write_whole_file(out_path, output.data(), static_cast<size_t>(result)) != 0) {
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
