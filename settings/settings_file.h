#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvale {

// The game's TOML settings file seen as lines: a few keys are read and rewritten in place, and every
// other byte survives a load and a save (line ends become LF).
class SettingsFile {
 public:
  explicit SettingsFile(std::filesystem::path path);

  void load();
  bool save() const;

  std::optional<std::string> find_value(std::string_view key) const;
  std::string get_string(std::string_view key, std::string_view fallback) const;
  bool get_bool(std::string_view key, bool fallback) const;
  double get_number(std::string_view key, double fallback) const;

  void set_value_text(std::string_view key, std::string_view text);
  void set_string(std::string_view key, std::string_view value);
  void set_bool(std::string_view key, bool value);
  void set_number(std::string_view key, double value);

  const std::filesystem::path& path() const { return path_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::filesystem::path path_;
  std::vector<std::string> lines_;
};

std::string normalize_key(std::string_view text);

}  // namespace orvale
