// The parsed form of one profile (INI) file, kept line by line so that writing it back
// changes only the lines that were changed: comments, blank lines, unknown lines and the
// file's encoding (UTF-8 with or without a byte-order mark, UTF-16LE with its mark) and
// line ends (LF or CR LF) survive a round trip.
//
// Rules (the classic profile-file rules):
// - Section and key names are matched ignoring ASCII case, after trimming blanks.
// - Lines starting with ";" or "#" are comments. Lines without "=" and lines before the
//   first section header are kept but never read as keys.
// - Duplicates: the first section of a name is the one read and written; within it, the
//   first line of a key. Deleting a key removes every line of that key in every section of
//   that name, so a hidden duplicate never reappears; erasing a section removes all of
//   its copies.
// - New keys go after the last key of the section; new sections go at the end.
//
// Values are stored raw (the text after the first "="); callers decode them.
// Not thread-safe: one owner at a time.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TIniDocument {
 public:
  TIniDocument() = default;
  // Lines view texts the document owns: a copy would share them, so none is made.
  TIniDocument(const TIniDocument&) = delete;
  TIniDocument& operator=(const TIniDocument&) = delete;
  TIniDocument(TIniDocument&&) = default;
  TIniDocument& operator=(TIniDocument&&) = default;

  // Replaces the content with the parse of a file's bytes.
  void Parse(std::string_view bytes);
  // The file's bytes in its original encoding and line-end style.
  std::string Serialize() const;

  // Raw value of the first line of `key` in the first section `section`; empty when
  // absent. The view lasts until the document changes.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
  // Sets the value of an existing key or adds the key (and the section). The caller has
  // checked the names (see IsValidSectionName / IsValidKeyName).
  void Set(std::string_view section, std::string_view key, std::string_view value);
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);
  bool HasSection(std::string_view section) const;
  // Section names in file order, each name once (first spelling).
  std::vector<std::string> SectionNames() const;
  // Keys of the first section of that name, in file order, each once.
  std::vector<std::string> Keys(std::string_view section) const;

  // Names that can be written without breaking the file's structure.
  static bool IsValidSectionName(std::string_view name);
  static bool IsValidKeyName(std::string_view name);

 private:
  // Indices of the live lines (or sections) of one folded name, in file order. Nearly
  // always one, which needs no allocation of its own.
  class TIndexList {
   public:
    void push_back(size_t index) {
      if (FCount++ == 0)
        FFirst = index;
      else
        FMore.push_back(index);
    }
    bool empty() const { return FCount == 0; }
    size_t operator[](size_t n) const { return n == 0 ? FFirst : FMore[n - 1]; }
    template <class F>
    void ForEach(F f) const {
      if (FCount == 0) return;
      f(FFirst);
      for (size_t i : FMore) f(i);
    }

   private:
    size_t FFirst = 0;
    size_t FCount = 0;
    std::vector<size_t> FMore;
  };
  // A line is a view into the document's texts (the file's bytes, then one text per
  // changed line), so parsing allocates nothing per line; key and value are places in it.
  struct TLine {
    std::string_view Text;  // the line as written (without its line end)
    size_t KeyBegin = 0;    // entries only: the trimmed key as spelled in the file
    size_t KeyLength = 0;
    size_t ValueBegin = 0;  // entries only: the raw text after "=", to the line's end
    bool Entry = false;
    bool Dead = false;

    std::string_view Key() const { return Text.substr(KeyBegin, KeyLength); }
    std::string_view Value() const { return Text.substr(ValueBegin); }
  };
  // Key names matched ignoring ASCII case, without folding them into new strings.
  struct TFoldHash {
    size_t operator()(std::string_view s) const;
  };
  struct TFoldEqual {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  struct TSection {
    std::string Name;  // as spelled; empty for the preamble
    bool Preamble = false;
    bool Dead = false;
    std::vector<TLine> Lines;
    // Key as spelled in its first line (a view into the texts) -> its live lines.
    std::unordered_map<std::string_view, TIndexList, TFoldHash, TFoldEqual> Index;
  };

  // Keeps a text for as long as the document (and its copies) live; the view stays valid.
  std::string_view Keep(std::string text);
  // Makes `line` the entry "key=value".
  void SetEntry(TLine& line, std::string_view key, std::string_view value);
  TSection* FirstSection(std::string_view name);
  const TSection* FirstSection(std::string_view name) const;
  TSection& AddSection(std::string name, bool preamble);
  static void AddLine(TSection& section, TLine line);
  // Drops deleted lines and rebuilds the key index, so that adding keys after a large
  // erase stays linear.
  static void Compact(TSection& section);

  std::vector<TSection> FSections;
  // Folded name -> indices of its live sections, in file order.
  std::unordered_map<std::string, TIndexList> FSectionIndex;
  // Every text a line views: never changed or freed while the document lives (a deque
  // keeps its elements in place; held by pointer so that moving the document keeps them).
  std::unique_ptr<std::deque<std::string>> FTexts = std::make_unique<std::deque<std::string>>();
  bool FUtf16 = false;
  bool FBom = false;
  bool FCrLf = false;
};
