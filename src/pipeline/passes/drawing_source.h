#pragma once
// Where the passes read a drawing from: the exchange file for a run, a text for a test.

#include <cstdint>
#include <span>

namespace upright {

// A drawing of size() bytes, any range of which can be read as often as asked, from several
// threads at once: the passes read it in pieces, twice, rather than hold it whole.
class DrawingSource {
 public:
  virtual std::uint64_t size() const = 0;
  // Copies bytes [offset, offset + into.size()), which lie below size(), into `into`; throws a
  // Failure where they can no longer be read as they were.
  virtual void read_at(std::uint64_t offset, std::span<char> into) const = 0;

 protected:
  ~DrawingSource() = default;
};

}  // namespace upright
