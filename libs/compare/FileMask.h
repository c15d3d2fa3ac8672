// A file mask compiled once and matched against whole names many times.
//
// Syntax: "*" any run of characters (also none), "?" exactly one character,
// "[abc]" / "[a-z]" one character of the set, "[!abc]" one character outside it.
// Matching ignores ASCII case only. A character is one UTF-8 code point; a byte
// that does not start a valid sequence counts as one character of its own, so
// names that are not UTF-8 still match predictably.
//
// Malformed masks (a "[" without its "]", an empty set "[]" or "[!]", a range
// whose end lies before its start) never match: Match answers mrMalformed so the
// caller can end its pattern walk as the filters require.
//
// Matching is linear in practice: the mask is split at its stars into segments
// matched left to right at their leftmost place, so there is no backtracking
// (worst case name length x mask length). Match allocates nothing for names of
// up to TMaskName::InlineChars bytes.
//
// A compiled mask is immutable; any number of threads may match concurrently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum TMaskResult : uint8_t { mrNoMatch, mrMatch, mrMalformed };

class TFileMask;

// A name prepared once for matching against many masks: the ASCII check and,
// for names with other bytes, the decoding into characters happen at most once.
class TMaskName {
 public:
  static constexpr size_t InlineChars = 512;

  explicit TMaskName(std::string_view name);
  TMaskName(const TMaskName&) = delete;
  TMaskName& operator=(const TMaskName&) = delete;

  std::string_view Bytes() const { return FBytes; }
  bool IsAscii() const { return FAscii; }

 private:
  friend class TFileMask;
  // Decoded characters; filled on first need.
  const uint32_t* Chars(size_t& count) const;

  std::string_view FBytes;
  bool FAscii;
  mutable bool FDecoded = false;
  mutable size_t FCharCount = 0;
  mutable std::vector<uint32_t> FHeapChars;
  mutable uint32_t FInlineChars[InlineChars];
};

class TFileMask {
 public:
  TFileMask() = default;  // the empty mask: matches only the empty name
  explicit TFileMask(std::string_view mask);

  const std::string& Text() const { return FText; }
  bool Malformed() const { return FMalformed; }
  // True when the mask holds "*", "?" or "[".
  bool HasWildcards() const { return FHasWildcards; }

  TMaskResult Match(const TMaskName& name) const;
  TMaskResult Match(std::string_view name) const;
  bool Matches(std::string_view name) const { return Match(name) == mrMatch; }

 private:
  enum TAtomKind : uint8_t { akLiteral, akAny, akSet };
  struct TAtom {
    TAtomKind Kind;
    uint32_t Value;  // akLiteral: the folded character; akSet: index into FSets
  };
  struct TSet {
    uint32_t First, Count;  // ranges in FRanges
    bool Negated;
  };
  struct TRange {
    uint32_t Low, High;
  };
  // Atoms with the segment boundaries between stars. Without a star there is
  // one segment that must cover the whole name.
  struct TProgram {
    std::vector<TAtom> Atoms;
    std::vector<uint32_t> SegmentEnds;  // end index of each segment in Atoms
    bool HasStar = false;
    size_t MinLength = 0;  // characters the name needs at least
  };

  template <class Ch>
  bool Run(const TProgram& p, const Ch* s, size_t n) const;
  template <class Ch>
  bool SegmentAt(const TProgram& p, size_t first, size_t last, const Ch* s) const;
  bool InSet(uint32_t setIndex, uint32_t ch) const;

  std::string FText;
  bool FMalformed = false;
  bool FHasWildcards = false;
  // The byte program treats every byte as a character; it is exact for ASCII
  // names, and for any name when the mask is valid UTF-8 without "?" or sets.
  bool FBytesAlwaysExact = true;
  TProgram FBytes;
  TProgram FChars;
  std::vector<TSet> FSets;
  std::vector<TRange> FRanges;
};
