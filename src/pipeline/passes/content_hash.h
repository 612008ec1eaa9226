#pragma once
// A fingerprint of a range of the drawing, to tell whether two readings of it agree.

#include <cstdint>
#include <string_view>

namespace upright {

// 64 bits that depend on every byte of bytes and on their order, the same on every build and
// system. Equal bytes give equal fingerprints; a change confined to one aligned 8-byte word
// always changes it, and any other change does but for a chance of about one in 2^64. Not
// proof against a collision made on purpose: it catches another program's writes, not an
// attacker's.
std::uint64_t content_hash(std::string_view bytes);

}  // namespace upright
