// SHA-256 of a byte string, for fingerprints of the tier table data: a user
// compares them with the fingerprint of a file they hold. Not for secrets.
#ifndef TOVREL_GROUPER_SHA256_H
#define TOVREL_GROUPER_SHA256_H

#include <string>
#include <string_view>

namespace tovrel {

// The digest as 64 lowercase hex digits.
std::string Sha256Hex(std::string_view data);

}  // namespace tovrel

#endif
