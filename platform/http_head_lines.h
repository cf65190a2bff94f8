#pragma once
#include <string>
#include <string_view>

namespace orvale::platform {

// The final answer's header block put together from the lines a client hands over one at a time
// (each with its line end, as libcurl does): a status line starts the block anew, and at the empty
// line an interim answer (1xx) is dropped while any other completes the block.
struct HeadLines {
  std::string block;
  bool complete = false;
};

// Takes one line; true when it completed the block. Lines after that (trailers) are ignored.
// `interim()` says at the empty line whether the block so far is an interim answer's.
template <typename Interim>
bool take_head_line(HeadLines& head, std::string_view line, Interim interim) {
  if (head.complete) return false;
  if (line.rfind("HTTP/", 0) == 0) head.block.clear();  // a new answer: an interim one came before
  head.block.append(line);
  if (line != "\r\n" && line != "\n") return false;
  if (interim()) {
    head.block.clear();  // the real answer follows
    return false;
  }
  head.complete = true;
  return true;
}

}  // namespace orvale::platform
