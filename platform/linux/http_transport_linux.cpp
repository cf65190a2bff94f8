/*
 * Names the libcurl shared library by its versioned Linux soname.
 */
#include "platform/posix/unix_specific.h"

namespace orvale::platform {

const char* const curl_library_name = "libcurl.so.4";

}  // namespace orvale::platform
