#pragma once
#include <filesystem>
#include <string>

namespace orvale::platform {

struct FolderChoice {
  enum class Outcome { Chosen, Cancelled, Unavailable };
  Outcome outcome = Outcome::Cancelled;
  std::filesystem::path folder;  // when Chosen
  std::string detail;            // when Unavailable: the system's reason, for the log
};

// The system's modal folder chooser over `parent`. Cancelled also when the choice has no
// file-system path; Unavailable when no chooser could be shown at all.
FolderChoice pick_folder(void* parent, const std::string& title);

}  // namespace orvale::platform
