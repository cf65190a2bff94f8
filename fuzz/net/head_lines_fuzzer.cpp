// Any bytes as the header lines a client hands over one at a time: the block put together is a
// final answer's head, never an interim one's, ends at its first empty line, stays as it was once
// complete, and reads as the response-head reader reads it. The interim answers are told by the
// status line, as the client's own reading of it does.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "net/http_parse.h"
#include "platform/http_head_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  orvale::platform::HeadLines head;
  const auto interim = [&head] {
    const std::optional<int> status = orvale::http::parse_status_line(head.block.substr(0, head.block.find('\n')));
    return status && *status < 200;
  };
  std::string completed;
  size_t consumed = 0;
  while (consumed < input.size()) {
    const size_t lf = input.find('\n', consumed);
    const size_t end = lf == std::string_view::npos ? input.size() : lf + 1;
    const std::string_view line = input.substr(consumed, end - consumed);
    consumed = end;
    const bool was_complete = head.complete;
    const bool completes = orvale::platform::take_head_line(head, line, interim);
    FUZZ_CHECK(completes == (!was_complete && head.complete));
    if (was_complete) {
      FUZZ_CHECK(head.block == completed);
      continue;
    }
    if (!completes) continue;
    completed = head.block;
    // The block is the tail of what was handed over, ending with this empty line and no other.
    FUZZ_CHECK(input.substr(0, consumed).ends_with(completed));
    FUZZ_CHECK(line == "\n" || line == "\r\n");
    const std::string_view before_end = std::string_view(completed).substr(0, completed.size() - line.size());
    FUZZ_CHECK(before_end.find("\n\n") == std::string_view::npos &&
               before_end.find("\n\r\n") == std::string_view::npos);
    FUZZ_CHECK(!before_end.starts_with("\n") && !before_end.starts_with("\r\n"));
    const std::string_view first = std::string_view(completed).substr(0, completed.find('\n'));
    const std::optional<int> status = orvale::http::parse_status_line(first);
    FUZZ_CHECK(!status || *status >= 200);
    FUZZ_CHECK(orvale::http::parse_response_head(completed).status == status.value_or(0));
  }
  FUZZ_CHECK(head.complete == !completed.empty());
  return 0;
}
