/*
 * Compiles a file mask into two parallel atom programs, one over raw bytes and one over decoded
 * UTF-8 characters, and matches whole names with whichever fits. The constructor splits the mask
 * at its stars into segments of fixed length; Run anchors the first segment at the start and the
 * last at the end, then places each middle segment at its leftmost fit. Match takes the byte
 * program for ASCII names or when that program is exact, else decodes the name once through
 * TMaskName::Chars. A byte that does not start a valid sequence becomes a value above the Unicode
 * range, so both programs see it as one character that matches only itself.
 */
#include "libs/compare/FileMask.h"

namespace {

// Bytes that do not start a valid UTF-8 sequence become characters above the
// Unicode range, one per byte, so they match only themselves.
constexpr uint32_t InvalidByteBase = 0x110000;

// Only ASCII letters are folded; other characters and invalid-byte values pass unchanged.
inline uint32_t FoldAscii(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes one character at s[i] (i < n) and returns the number of bytes used.
size_t DecodeChar(const unsigned char* s, size_t n, size_t i, uint32_t& out) {
  // Lead bytes C0, C1 and F5..FF reach the final else; a truncated, broken, overlong, surrogate or
  // too-large sequence is rejected too. A rejection uses only the lead byte, so the next byte is
  // decoded afresh: "\xE2\x82" at the end of a name gives two invalid characters, one for 0xE2 and
  // one for 0x82.
  const unsigned char b = s[i];
  if (b < 0x80) {
    out = b;
    return 1;
  }
  size_t len;
  uint32_t cp, min;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    out = InvalidByteBase + b;
    return 1;
  }
  if (i + len > n) {
    out = InvalidByteBase + b;
    return 1;
  }
  for (size_t k = 1; k < len; ++k) {
    if (!IsContinuation(s[i + k])) {
      out = InvalidByteBase + b;
      return 1;
    }
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    out = InvalidByteBase + b;
    return 1;
  }
  out = cp;
  return len;
}

}  // namespace

TMaskName::TMaskName(std::string_view name) : FBytes(name) {
  FAscii = true;
  for (unsigned char c : name) {
    if (c >= 0x80) {
      FAscii = false;
      break;
    }
  }
}

const uint32_t* TMaskName::Chars(size_t& count) const {
  if (!FDecoded) {
    uint32_t* out = FInlineChars;
    // Each decode uses at least one byte, so a buffer of one slot per byte always holds every
    // character.
    if (FBytes.size() > InlineChars) {
      FHeapChars.resize(FBytes.size());
      out = FHeapChars.data();
    }
    const auto* s = reinterpret_cast<const unsigned char*>(FBytes.data());
    size_t n = 0;
    for (size_t i = 0; i < FBytes.size();) i += DecodeChar(s, FBytes.size(), i, out[n++]);
    FCharCount = n;
    FDecoded = true;
  }
  count = FCharCount;
  // Picks the storage by the same test as the decode, so later calls return the cached characters.
  return FBytes.size() > InlineChars ? FHeapChars.data() : FInlineChars;
}

TFileMask::TFileMask(std::string_view mask) : FText(mask) {
  const auto* s = reinterpret_cast<const unsigned char*>(mask.data());
  const size_t n = mask.size();
  // Both programs grow together: a literal becomes one character atom and one
  // atom per byte.
  auto addLiteral = [&](size_t at, size_t len, uint32_t ch) {
    FChars.Atoms.push_back({akLiteral, FoldAscii(ch)});
    for (size_t k = 0; k < len; ++k) FBytes.Atoms.push_back({akLiteral, FoldAscii(s[at + k])});
    // A lone invalid byte in the mask could match the lead byte of a valid sequence in a name's
    // bytes, so the byte program is then not exact for non-ASCII names.
    if (ch >= InvalidByteBase) FBytesAlwaysExact = false;
  };
  auto addAtom = [&](TAtom a) {
    FChars.Atoms.push_back(a);
    FBytes.Atoms.push_back(a);
  };
  auto star = [&] {
    FChars.SegmentEnds.push_back(static_cast<uint32_t>(FChars.Atoms.size()));
    FBytes.SegmentEnds.push_back(static_cast<uint32_t>(FBytes.Atoms.size()));
    FChars.HasStar = FBytes.HasStar = true;
  };

  size_t i = 0;
  while (i < n && !FMalformed) {
    const unsigned char c = s[i];
    if (c == '*') {
      FHasWildcards = true;
      // A run of stars is one star.
      if (!FChars.HasStar || FChars.SegmentEnds.back() != FChars.Atoms.size()) star();
      ++i;
    } else if (c == '?') {
      FHasWildcards = true;
      // "?" and sets take one character, which may span several bytes, so the byte program cannot
      // stand in for them.
      FBytesAlwaysExact = false;
      addAtom({akAny, 0});
      ++i;
    } else if (c == '[') {
      FHasWildcards = true;
      FBytesAlwaysExact = false;
      ++i;
      TSet set{static_cast<uint32_t>(FRanges.size()), 0, false};
      if (i < n && s[i] == '!') {
        set.Negated = true;
        ++i;
      }
      bool closed = false;
      while (i < n) {
        if (s[i] == ']') {
          closed = true;
          ++i;
          break;
        }
        uint32_t low;
        i += DecodeChar(s, n, i, low);
        uint32_t high = low;
        // "-" between two members makes a range; at either end it is itself.
        if (i + 1 < n && s[i] == '-' && s[i + 1] != ']') {
          ++i;
          i += DecodeChar(s, n, i, high);
          if (high < low) FMalformed = true;
        }
        FRanges.push_back({low, high});
        ++set.Count;
      }
      // "[]" closes at once with no members, so it is malformed; a "]" can never be a member.
      if (!closed || set.Count == 0) FMalformed = true;
      addAtom({akSet, static_cast<uint32_t>(FSets.size())});
      FSets.push_back(set);
    } else {
      uint32_t ch;
      const size_t len = DecodeChar(s, n, i, ch);
      addLiteral(i, len, ch);
      i += len;
    }
  }
  for (TProgram* p : {&FChars, &FBytes}) {
    // The last boundary closes the final segment; every atom takes exactly one character and stars
    // none, so "a*b?" gives boundaries {1, 3} and MinLength 3.
    p->SegmentEnds.push_back(static_cast<uint32_t>(p->Atoms.size()));
    p->MinLength = p->Atoms.size();
  }
}

bool TFileMask::InSet(uint32_t setIndex, uint32_t ch) const {
  const TSet& set = FSets[setIndex];
  auto contains = [&](uint32_t c) {
    for (uint32_t r = set.First; r < set.First + set.Count; ++r)
      if (c >= FRanges[r].Low && c <= FRanges[r].High) return true;
    return false;
  };
  bool found = contains(ch);
  if (!found) {
    // Tries the other ASCII case before negation is applied: "[!a]" against 'A' finds 'a', so 'A'
    // is excluded as well.
    if (ch >= 'a' && ch <= 'z') found = contains(ch - 32);
    else if (ch >= 'A' && ch <= 'Z') found = contains(ch + 32);
  }
  return found != set.Negated;
}

template <class Ch>
bool TFileMask::SegmentAt(const TProgram& p, size_t first, size_t last, const Ch* s) const {
  for (size_t a = first; a < last; ++a, ++s) {
    const TAtom& atom = p.Atoms[a];
    switch (atom.Kind) {
      case akLiteral:
        if (FoldAscii(*s) != atom.Value) return false;
        break;
      case akAny:
        break;
      case akSet:
        if (!InSet(atom.Value, *s)) return false;
        break;
    }
  }
  return true;
}

template <class Ch>
bool TFileMask::Run(const TProgram& p, const Ch* s, size_t n) const {
  // Also keeps tail = n - lastLen from wrapping below zero.
  if (n < p.MinLength) return false;
  const size_t segments = p.SegmentEnds.size();
  if (!p.HasStar) return n == p.MinLength && SegmentAt(p, 0, p.MinLength, s);

  // First segment anchored at the start, last one at the end.
  const size_t firstEnd = p.SegmentEnds[0];
  if (!SegmentAt(p, 0, firstEnd, s)) return false;
  // With a star there are at least two boundaries; for "ab*c" lastBegin is 2 and lastLen is 1.
  const size_t lastBegin = p.SegmentEnds[segments - 2];
  const size_t lastLen = p.SegmentEnds[segments - 1] - lastBegin;
  const size_t tail = n - lastLen;
  if (!SegmentAt(p, lastBegin, lastBegin + lastLen, s + tail)) return false;

  // Middle segments at their leftmost place: taking the earliest fit never
  // loses a match, since every segment has a fixed length in characters.
  size_t pos = firstEnd;
  for (size_t g = 1; g + 1 < segments; ++g) {
    const size_t begin = p.SegmentEnds[g - 1], end = p.SegmentEnds[g];
    const size_t len = end - begin;
    if (len == 0) continue;
    bool found = false;
    // Middle segments are searched only before tail, so they never overlap the anchored last
    // segment.
    for (; pos + len <= tail; ++pos) {
      if (SegmentAt(p, begin, end, s + pos)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    pos += len;
  }
  return true;
}

TMaskResult TFileMask::Match(const TMaskName& name) const {
  if (FMalformed) return mrMalformed;
  bool hit;
  if (name.IsAscii() || FBytesAlwaysExact) {
    hit = Run(FBytes, reinterpret_cast<const unsigned char*>(name.Bytes().data()), name.Bytes().size());
  } else {
    size_t count;
    const uint32_t* chars = name.Chars(count);
    hit = Run(FChars, chars, count);
  }
  return hit ? mrMatch : mrNoMatch;
}

TMaskResult TFileMask::Match(std::string_view name) const {
  // Prepares a new TMaskName for each call, so nothing decoded here is shared with other masks.
  TMaskName prepared(name);
  return Match(prepared);
}
