// Small deterministic random numbers for the benchmark trees. The same seed gives the
// same sequence on every machine and compiler (integer arithmetic only, no libm), so a
// tree generated twice is byte for byte the same. Not for anything security-related.
#pragma once

#include <cstdint>

namespace benchkit {

// Mixes one 64-bit value into a well-spread one (splitmix64 finaliser).
inline uint64_t Mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Seed for a numbered sub-stream (one per file, per change, ...).
inline uint64_t SubSeed(uint64_t seed, uint64_t stream, uint64_t index) {
  return Mix64(Mix64(seed ^ Mix64(stream)) + index);
}

// xoshiro256**: fast enough to fill file contents at memory speed.
class TRng {
 public:
  explicit TRng(uint64_t seed) {
    for (auto& s : FState) {
      seed = Mix64(seed);
      s = seed;
    }
  }
  uint64_t Next() {
    const uint64_t result = Rotl(FState[1] * 5, 7) * 9;
    const uint64_t t = FState[1] << 17;
    FState[2] ^= FState[0];
    FState[3] ^= FState[1];
    FState[1] ^= FState[2];
    FState[0] ^= FState[3];
    FState[2] ^= t;
    FState[3] = Rotl(FState[3], 45);
    return result;
  }
  // Uniform in [0, n); n > 0. The tiny modulo bias does not matter here.
  uint64_t Below(uint64_t n) { return Next() % n; }
  // Uniform in [lo, hi]; lo <= hi.
  uint64_t Between(uint64_t lo, uint64_t hi) { return lo + Next() % (hi - lo + 1); }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t FState[4];
};

}  // namespace benchkit
