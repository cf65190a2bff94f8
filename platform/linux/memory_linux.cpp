#include "platform/memory.h"

#include <malloc.h>

namespace orvale::platform {

// glibc keeps freed small blocks in its heap; this trims what it can.
void return_free_memory() { malloc_trim(0); }

}  // namespace orvale::platform
