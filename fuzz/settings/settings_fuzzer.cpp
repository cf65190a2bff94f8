// Any bytes as a settings file, and a few edits: load, read, edit and save must neither crash nor
// lose bytes, a value set under a plain key must read back, and a file that was valid TOML stays
// valid TOML where a TOML reader finds every value the edits set, as the launcher reads it.
//
// The judge of validity and of the values is toml++ (header-only, built with the fuzzer's
// sanitizers), a TOML 1.0 parser written independently of the document's own check. toml++ 3.3
// reaches an unreachable point on some non-ASCII characters, so documents with a byte above 0x7F
// are judged by the document's own strict check instead: a weaker oracle there, backed by the
// toml-test suite and the tomllib comparisons of the unit tests.
//
// The document is loaded from and saved to memory (`load_text`, `text_to_save`); every
// ORVALE_FUZZ_DISK_EVERY-th input (256 unless set; 1 when the corpus is replayed) also goes
// through the file on disk, which must hold the same bytes.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/launcher_paths.h"
#include "fuzz/fuzz_support.h"
#include "settings/settings_file.h"
#include "settings/toml_validation.h"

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

// Segments of letters, digits, '_' and '-' joined by dots: the keys a TOML reader spells the same.
bool plain_key(const std::string& key) {
  if (key.empty() || key.front() == '.' || key.back() == '.' || key.find("..") != std::string::npos) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

bool ascii(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

std::optional<toml::table> toml_reading(const std::string& text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

bool valid_toml(const std::string& text) {
  if (!ascii(text)) return orvale::validate_toml(text).valid;
  return toml_reading(text).has_value();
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

struct Edit {
  enum Kind { string, boolean, number, text } kind;
  std::string key;
  std::string value;  // string and text
  bool flag = false;
  double amount = 0;
};

bool apply(orvale::SettingsFile& settings, const Edit& e) {
  switch (e.kind) {
    case Edit::string: return settings.set_string(e.key, e.value);
    case Edit::boolean: return settings.set_bool(e.key, e.flag);
    case Edit::number: return settings.set_number(e.key, e.amount);
    case Edit::text: return settings.set_value_text(e.key, e.value);
  }
  return false;
}

std::vector<Edit> edits_from(FuzzedDataProvider& input) {
  static const char* const launcher_keys[] = {"title.game_root", "ui.fullscreen", "gpu.vsync", "apu.gain"};
  std::vector<Edit> edits(input.ConsumeIntegralInRange<size_t>(1, 3));
  for (Edit& e : edits) {
    e.kind = static_cast<Edit::Kind>(input.ConsumeIntegralInRange<int>(0, 3));
    e.key = input.ConsumeBool() ? launcher_keys[input.ConsumeIntegralInRange<size_t>(0, 3)]
                                : one_line(input.ConsumeRandomLengthString(24));
    e.value = input.ConsumeRandomLengthString(32);
    if (e.kind == Edit::text) e.value = one_line(e.value);
    e.flag = input.ConsumeBool();
    e.amount = input.ConsumeFloatingPoint<double>();
    // toml++ refuses numeric literals longer than its look-back buffer (about 125 characters),
    // which "%.2f" makes of a double of 1e100 or more: valid TOML its judge cannot read.
    if (std::isfinite(e.amount) && std::fabs(e.amount) >= 1e100) e.amount = std::fmod(e.amount, 1e100);
  }
  return edits;
}

// Whether the value an edit set is still the key's value once every edit is made: no later edit of
// the same key, of a table above it or of a key below it.
bool still_set(const std::vector<Edit>& edits, size_t i) {
  const std::string& key = edits[i].key;
  for (size_t j = 0; j < edits.size(); ++j) {
    if (j == i) continue;
    const std::string& other = edits[j].key;
    if ((j > i && other == key) || other.starts_with(key + ".") || key.starts_with(other + ".")) return false;
  }
  return true;
}

// The launcher's reading of every value the edits set, against toml++'s reading of the saved file.
void check_values_against_toml(const orvale::SettingsFile& saved, const toml::table& table,
                               const std::vector<Edit>& edits) {
  for (size_t i = 0; i < edits.size(); ++i) {
    const Edit& e = edits[i];
    if (!plain_key(e.key) || !still_set(edits, i)) continue;
    const toml::node_view<const toml::node> node = table.at_path(e.key);
    switch (e.kind) {
      case Edit::string: FUZZ_CHECK(node.value<std::string>() == saved.get_string(e.key, "\x01")); break;
      case Edit::boolean: FUZZ_CHECK(node.value<bool>() == saved.get_bool(e.key, !e.flag)); break;
      case Edit::number: {
        const std::optional<double> theirs = node.value<double>();
        const double ours = saved.get_number(e.key, NAN);
        FUZZ_CHECK(theirs && (*theirs == ours || (std::isnan(*theirs) && std::isnan(ours))));
        break;
      }
      case Edit::text: FUZZ_CHECK(static_cast<bool>(node)); break;
    }
  }
}

struct Run {
  bool saved = false;
  std::string before;  // the unedited document as a save writes it
  std::string after;   // the file once the edits were saved (`before` when the save refused)
};

// The edits through the document with the file on disk, as the launcher makes them.
Run on_disk(const std::string& content, const std::vector<Edit>& edits) {
  const fs::path file = work_folder() / orvale::settings_file_name;
  write_bytes(file, content);
  orvale::SettingsFile settings(file);
  Run run;
  FUZZ_CHECK(settings.save());
  run.before = read_bytes(file);
  for (const Edit& e : edits) apply(settings, e);
  run.saved = settings.save();
  run.after = read_bytes(file);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned runs = 0;
  FuzzedDataProvider input(data, size);
  const std::vector<Edit> edits = edits_from(input);
  const double number = input.ConsumeFloatingPoint<double>();
  const bool flag = input.ConsumeBool();
  const std::string content = input.ConsumeRemainingBytesAsString();

  static const fs::path absent = work_folder() / "absent.toml";
  orvale::SettingsFile settings(absent);
  settings.load_text(content);
  const std::optional<std::string> unedited = settings.text_to_save();
  FUZZ_CHECK(unedited && *unedited == expected_after_save(content));

  for (const std::string& k : {edits[0].key, std::string("ui.fullscreen"), std::string("apu.gain")}) {
    (void)settings.find_value(k);
    (void)settings.get_string(k, "default");
    (void)settings.get_bool(k, flag);
    (void)settings.get_number(k, number);
  }
  (void)orvale::normalize_key(content.substr(0, 256));

  const bool valid_before = valid_toml(*unedited);
  bool placed = true;
  for (const Edit& e : edits) {
    const bool here = apply(settings, e);
    if (here && e.kind == Edit::string && plain_key(e.key)) FUZZ_CHECK(settings.get_string(e.key, "\x01") == e.value);
    placed = here && placed;
  }
  // A save fails only when an edit found no valid place, and then the file is left as it was.
  const std::optional<std::string> saved = settings.text_to_save();
  FUZZ_CHECK(saved.has_value() == placed);
  const std::string after = saved ? *saved : *unedited;
  if (valid_before) FUZZ_CHECK(valid_toml(after));

  if (saved) {
    orvale::SettingsFile reloaded(absent);
    reloaded.load_text(after);
    FUZZ_CHECK(reloaded.lines() == as_reloaded(settings.lines()));
    if (valid_before && ascii(after)) {
      const std::optional<toml::table> table = toml_reading(after);
      FUZZ_CHECK(table.has_value());
      check_values_against_toml(reloaded, *table, edits);
    }
  }

  if (runs++ % orvale::fuzz::disk_every() == 0) {
    const Run disk = on_disk(content, edits);
    FUZZ_CHECK(disk.before == *unedited && disk.saved == saved.has_value() && disk.after == after);
  }
  return 0;
}
