#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace orvale {

// Moves the staged files over the live ones with .old backups; on any failure everything is put
// back as it was. The settings file at the top is never installed.
bool install_files(const std::filesystem::path& target_folder,
                   const std::filesystem::path& staging_folder,
                   const std::vector<std::filesystem::path>& written, std::string& message);

// Held by the leftover clean-up for its pass. Not granted while an install runs in this process,
// whose undo still needs the backups it has just made; while granted, an install waits to begin.
class BackupCleanupPermit {
 public:
  BackupCleanupPermit();
  ~BackupCleanupPermit();
  BackupCleanupPermit(const BackupCleanupPermit&) = delete;
  BackupCleanupPermit& operator=(const BackupCleanupPermit&) = delete;
  bool granted() const { return granted_; }

 private:
  bool granted_ = false;
};

}  // namespace orvale
