// Linked into a test launcher in place of the build's own keys (the library's definition is then
// never pulled from the archive): keys of the tests' pairs in keys/, separated by commas.
#include "update/manifest_signature.h"
#include "update/update_key_stamp.h"

namespace orvale {

namespace {

constexpr std::string_view update_keys = ORVALE_TEST_UPDATE_KEYS;
[[gnu::used]] constexpr auto update_key_stamp = make_update_key_stamp<update_key_stamp_size(update_keys)>(update_keys);

}  // namespace

std::string_view built_in_update_keys() { return update_keys; }

}  // namespace orvale
