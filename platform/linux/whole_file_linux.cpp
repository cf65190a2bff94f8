/*
 * Hints that the kernel may use huge pages; failure is ignored.
 */
#include <sys/mman.h>

#include "platform/posix/unix_specific.h"

namespace orvale::platform {

void advise_large_pages(void* data, size_t size) { ::madvise(data, size, MADV_HUGEPAGE); }

}  // namespace orvale::platform
