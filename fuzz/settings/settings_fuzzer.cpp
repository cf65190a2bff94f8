// Any bytes as a settings file: load, read, edit and save must neither crash nor lose bytes, a
// value set under a plain key must read back, and a file that was valid TOML stays valid TOML.
// The judge of validity is toml++ (header-only, built with the fuzzer's sanitizers), a TOML 1.0
// parser written independently of the document's own check. toml++ 3.3 reaches an unreachable
// point on some non-ASCII characters, so documents with a byte above 0x7F are judged by the
// document's own strict check instead: a weaker oracle there, backed by the toml-test suite and the
// tomllib comparisons of the unit tests.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <toml++/toml.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "settings/settings_file.h"
#include "settings/toml_check.h"

namespace {

namespace fs = std::filesystem;

const fs::path& work_folder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "orvale-fuzz-settings-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    if (!made) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(work_folder(), ec);
    });
    return fs::path(made);
  }();
  return folder;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a save of an unedited document must produce: line ends made LF, nothing else touched.
std::string expected_after_save(const std::string& content) {
  std::string out;
  size_t begin = 0;
  while (begin < content.size()) {
    size_t lf = content.find('\n', begin);
    size_t end = lf == std::string::npos ? content.size() : lf;
    size_t stop = end > begin && content[end - 1] == '\r' ? end - 1 : end;
    out.append(content, begin, stop - begin);
    out += '\n';
    begin = end + 1;
  }
  return out;
}

bool plain_key(const std::string& key) {
  static const std::regex shape("[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*");
  return std::regex_match(key, shape);
}

bool valid_toml(const std::string& text) {
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
    return orvale::check_toml(text).valid;
  try {
    (void)toml::parse(text);
    return true;
  } catch (const toml::parse_error&) {
    return false;
  }
}

void check(bool condition) {
  if (!condition) std::abort();
}

// Keys and raw value texts come from the program, never with line breaks in them.
std::string one_line(std::string text) {
  std::erase(text, '\n');
  std::erase(text, '\r');
  return text;
}

// A reload takes one trailing CR off each line, as the first load did.
std::vector<std::string> as_reloaded(std::vector<std::string> lines) {
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string key = one_line(input.ConsumeRandomLengthString(24));
  std::string other_key = one_line(input.ConsumeRandomLengthString(24));
  std::string text = input.ConsumeRandomLengthString(48);
  double number = input.ConsumeFloatingPoint<double>();
  bool flag = input.ConsumeBool();
  std::string content = input.ConsumeRemainingBytesAsString();

  const fs::path file = work_folder() / "orvale.toml";
  write_bytes(file, content);
  orvale::SettingsFile settings(file);
  check(settings.save());
  check(read_bytes(file) == expected_after_save(content));

  for (const std::string& k : {key, other_key, std::string("ui.fullscreen"), std::string("apu.gain")}) {
    (void)settings.find_value(k);
    (void)settings.get_string(k, "default");
    (void)settings.get_bool(k, flag);
    (void)settings.get_number(k, number);
  }
  (void)orvale::normalize_key(content.substr(0, 256));

  const bool valid_before = valid_toml(read_bytes(file));
  const std::string saved_before = read_bytes(file);

  bool placed = settings.set_string(key, text);
  if (placed && plain_key(key)) check(settings.get_string(key, "\x01") == text);
  placed = settings.set_bool(other_key, flag) && placed;
  placed = settings.set_number("apu.gain", number) && placed;
  placed = settings.set_value_text(other_key + ".x", one_line(text)) && placed;
  const bool saved = settings.save();
  // A save fails only when an edit found no valid place, and then the file is left as it was.
  check(saved == placed);
  const std::string saved_after = read_bytes(file);
  if (!saved) check(saved_after == saved_before);
  if (valid_before) check(valid_toml(saved_after));

  if (saved) {
    orvale::SettingsFile reloaded(file);
    check(reloaded.lines() == as_reloaded(settings.lines()));
  }
  return 0;
}
