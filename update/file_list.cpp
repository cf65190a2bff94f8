/*
 * Turns a release's JSON file list into a FileList and writes one back as text. While the document
 * is parsed, EntryReader checks and takes each element of "files" as it completes. read_list then
 * checks the top-level members, and the entries against the archive's size and each other. The
 * helpers throw BadList, which read_file_list turns into false and a problem text, so the caller's
 * list is assigned only after every check has passed.
 */
#include "update/file_list.h"

#include <limits>

#include "archive/member_names.h"
#include "archive/zip_records.h"
#include "update/json_document.h"

namespace orvale {

namespace {

using nlohmann::json;

constexpr uint64_t file_list_format = 1;

// A list's fault, in the reader's own words; the whole list is then refused.
struct BadList {
  std::string problem;
};

const json& member(const json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) throw BadList{where + "has no \"" + key + "\""};
  return *it;
}

// The parser marks only whole, non-negative numbers as unsigned, so -1 and 1.0 are both refused. A
// caller that narrows the result passes the target type's largest value as `most`, which keeps its
// cast from losing bits.
uint64_t number_member(const json& object, const char* key, const std::string& where,
                       uint64_t most = std::numeric_limits<uint64_t>::max()) {
  const json& value = member(object, key, where);
  if (!value.is_number_unsigned() || value.get<uint64_t>() > most)
    throw BadList{where + "\"" + key + "\" must be a whole number from 0 to " + std::to_string(most)};
  return value.get<uint64_t>();
}

std::string string_member(const json& object, const char* key, const std::string& where) {
  const json& value = member(object, key, where);
  if (!value.is_string()) throw BadList{where + "\"" + key + "\" must be a string, but is " + value.type_name()};
  return value.get<std::string>();
}

// Upper-case digits are refused, so that a digest has one spelling and can be compared as text.
bool is_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The path exactly as an archive names a file it would install: '/' between non-empty components,
// none of them "." (which the reader would drop, so two texts could name one file), and nothing
// the archive reader refuses.
bool is_member_path(const std::string& path) {
  if (path.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    // At the last component `end` is npos, and substr cuts the oversized length to what is left.
    // "/a", "a//b" and "a/" each give an empty component and are refused, as is an empty path.
    const std::string_view component = std::string_view(path).substr(start, end - start);
    if (component.empty() || component == ".") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::filesystem::path relative;
  return clean_name(path, relative) == NameVerdict::file;
}

// Messages name the file by its zero-based index until its path has passed the check, and by the
// path from then on.
FileListEntry read_entry(const json& object, size_t index) {
  std::string where = "file " + std::to_string(index) + " ";
  if (!object.is_object()) throw BadList{where + "must be an object, but is " + object.type_name()};
  FileListEntry entry;
  entry.path = string_member(object, "path", where);
  if (!is_member_path(entry.path)) throw BadList{where + "has an unsafe path"};
  where = "\"" + entry.path + "\" ";
  entry.size = number_member(object, "size", where);
  entry.sha256 = string_member(object, "sha256", where);
  if (!is_sha256_text(entry.sha256)) throw BadList{where + "has no SHA-256 of 64 lower-case hex digits"};
  entry.crc32 = static_cast<uint32_t>(number_member(object, "crc32", where, 0xffffffffu));
  entry.mode = static_cast<uint32_t>(number_member(object, "mode", where, 0xffffu));
  entry.header_offset = number_member(object, "header_offset", where);
  entry.compressed_size = number_member(object, "compressed_size", where);
  entry.method = static_cast<uint16_t>(number_member(object, "method", where, 0xffffu));
  if (entry.method != zip::method_stored && entry.method != zip::method_deflated)
    throw BadList{where + "has method " + std::to_string(entry.method) + ", neither stored (0) nor deflated (8)"};
  // Stored data is the file's own bytes, so two different sizes would contradict each other.
  if (entry.method == zip::method_stored && entry.compressed_size != entry.size)
    throw BadList{where + "is stored, but its compressed size is not its size"};
  // Optional: without it the entry keeps its default, but a value of another type still refuses
  // the list.
  if (auto it = object.find("game_writes"); it != object.end()) {
    if (!it->is_boolean()) throw BadList{where + "\"game_writes\" must be true or false"};
    entry.game_writes = it->get<bool>();
  }
  return entry;
}

// The local header holds the name again; all of it and the data must lie inside the archive.
void check_inside_archive(const FileListEntry& entry, uint64_t archive_bytes) {
  const uint64_t header = uint64_t{zip::local_header_size} + entry.path.size();
  // Each subtraction comes after the comparison that keeps it from wrapping below zero; adding up
  // the three numbers instead could overflow. With 1000 archive bytes, a header and name of 40 and
  // an offset of 900, 100 bytes remain, so up to 60 bytes of compressed data pass and 61 are
  // refused.
  if (entry.header_offset > archive_bytes || header > archive_bytes - entry.header_offset ||
      entry.compressed_size > archive_bytes - entry.header_offset - header)
    throw BadList{"\"" + entry.path + "\" lies outside the archive's " + std::to_string(archive_bytes) + " bytes"};
}

// What the parser keeps of the document: everything but the members of "files", each of which is
// read into `files` as soon as it is whole and then let go. A list of tens of thousands of files
// never stands in memory as a tree.
class EntryReader {
 public:
  EntryReader(std::vector<FileListEntry>& files, const FileListVisitor& each) : files_(files), each_(each) {}
  // The top object's keys and the start and end of its arrays arrive at depth 1, the elements of
  // "files" at depth 2, and an element's own members deeper still, where they are left alone until
  // the element is whole.
  bool operator()(int depth, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    // An array's start event does not carry its name, so the last top-level key is remembered for
    // it.
    if (depth == 1 && event == Event::key) top_key_ = parsed.get<std::string>();
    if (depth == 1 && event == Event::array_start) in_files_ = top_key_ == "files";
    if (depth == 1 && event == Event::array_end) in_files_ = false;
    // Plain values and arrays count too, so that an element such as 5 reaches read_entry and is
    // refused there instead of being skipped.
    const bool whole = event == Event::object_end || event == Event::array_end || event == Event::value;
    if (!in_files_ || depth != 2 || !whole) return true;
    files_.push_back(read_entry(parsed, files_.size()));
    // The visitor sees an entry before the whole list has passed: a later fault still refuses the
    // list, so what it did with earlier entries must be disposable. The reference holds only
    // during the call, as the next push_back may move the entries.
    if (each_) each_(files_.back());
    // False makes the parser drop the element. "files" itself stays as an empty array, which
    // read_list still finds.
    return false;
  }

 private:
  // A reference, so that a copy of the reader made on its way into the parser still fills the
  // caller's vector.
  std::vector<FileListEntry>& files_;
  const FileListVisitor& each_;
  std::string top_key_;
  bool in_files_ = false;
};

// `top` no longer holds the entries; they come in `files`, each already checked by itself.
FileList read_list(const json& top, std::vector<FileListEntry>&& files) {
  if (!top.is_object()) throw BadList{std::string("the top level must be an object, but is ") + top.type_name()};
  const uint64_t format = number_member(top, "format", "the list ");
  if (format != file_list_format) throw BadList{"the list is of format " + std::to_string(format) + ", not 1"};
  FileList list;
  list.version = string_member(top, "version", "the list ");
  if (list.version.empty()) throw BadList{"the list names no version"};
  list.archive_bytes = number_member(top, "archive_bytes", "the list ");
  const json& files_member = member(top, "files", "the list ");
  if (!files_member.is_array())
    throw BadList{std::string("\"files\" must be an array, but is ") + files_member.type_name()};
  NamesSeen seen;
  std::filesystem::path relative;
  for (const FileListEntry& entry : files) {
    // Checked here and not in read_entry, because "archive_bytes" may follow "files" in the
    // document.
    check_inside_archive(entry, list.archive_bytes);
    clean_name(entry.path, relative);
    // Asked before add, so that a repeated path gets its own message. What add then refuses is a
    // clash such as "data" beside "data/a.bin", which could not both exist on disk.
    if (seen.holds_file(relative)) throw BadList{"\"" + entry.path + "\" is listed twice"};
    if (!seen.add(relative)) throw BadList{"\"" + entry.path + "\" is both a file and a folder"};
  }
  list.files = std::move(files);
  return list;
}

}  // namespace

bool read_file_list(std::string_view body, FileList& list, std::string& problem) {
  return read_file_list(body, list, problem, nullptr);
}

bool read_file_list(std::string_view body, FileList& list, std::string& problem, const FileListVisitor& each) {
  try {
    std::vector<FileListEntry> files;
    json top;
    if (!parse_json_document(body, top, problem, EntryReader(files, each))) return false;
    list = read_list(top, std::move(files));
    return true;
  } catch (const BadList& bad) {
    problem = bad.problem;
    return false;
  }
}

// `sha256` goes into the text unescaped, so it must hold plain hex digits, as read_entry ensures
// for lists it has read. The version and paths go through dump, which escapes quotes and, with
// `replace`, substitutes invalid UTF-8 instead of throwing.
std::string write_file_list(const FileList& list) {
  // One line per file: a list of thousands stays readable, and two lists compare line by line.
  std::string text = "{\"format\": " + std::to_string(file_list_format) +
                     ", \"version\": " + json(list.version).dump(-1, ' ', false, json::error_handler_t::replace) +
                     ", \"archive_bytes\": " + std::to_string(list.archive_bytes) + ", \"files\": [";
  for (size_t i = 0; i < list.files.size(); ++i) {
    const FileListEntry& e = list.files[i];
    // The comma comes before each entry but the first, as JSON allows none after the last. An
    // empty list still gives a valid array.
    text += i == 0 ? "\n" : ",\n";
    text += "{\"path\": " + json(e.path).dump(-1, ' ', false, json::error_handler_t::replace) +
            ", \"size\": " + std::to_string(e.size) + ", \"sha256\": \"" + e.sha256 +
            "\", \"crc32\": " + std::to_string(e.crc32) + ", \"mode\": " + std::to_string(e.mode) +
            ", \"header_offset\": " + std::to_string(e.header_offset) +
            ", \"compressed_size\": " + std::to_string(e.compressed_size) + ", \"method\": " + std::to_string(e.method);
    // Written only when true; read_entry accepts an entry without it.
    if (e.game_writes) text += ", \"game_writes\": true";
    text += "}";
  }
  text += "\n]}\n";
  return text;
}

}  // namespace orvale
