#include "settings/settings_file.h"

#include <charconv>
#include <cstdint>

#include "core/hex_text.h"
#include "core/native_string.h"
#include "core/text.h"
#include "log/log.h"
#include "platform/file_ops.h"
#include "settings/settings_messages.h"
#include "settings/toml_validation.h"

namespace orvale {

namespace {

// What the document trims off keys, table names and lines (the C blanks less \v and \f).
constexpr std::string_view blanks = " \t\r\n";

bool is_quote(char c) { return c == '"' || c == '\''; }

// The table name when the line is a table header.
std::optional<std::string> table_name(std::string_view line) {
  std::string_view t = trim(line, blanks);
  if (t.size() < 3 || t[0] != '[' || t[1] == '[') return std::nullopt;
  size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return normalize_key(t.substr(1, close - 1));
}

// The first "=" outside quotes; quotes have no escapes in this scan.
size_t find_equals(std::string_view line) {
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (is_quote(c)) {
      quote = c;
    } else if (c == '=') {
      return i;
    }
  }
  return std::string_view::npos;
}

struct KeyLine {
  std::string key;
  size_t value_start = 0;
  size_t value_end = 0;
};

// The value runs from after "=" to a "#" outside quotes, without trailing blanks.
void find_value_extent(std::string_view line, size_t equals, KeyLine& out) {
  size_t start = line.find_first_not_of(" \t", equals + 1);
  if (start == std::string_view::npos) {
    out.value_start = out.value_end = line.size();
    return;
  }
  char quote = 0;
  size_t end = start;
  for (; end < line.size(); ++end) {
    char c = line[end];
    if (quote == '"') {
      if (c == '\\') {
        if (++end == line.size()) break;
      } else if (c == '"') {
        quote = 0;
      }
    } else if (quote == '\'') {
      if (c == '\'') quote = 0;
    } else if (is_quote(c)) {
      quote = c;
    } else if (c == '#') {
      break;
    }
  }
  while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r')) --end;
  out.value_start = start;
  out.value_end = end;
}

std::optional<KeyLine> key_line(std::string_view line) {
  std::string_view t = trim(line, blanks);
  if (t.empty() || t[0] == '#' || t[0] == '[') return std::nullopt;
  size_t equals = find_equals(line);
  if (equals == std::string_view::npos) return std::nullopt;
  KeyLine result;
  result.key = normalize_key(line.substr(0, equals));
  if (result.key.empty()) return std::nullopt;
  find_value_extent(line, equals, result);
  return result;
}

std::string full_key(const std::string& table, const std::string& key) {
  return table.empty() ? key : table + "." + key;
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// A byte-order mark opening the file is kept but is not part of the first line's text.
size_t mark_length(const std::vector<std::string>& lines, size_t i) {
  return i == 0 && !lines.empty() && lines[0].starts_with(byte_order_mark) ? byte_order_mark.size() : 0;
}

std::string_view line_text(const std::vector<std::string>& lines, size_t i) {
  return std::string_view(lines[i]).substr(mark_length(lines, i));
}

std::optional<std::string> header_at(const std::vector<std::string>& lines, size_t i) {
  return table_name(line_text(lines, i));
}

// A table header or an array-of-tables header: either ends the lines of the table above it.
bool bracket_line(const std::vector<std::string>& lines, size_t i) {
  return header_at(lines, i) || trim(line_text(lines, i), blanks).starts_with("[[");
}

// Index of the first key line whose full key equals `key`, with its parsed form (positions are in
// the line's text, after a byte-order mark).
std::optional<size_t> find_key_line(const std::vector<std::string>& lines, std::string_view key, KeyLine& found) {
  std::string table;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = header_at(lines, i)) {
      table = std::move(*name);
      continue;
    }
    auto parsed = key_line(line_text(lines, i));
    if (parsed && full_key(table, parsed->key) == key) {
      found = std::move(*parsed);
      return i;
    }
  }
  return std::nullopt;
}

// The bytes a save writes: every line followed by LF.
std::string joined(const std::vector<std::string>& lines) {
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// The Unicode scalar value of `digits` hex digits at `text`, when they are all there and form one.
std::optional<uint32_t> unicode_escape(std::string_view text, size_t digits) {
  if (text.size() < digits) return std::nullopt;
  uint32_t code = 0;
  for (size_t i = 0; i < digits; ++i) {
    int digit = hex_digit_value(text[i]);
    if (digit < 0) return std::nullopt;
    code = code * 16 + static_cast<uint32_t>(digit);
  }
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return code;
}

std::string decode_basic_string(std::string_view inner) {
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c != '\\' || i + 1 == inner.size()) {
      out += c;
      continue;
    }
    char next = inner[++i];
    if (next == 'u' || next == 'U') {
      size_t digits = next == 'u' ? 4 : 8;
      if (auto code = unicode_escape(inner.substr(i + 1), digits)) {
        append_utf8(out, *code);
        i += digits;
        continue;
      }
    }
    switch (next) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      default: out += next;
    }
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t skip_digits(std::string_view text, size_t i) {
  while (i < text.size() && is_digit(text[i])) ++i;
  return i;
}

// Length of the longest leading decimal number: sign, digits, optional fraction, optional exponent.
// Hexadecimal, "inf" and "nan" are not decimal numbers and give 0.
size_t decimal_number_length(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t integer_end = skip_digits(text, i);
  size_t end = integer_end;
  bool any_digit = integer_end > i;
  if (end < text.size() && text[end] == '.') {
    size_t fraction_end = skip_digits(text, end + 1);
    any_digit = any_digit || fraction_end > end + 1;
    end = fraction_end;
  }
  if (!any_digit) return 0;
  if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
    size_t e = end + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    size_t exponent_end = skip_digits(text, e);
    if (exponent_end > e) end = exponent_end;
  }
  return end;
}

}  // namespace

std::string normalize_key(std::string_view text) {
  std::string result;
  std::string segment;
  auto end_segment = [&] {
    if (!result.empty()) result += '.';
    result += trim(segment, blanks);
    segment.clear();
  };
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        segment += c;
    } else if (is_quote(c)) {
      quote = c;
    } else if (c == '.') {
      end_segment();
    } else {
      segment += c;
    }
  }
  end_segment();
  return result;
}

SettingsFile::SettingsFile(std::filesystem::path path) : path_(std::move(path)) { load(); }

void SettingsFile::forget() {
  lines_.clear();
  readable_ = true;
  refused_ = false;
  valid_toml_.reset();
  spots_.clear();
}

void SettingsFile::load() {
  forget();
  std::string content;
  int error = 0;
  switch (platform::read_whole_file(path_, content, error)) {
    case platform::FileRead::Missing: return;
    case platform::FileRead::Failed:
      // Taking it for a missing file would let the next save replace the player's settings with a
      // line or two.
      readable_ = false;
      log_line("settings file could not be read: " + path_to_utf8(path_) + " (" +
               std::string(platform::error_number_label) + " " + std::to_string(error) + ")");
      return;
    case platform::FileRead::Read: break;
  }
  split_lines(content);
}

void SettingsFile::load_text(std::string_view content) {
  forget();
  split_lines(content);
}

void SettingsFile::split_lines(std::string_view content) {
  size_t begin = 0;
  while (begin < content.size()) {
    size_t lf = content.find('\n', begin);
    size_t end = lf == std::string::npos ? content.size() : lf;
    std::string_view line(content.data() + begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    begin = lf == std::string::npos ? content.size() : lf + 1;
  }
}

bool SettingsFile::save(std::string& problem) const {
  if (!readable_) {
    problem = settings_messages::unreadable;
    log_line("settings not saved: the file could not be read when it was loaded");
    return false;
  }
  if (refused_) {
    problem = settings_messages::no_valid_place;
    log_line("settings not saved: a change had no place that keeps the file valid TOML");
    return false;
  }
  std::string_view failed_step;
  int error = platform::replace_file_contents(path_, joined(lines_), failed_step);
  if (error == 0) {
    // Older launchers wrote through this one fixed name; whatever is left there is stale (a link is
    // removed, never followed).
    std::filesystem::path stale = path_;
    stale += ".tmp";
    platform::delete_file(stale);
    return true;
  }
  problem = settings_messages::write_failed;
  log_line("settings not saved: " + std::string(failed_step) + " failed for " + path_to_utf8(path_) + " (" +
           std::string(platform::error_number_label) + " " + std::to_string(error) + ")");
  return false;
}

bool SettingsFile::save() const {
  std::string ignored;
  return save(ignored);
}

std::optional<std::string> SettingsFile::text_to_save() const {
  if (!readable_ || refused_) return std::nullopt;
  return joined(lines_);
}

std::optional<std::string> SettingsFile::find_value(std::string_view key) const {
  KeyLine found;
  auto index = find_key_line(lines_, key, found);
  if (index)
    return std::string(line_text(lines_, *index).substr(found.value_start, found.value_end - found.value_start));
  if (auto spot = toml_spot(key)) return lines_[spot->line].substr(spot->begin, spot->end - spot->begin);
  return std::nullopt;
}

std::string SettingsFile::get_string(std::string_view key, std::string_view fallback) const {
  auto value = find_value(key);
  if (!value) return std::string(fallback);
  const std::string& v = *value;
  if (v.size() < 2) return v;
  std::string_view inner = std::string_view(v).substr(1, v.size() - 2);
  if (v.front() == '"' && v.back() == '"') return decode_basic_string(inner);
  if (v.front() == '\'' && v.back() == '\'') return std::string(inner);
  return v;
}

bool SettingsFile::get_bool(std::string_view key, bool fallback) const {
  auto value = find_value(key);
  if (value == "true") return true;
  if (value == "false") return false;
  return fallback;
}

double SettingsFile::get_number(std::string_view key, double fallback) const {
  auto value = find_value(key);
  if (!value) return fallback;
  // Our own scan and from_chars: the user's locale must not change what "0.75" means.
  std::string_view text = trim(*value, c_blanks);
  size_t length = decimal_number_length(text);
  if (length == 0) return fallback;
  text = text.substr(0, length);
  if (text[0] == '+') text.remove_prefix(1);
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return fallback;
  return number;
}

namespace {

// One change to the lines: `replace` rewrites line `at`, otherwise `lines` go in before line `at`.
// The key-value line is the last of `lines`.
struct LineEdit {
  size_t at = 0;
  bool replace = false;
  std::vector<std::string> lines;

  size_t key_value_index() const { return replace ? at : at + lines.size() - 1; }
};

void apply(std::vector<std::string>& lines, LineEdit edit) {
  if (edit.replace) {
    lines[edit.at] = std::move(edit.lines.front());
    return;
  }
  // Whatever goes first in the file goes after the byte-order mark, which must stay in front.
  if (edit.at == 0 && mark_length(lines, 0) > 0) {
    lines[0].erase(0, byte_order_mark.size());
    edit.lines.front().insert(0, byte_order_mark);
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(edit.at), std::make_move_iterator(edit.lines.begin()),
               std::make_move_iterator(edit.lines.end()));
}

std::string key_value_line(std::string_view indentation, std::string_view key, std::string_view text) {
  return std::string(indentation) + std::string(key) + " = " + std::string(text);
}

// The key's own line, with only its value text swapped.
std::optional<LineEdit> replace_value(const std::vector<std::string>& lines, std::string_view key,
                                      std::string_view text) {
  KeyLine found;
  auto index = find_key_line(lines, key, found);
  if (!index) return std::nullopt;
  const std::string& line = lines[*index];
  size_t offset = mark_length(lines, *index);
  return LineEdit{*index,
                  true,
                  {line.substr(0, offset + found.value_start) + std::string(text) +
                   line.substr(offset + found.value_end)}};
}

// The header line of the longest table name that encloses `key` (the later one between equals).
std::optional<size_t> enclosing_table(const std::vector<std::string>& lines, std::string_view key,
                                      size_t& name_length) {
  std::optional<size_t> best;
  for (size_t i = 0; i < lines.size(); ++i) {
    auto name = header_at(lines, i);
    if (!name) continue;
    bool encloses = name->size() < key.size() && key.substr(0, name->size()) == *name && key[name->size()] == '.';
    if (encloses && (!best || name->size() >= name_length)) {
      best = i;
      name_length = name->size();
    }
  }
  return best;
}

std::string indentation_of(std::string_view line) {
  return std::string(line.substr(0, std::min(line.size(), line.find_first_not_of(" \t"))));
}

// After the last key line of the table whose header is at `header`, indented like it. Lines under
// an array-of-tables header belong to that array's element, so the walk stops there too.
LineEdit insert_into_table(const std::vector<std::string>& lines, size_t header, std::string_view rest,
                           std::string_view text) {
  size_t insert_at = header + 1;
  std::string indentation;
  for (size_t i = header + 1; i < lines.size() && !bracket_line(lines, i); ++i) {
    if (!key_line(lines[i])) continue;
    insert_at = i + 1;
    indentation = indentation_of(lines[i]);
  }
  return LineEdit{insert_at, false, {key_value_line(indentation, rest, text)}};
}

// Right under the header: for a table whose last key line opens a value that spans lines.
LineEdit insert_under_header(const std::vector<std::string>& lines, size_t header, std::string_view rest,
                             std::string_view text) {
  std::string indentation;
  for (size_t i = header + 1; i < lines.size() && !bracket_line(lines, i); ++i) {
    if (!key_line(lines[i])) continue;
    indentation = indentation_of(lines[i]);
    break;
  }
  return LineEdit{header + 1, false, {key_value_line(indentation, rest, text)}};
}

std::optional<size_t> first_table_header(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (header_at(lines, i)) return i;
  return std::nullopt;
}

// The first header of either kind: a key above it is a top-level key.
size_t end_of_top_level(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (bracket_line(lines, i)) return i;
  return lines.size();
}

// A new table at the end, after a blank line unless the document already ends in one.
LineEdit append_table(const std::vector<std::string>& lines, std::string_view key, size_t dot, std::string_view text) {
  LineEdit edit{lines.size(), false, {}};
  if (!lines.empty() && !trim(lines.back(), blanks).empty()) edit.lines.emplace_back();
  edit.lines.push_back("[" + std::string(key.substr(0, dot)) + "]");
  edit.lines.push_back(key_value_line("", key.substr(dot + 1), text));
  return edit;
}

// Where the line rules put a value: its own line, else the longest enclosing table, else the top
// level (without tables, or for a key without a dot), else a new table at the end.
LineEdit place_value(const std::vector<std::string>& lines, std::string_view key, std::string_view text) {
  if (auto edit = replace_value(lines, key, text)) return std::move(*edit);
  size_t name_length = 0;
  if (auto header = enclosing_table(lines, key, name_length))
    return insert_into_table(lines, *header, key.substr(name_length + 1), text);
  auto first_header = first_table_header(lines);
  // Without tables a dotted key at the top level is found again by the lookup.
  if (!first_header) return LineEdit{end_of_top_level(lines), false, {key_value_line("", key, text)}};
  size_t dot = key.rfind('.');
  if (dot == std::string_view::npos) return LineEdit{*first_header, false, {key_value_line("", key, text)}};
  return append_table(lines, key, dot, text);
}

// Other places for a value when the line rules' one would break a TOML file: the enclosing table
// right under its header, the top level as a dotted key (beside other dotted keys of the same
// table, say), and a new table at the end.
std::vector<LineEdit> other_places(const std::vector<std::string>& lines, std::string_view key, std::string_view text) {
  std::vector<LineEdit> places;
  size_t name_length = 0;
  if (auto header = enclosing_table(lines, key, name_length)) {
    places.push_back(insert_into_table(lines, *header, key.substr(name_length + 1), text));
    places.push_back(insert_under_header(lines, *header, key.substr(name_length + 1), text));
  }
  places.push_back(LineEdit{end_of_top_level(lines), false, {key_value_line("", key, text)}});
  if (size_t dot = key.rfind('.'); dot != std::string_view::npos) places.push_back(append_table(lines, key, dot, text));
  return places;
}

std::vector<std::string> key_path(std::string_view key) {
  std::vector<std::string> path;
  for (size_t begin = 0;;) {
    size_t dot = key.find('.', begin);
    path.emplace_back(key.substr(begin, dot == std::string_view::npos ? std::string_view::npos : dot - begin));
    if (dot == std::string_view::npos) return path;
    begin = dot + 1;
  }
}

// The edit keeps the file valid TOML, a TOML reader finds `key` on the edited line, and so does the
// lookup here: on that line, or (for a value inside an inline table) on no line of its own.
bool keeps_toml(const std::vector<std::string>& lines, const LineEdit& edit, std::string_view key,
                bool inline_value = false) {
  std::vector<std::string> trial = lines;
  apply(trial, edit);
  TomlValidation validation = validate_toml(joined(trial), key_path(key));
  KeyLine found;
  auto line = find_key_line(trial, key, found);
  return validation.valid && validation.value_line == edit.key_value_index() &&
         (inline_value ? !line : line == edit.key_value_index());
}

}  // namespace

bool SettingsFile::is_valid_toml() const {
  if (!valid_toml_) valid_toml_ = validate_toml(joined(lines_)).valid;
  return *valid_toml_;
}

void SettingsFile::edited() { spots_.clear(); }

std::optional<SettingsFile::Spot> SettingsFile::toml_spot(std::string_view key) const {
  if (auto cached = spots_.find(key); cached != spots_.end()) return cached->second;
  std::optional<Spot> spot;
  if (is_valid_toml()) {
    TomlValidation validation = validate_toml(joined(lines_), key_path(key));
    if (validation.value_line && validation.value_columns)
      spot = Spot{*validation.value_line, validation.value_columns->first, validation.value_columns->second};
  }
  spots_.emplace(std::string(key), spot);
  return spot;
}

bool SettingsFile::set_value_text(std::string_view key, std::string_view text) {
  LineEdit edit = place_value(lines_, key, text);
  // A file the game's reader rejects already is edited by the line rules alone.
  if (!is_valid_toml()) {
    apply(lines_, std::move(edit));
    edited();
    valid_toml_.reset();
    return true;
  }
  KeyLine found;
  if (!find_key_line(lines_, key, found)) {
    if (auto spot = toml_spot(key)) {
      const std::string& line = lines_[spot->line];
      LineEdit in_place{spot->line, true, {line.substr(0, spot->begin) + std::string(text) + line.substr(spot->end)}};
      if (keeps_toml(lines_, in_place, key, true)) {
        apply(lines_, std::move(in_place));
        edited();
        return true;
      }
    }
  }
  if (keeps_toml(lines_, edit, key)) {
    apply(lines_, std::move(edit));
    edited();
    return true;
  }
  for (LineEdit& other : other_places(lines_, key, text)) {
    if (!keeps_toml(lines_, other, key)) continue;
    apply(lines_, std::move(other));
    edited();
    return true;
  }
  // Saving the rest without this change would lose it silently, so nothing is saved.
  refused_ = true;
  log_line("settings: no place for " + std::string(key) + " keeps the file valid TOML");
  return false;
}

bool SettingsFile::set_string(std::string_view key, std::string_view value) {
  // Every control character but TAB is escaped: TOML forbids them raw in a basic string, and a raw
  // line break would split the line on save and lose the value.
  std::string text = "\"";
  for (char c : value) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\b') {
      text += "\\b";
    } else if (c == '\f') {
      text += "\\f";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      text += "\\u00";
      append_hex_byte(text, byte, upper_hex_digits);
    } else {
      text += c;
    }
  }
  text += '"';
  return set_value_text(key, text);
}

bool SettingsFile::set_bool(std::string_view key, bool value) { return set_value_text(key, value ? "true" : "false"); }

bool SettingsFile::set_number(std::string_view key, double value) {
  // to_chars rather than printf: fixed, two decimals, "." whatever the C locale says.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return set_value_text(key,
                        error == std::errc() ? std::string_view(buffer, static_cast<size_t>(end - buffer)) : "0.00");
}

}  // namespace orvale
