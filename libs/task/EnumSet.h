// TEnumSet: a small set of enumeration values (the task's States and ChangedSettings).
// A plain value; not atomic.
#pragma once

#include <cstdint>

template <class E>
class TEnumSet {
 public:
  void Include(E value) { FBits |= Bit(value); }
  void Exclude(E value) { FBits &= ~Bit(value); }
  bool Contains(E value) const { return (FBits & Bit(value)) != 0; }
  bool Empty() const { return FBits == 0; }
  void Clear() { FBits = 0; }
  uint64_t Bits() const { return FBits; }

 private:
  static uint64_t Bit(E value) { return uint64_t{1} << static_cast<unsigned>(value); }
  uint64_t FBits = 0;
};
