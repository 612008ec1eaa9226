#pragma once
// The pseudo-random numbers of the tests' and the bench's generated drawings: SplitMix64
// (Steele, Lea and Flood, 2014), small, fast and the same on every platform, so that a seed
// names one drawing everywhere.

#include <cstdint>

namespace upright::test {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // 0 <= result < n
  std::uint64_t below(std::uint64_t n) { return next() % n; }

 private:
  std::uint64_t state_;
};

}  // namespace upright::test
