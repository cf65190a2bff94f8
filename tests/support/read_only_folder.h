#pragma once
#include <filesystem>
#include <string>

namespace orvale::test {

// Makes an existing folder read-only for this process until destroyed, also when the tests run as
// root (as CI does), whom file modes do not stop: then the folder is bind-mounted read-only onto
// itself in a mount namespace private to the calling thread, which ends with the process, so an
// interrupted test leaves nothing behind. `usable()` is false, with the reason in `why_not()`, when
// neither way is open here.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool usable() const { return why_not_.empty(); }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace orvale::test
