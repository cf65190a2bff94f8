#include "platform/memory.h"

#include <windows.h>

namespace orvale::platform {

// The process heap gives whole free pages back on compaction.
void return_free_memory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace orvale::platform
