#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// The game's TOML settings file seen as lines: a few keys are read and rewritten in place, and every
// other byte survives a load and a save (line ends become LF).
//
// A file that exists but could not be read (no permission, a read error part-way, the game holding it
// locked) leaves the document empty and unsaveable: setters still work in memory, but nothing is
// written over the player's file. Keys of an inline table are read and changed in place. When the
// file is valid TOML, an edit that would make it invalid,
// or put the value where a TOML reader does not look for the key, is not made; the save then fails
// until the next load.
class SettingsFile {
 public:
  explicit SettingsFile(std::filesystem::path path);

  void load();
  // On failure `problem` holds one of the sentences above and the file on disk is untouched.
  bool save(std::string& problem) const;
  bool save() const;
  // The same without the disk, for fuzzers: `content` taken as the file's bytes, and the bytes a
  // save would write (nothing where it would refuse).
  void load_text(std::string_view content);
  std::optional<std::string> text_to_save() const;

  std::optional<std::string> find_value(std::string_view key) const;
  std::string get_string(std::string_view key, std::string_view fallback) const;
  bool get_bool(std::string_view key, bool fallback) const;
  double get_number(std::string_view key, double fallback) const;

  // False when the value has no place that keeps the file valid TOML; nothing changes then.
  bool set_value_text(std::string_view key, std::string_view text);
  bool set_string(std::string_view key, std::string_view value);
  bool set_bool(std::string_view key, bool value);
  bool set_number(std::string_view key, double value);

  const std::filesystem::path& path() const { return path_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  // A value a TOML reader finds on one line where the line lookup sees no key line of its own (a
  // key of an inline table): its line and the byte range of its text there.
  struct Spot {
    size_t line = 0, begin = 0, end = 0;
  };
  std::optional<Spot> toml_spot(std::string_view key) const;
  bool is_valid_toml() const;
  void edited();
  void forget();
  void split_lines(std::string_view content);

  std::filesystem::path path_;
  std::vector<std::string> lines_;
  bool readable_ = true;
  bool refused_ = false;
  // Whether `lines_` are valid TOML; unknown until an edit needs it, and kept true by edits that
  // were checked.
  mutable std::optional<bool> valid_toml_;
  mutable std::map<std::string, std::optional<Spot>, std::less<>> spots_;  // until the next change
};

std::string normalize_key(std::string_view text);

}  // namespace orvale
