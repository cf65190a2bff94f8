// A journal file as the start-up recovery reads it. Whatever it holds, every name it yields stays
// inside the launcher folder, and a plan it accepts reads back the same when written again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/install_journal.h"

namespace {

bool inside(const std::filesystem::path& name) {
  if (name.empty() || name.is_absolute() || name.has_root_name() || name.has_root_directory()) return false;
  for (const auto& part : name)
    if (part == ".." || part == ".") return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const orvale::ReadJournal journal = orvale::parse_journal(input);
  if (!journal.plan_complete && (journal.committed || !journal.entries.empty())) std::abort();
  for (const orvale::JournalEntry& entry : journal.entries) {
    if (!inside(entry.target)) std::abort();
    if (entry.kind == orvale::JournalEntry::Kind::Replaced && !inside(entry.backup)) std::abort();
  }
  if (journal.plan_complete) {
    const std::string again = orvale::encode_journal_plan(journal.entries);
    if (input.substr(0, again.size()) != again) std::abort();
  }
  return 0;
}
