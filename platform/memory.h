#pragma once

namespace orvale::platform {

// Hands memory the process has freed back to the system where the allocator keeps it: after a
// burst of many small allocations (a parsed document of thousands of entries) that the work that
// follows will not reuse.
void return_free_memory();

}  // namespace orvale::platform
