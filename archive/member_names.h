#pragma once
#include <filesystem>
#include <string_view>
#include <unordered_set>

namespace orvale {

// What a member's name in an archive stands for once its rules are applied.
enum class NameVerdict { file, directory, unsafe };

// The name rules in their order; `relative` receives the cleaned path of a file member. Whoever
// else names an archive's members (a release's file list) is held to the same rules.
NameVerdict clean_name(std::string_view name, std::filesystem::path& relative);

// Every file name written so far and every folder above one: no name may be both, which no file
// system can hold. Names are compared as the platform's file systems compare them.
class NamesSeen {
 public:
  // False when `relative` names a folder of an earlier file, or a folder of it is an earlier file.
  bool add(const std::filesystem::path& relative);
  // Whether `relative` is a file added before, under the platform's rule for letter case.
  bool holds_file(const std::filesystem::path& relative) const;

 private:
  using Name = std::filesystem::path::string_type;
  static Name key(const std::filesystem::path& relative);
  std::unordered_set<Name> files_;
  std::unordered_set<Name> folders_;
};

}  // namespace orvale
