/*
 * Parses an INI file into sections of line views, answers lookups through case-folding indexes,
 * and edits by rewriting or adding single lines. Parse fills FSections and FSectionIndex; section
 * 0 is always the unindexed preamble, and each TSection's Index maps a key to the positions of its
 * live entry lines. Edits never remove lines: deletions set Dead flags that Serialize skips and
 * Compact later drops.
 */
#include "libs/config/IniDocument.h"

#include <utility>

#include "libs/base/StrUtils.h"

namespace {

std::string Fold(std::string_view name) { return LowerCase(TrimView(name)); }

// Fold into a buffer the caller reuses, so parsing allocates no key per line.
char AsciiLowerFast(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

void FoldInto(std::string_view name, std::string& out) {
  name = TrimView(name);
  out.resize(name.size());
  for (size_t i = 0; i < name.size(); ++i) out[i] = AsciiLowerFast(name[i]);
}

bool IsCommentStart(char c) { return c == ';' || c == '#'; }

}  // namespace

// A ']' would end the header early and a line end would split it, so either makes the name
// unwritable.
bool TIniDocument::IsValidSectionName(std::string_view name) {
  const std::string t = Trim(name);
  return !t.empty() && t.find_first_of("]\r\n") == std::string::npos;
}

// Each rejected character would change how the written line parses back: '=' moves the split, a
// leading '[' makes a header, and a leading ';' or '#' makes a comment.
bool TIniDocument::IsValidKeyName(std::string_view name) {
  const std::string t = Trim(name);
  return !t.empty() && t.find_first_of("=\r\n") == std::string::npos && t[0] != '[' &&
         !IsCommentStart(t[0]);
}

// FNV-1a over the ASCII-folded bytes, so "Port" and "PORT" hash alike, as TFoldEqual requires of
// keys it calls equal.
size_t TIniDocument::TFoldHash::operator()(std::string_view s) const {
  size_t h = 14695981039346656037ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(AsciiLowerFast(c));
    h *= 1099511628211ull;
  }
  return h;
}

bool TIniDocument::TFoldEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLowerFast(a[i]) != AsciiLowerFast(b[i])) return false;
  return true;
}

// A deque never moves its existing elements on push_back, so the returned view stays valid while
// the document lives.
std::string_view TIniDocument::Keep(std::string text) {
  FTexts->push_back(std::move(text));
  return FTexts->back();
}

// The entry is written without spaces: key "Port" and value "25" give "Port=25", with KeyLength 4
// and ValueBegin 5.
void TIniDocument::SetEntry(TLine& line, std::string_view key, std::string_view value) {
  std::string text;
  text.reserve(key.size() + 1 + value.size());
  text.append(key).append(1, '=').append(value);
  line.Text = Keep(std::move(text));
  line.KeyBegin = 0;
  line.KeyLength = key.size();
  line.ValueBegin = key.size() + 1;
  line.Entry = true;
}

TIniDocument::TSection& TIniDocument::AddSection(std::string name, bool preamble) {
  TSection s;
  s.Preamble = preamble;
  // This records the position the section is about to take. The preamble is never indexed, so no
  // lookup can reach it.
  if (!preamble) FSectionIndex[Fold(name)].push_back(FSections.size());
  s.Name = std::move(name);
  FSections.push_back(std::move(s));
  return FSections.back();
}

void TIniDocument::AddLine(TSection& section, TLine line) {
  // The index gets the position before the push, which is where the line lands. Preamble entries
  // are kept but never indexed, so they are never read as keys.
  if (line.Entry && !section.Preamble) section.Index[line.Key()].push_back(section.Lines.size());
  section.Lines.push_back(line);
}

void TIniDocument::Parse(std::string_view bytes) {
  FSections.clear();
  FSectionIndex.clear();
  FUtf16 = FBom = FCrLf = false;
  FTexts = std::make_unique<std::deque<std::string>>();
  std::string_view text;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    FUtf16 = FBom = true;
    text = Keep(Utf16LEBytesToUtf8(bytes.substr(2)));
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    FBom = true;
    text = Keep(std::string(bytes.substr(3)));
  } else {
    text = Keep(std::string(bytes));
  }
  // One CR LF anywhere makes Serialize end every line with CR LF.
  FCrLf = text.find("\r\n") != std::string_view::npos;

  // Lines per section first, so each section's lines are allocated once and never moved.
  std::vector<size_t> lineCounts{0};
  // Example: "a=1\n[S]\nk=v\n" gives lineCounts {1, 2}. The final newline ends the loop without
  // adding an empty line, and Serialize writes it back.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view t = TrimLeftView(text.substr(start, end - start));
    if (!t.empty() && t[0] == '[') lineCounts.push_back(0);
    ++lineCounts.back();
    start = end + 1;
  }
  // Reserving every section up front avoids moving sections that are already filled, along with
  // their line vectors, during the parse.
  FSections.reserve(lineCounts.size());

  size_t sectionNo = 0;
  TSection* current = &AddSection("", true);
  current->Lines.reserve(lineCounts[0]);
  current->Index.reserve(lineCounts[0]);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    // Strips the CR of a CR LF line end; Serialize adds the chosen line end back.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    TLine line;
    line.Text = raw;
    const std::string_view t = TrimLeftView(raw);
    if (!t.empty() && t[0] == '[') {
      // The name is the trimmed text between '[' and the first ']', or the rest of the line when
      // there is no ']': "[ Mail ] x" gives "Mail".
      const size_t close = t.find(']');
      current = &AddSection(Trim(t.substr(1, close == std::string_view::npos
                                                  ? std::string_view::npos
                                                  : close - 1)),
                            false);
      current->Lines.reserve(lineCounts[++sectionNo]);
      current->Index.reserve(lineCounts[sectionNo]);
      current->Lines.push_back(std::move(line));  // the header line itself, never an entry
      continue;
    }
    if (!t.empty() && !IsCommentStart(t[0])) {
      const size_t eq = raw.find('=');
      if (eq != std::string_view::npos) {
        // The key is the trimmed text before the first '='. A line such as "=x" has an empty key
        // and stays a plain line. KeyBegin is an offset into the untrimmed line.
        const std::string_view key = TrimView(raw.substr(0, eq));
        if (!key.empty()) {
          line.KeyBegin = static_cast<size_t>(key.data() - raw.data());
          line.KeyLength = key.size();
          line.ValueBegin = eq + 1;
          line.Entry = true;
        }
      }
    }
    AddLine(*current, line);
  }
}

std::string TIniDocument::Serialize() const {
  const char* eol = FCrLf ? "\r\n" : "\n";
  std::string text;
  for (const TSection& s : FSections) {
    if (s.Dead) continue;
    for (const TLine& l : s.Lines) {
      if (l.Dead) continue;
      text += l.Text;
      text += eol;
    }
  }
  if (FUtf16) return std::string("\xFF\xFE") + Utf8ToUtf16LEBytes(text);
  return FBom ? "\xEF\xBB\xBF" + text : text;
}

const TIniDocument::TSection* TIniDocument::FirstSection(std::string_view name) const {
  // A per-thread buffer lets this const lookup fold the name without allocating a string on each
  // call.
  thread_local std::string folded;
  FoldInto(name, folded);
  const auto it = FSectionIndex.find(folded);
  return it == FSectionIndex.end() || it->second.empty() ? nullptr : &FSections[it->second[0]];
}

TIniDocument::TSection* TIniDocument::FirstSection(std::string_view name) {
  return const_cast<TSection*>(std::as_const(*this).FirstSection(name));
}

std::optional<std::string_view> TIniDocument::Find(std::string_view section,
                                                   std::string_view key) const {
  const TSection* s = FirstSection(section);
  if (!s) return std::nullopt;
  const auto it = s->Index.find(TrimView(key));
  if (it == s->Index.end() || it->second.empty()) return std::nullopt;
  return s->Lines[it->second[0]].Value();
}

void TIniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  TSection* s = FirstSection(section);
  if (!s) {
    // Keep a blank line between sections, as hand-written files have.
    for (auto it = FSections.rbegin(); it != FSections.rend(); ++it) {
      if (it->Dead) continue;
      bool hasLive = false;
      for (const TLine& l : it->Lines) hasLive = hasLive || !l.Dead;
      if (!hasLive) continue;
      const TLine* last = nullptr;
      for (const TLine& l : it->Lines)
        if (!l.Dead) last = &l;
      // A blank line is added only when the last live line of the last live section is not already
      // blank, so repeated new sections do not stack blanks.
      if (!Trim(last->Text).empty()) it->Lines.push_back(TLine{});
      break;
    }
    s = &AddSection(Trim(section), false);
    TLine header;
    header.Text = Keep("[" + s->Name + "]");
    s->Lines.push_back(header);
  }
  const auto it = s->Index.find(TrimView(key));
  if (it != s->Index.end() && !it->second.empty()) {
    TLine& l = s->Lines[it->second[0]];
    // Reuses the key's spelling from the file, so changing a value never changes the key's case.
    SetEntry(l, l.Key(), value);
    return;
  }
  // After the last live entry (or the header); lines after it hold no entries, so the
  // index needs no shifting. Many deleted lines in the way are dropped first.
  size_t pos = 1;
  size_t deadPassed = 0;
  // Scans back towards the header at position 0. With no live entry, the new line goes right after
  // the header.
  for (size_t i = s->Lines.size(); i > 1; --i) {
    const TLine& l = s->Lines[i - 1];
    if (l.Entry && !l.Dead) {
      pos = i;
      break;
    }
    // After 65 dead lines in the scan, the section is compacted and the call repeated. The repeat
    // finds no dead lines, so it recurses only once.
    if (l.Dead && ++deadPassed > 64) {
      Compact(*s);
      Set(section, key, value);
      return;
    }
  }
  TLine line;
  SetEntry(line, TrimView(key), value);
  s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(pos), line);
  s->Index[line.Key()].push_back(pos);
}

// The header at position 0 is copied first without indexing. Every later live line goes through
// AddLine, so index positions match the packed vector.
void TIniDocument::Compact(TSection& section) {
  std::vector<TLine> lines;
  lines.reserve(section.Lines.size());
  for (TLine& l : section.Lines)
    if (!l.Dead) lines.push_back(std::move(l));
  section.Lines.clear();
  section.Index.clear();
  for (TLine& l : lines) {
    if (section.Lines.empty()) {
      section.Lines.push_back(std::move(l));  // the header line
      continue;
    }
    AddLine(section, l);
  }
}

void TIniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const auto sit = FSectionIndex.find(Fold(section));
  if (sit == FSectionIndex.end()) return;
  const std::string_view trimmedKey = TrimView(key);
  // Lines are only flagged, not removed, so the positions held by other index entries stay
  // correct.
  sit->second.ForEach([&](size_t si) {
    TSection& s = FSections[si];
    const auto it = s.Index.find(trimmedKey);
    if (it == s.Index.end()) return;
    it->second.ForEach([&](size_t li) { s.Lines[li].Dead = true; });
    s.Index.erase(it);
  });
}

void TIniDocument::EraseSection(std::string_view section) {
  const auto sit = FSectionIndex.find(Fold(section));
  if (sit == FSectionIndex.end()) return;
  // Removing the index entry makes HasSection false at once, so a later Set appends a new section
  // at the end instead of reviving these.
  sit->second.ForEach([&](size_t si) { FSections[si].Dead = true; });
  FSectionIndex.erase(sit);
}

bool TIniDocument::HasSection(std::string_view section) const {
  return FirstSection(section) != nullptr;
}

std::vector<std::string> TIniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (const TSection& s : FSections) {
    if (s.Dead || s.Preamble) continue;
    const auto it = FSectionIndex.find(Fold(s.Name));
    if (it != FSectionIndex.end() && &FSections[it->second[0]] == &s) names.push_back(s.Name);
  }
  return names;
}

std::vector<std::string> TIniDocument::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  const TSection* s = FirstSection(section);
  if (!s) return keys;
  for (size_t i = 0; i < s->Lines.size(); ++i) {
    const TLine& l = s->Lines[i];
    if (!l.Entry || l.Dead) continue;
    const auto it = s->Index.find(l.Key());
    // A line is listed only when it is the first index of its key, so a repeated key appears once.
    if (it != s->Index.end() && it->second[0] == i) keys.emplace_back(l.Key());
  }
  return keys;
}
