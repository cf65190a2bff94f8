/*
 * Runs the launcher's version, manifest and changelog readers from the command line, on arguments
 * or local files. Static Registration objects pair each command name with its handler. A handler
 * checks its argument count first, then prints its result to stdout and returns 0 on success.
 */
#include <cstdio>

#include "devtool/command.h"
#include "net/fetch_messages.h"
#include "update/changelog.h"
#include "update/manifest.h"
#include "update/version.h"

namespace orvale::devtool {

namespace {

// Written by length, so a zero byte inside the text does not cut the line short.
void print_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

int version_newer_command(const Args& args) {
  if (args.size() != 2) return usage_error("version-newer A B");
  // The answer is in the printed word alone: "no" returns 0 as well.
  print_line(is_newer_version(args[0], args[1]) ? "yes" : "no");
  return 0;
}

// The body as the update check would read it, without the network.
int manifest_command(const Args& args) {
  if (args.size() != 1) return usage_error("manifest FILE");
  std::string body;
  if (!read_whole_file(args[0], body)) return 1;
  UpdateManifest manifest;
  std::string problem;
  if (!read_manifest(body, manifest, problem)) {
    std::fprintf(stderr, "bad manifest: %s\n", problem.c_str());
    // Stdout gets a line on failure too; the exact problem goes to stderr only.
    print_line(std::string("error: ") + fetch_messages::unexpected);
    return 1;
  }
  print_line(manifest_summary(manifest));
  return 0;
}

// One "title|date|note|note..." line per entry; a damaged document keeps what came before.
int changelog_command(const Args& args) {
  if (args.size() != 1) return usage_error("changelog FILE");
  std::string body;
  if (!read_whole_file(args[0], body)) return 1;
  bool unreadable = false;
  // read_changelog runs once, before the first pass, so unreadable is already final while the
  // entries print.
  for (const ChangelogEntry& entry : read_changelog(body, unreadable)) {
    std::string line = entry.title + "|" + entry.date;
    for (const std::string& note : entry.notes) line += "|" + note;
    print_line(line);
  }
  if (unreadable) std::fprintf(stderr, "changelog could not be read\n");
  return unreadable ? 1 : 0;
}

static Registration version_newer_registration("version-newer", version_newer_command);
static Registration manifest_registration("manifest", manifest_command);
static Registration changelog_registration("changelog", changelog_command);

}  // namespace

}  // namespace orvale::devtool
