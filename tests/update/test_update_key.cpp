// Linked into the test launcher in place of the build's own key (the library's definition is then
// never pulled from the archive): the tests' key pair in keys/.
#include "update/manifest_signature.h"

namespace orvale {

std::string_view built_in_update_key() { return ORVALE_TEST_UPDATE_KEY; }

}  // namespace orvale
