// A small writer of JSON text for --json: objects, arrays, strings, numbers, booleans and
// null, indented by two blanks per level. Texts are written as UTF-8; bytes that are not
// UTF-8 (file names may hold them) become U+FFFD, control characters \uXXXX, so the
// output always parses. The caller keeps the nesting right (Key inside objects only).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TJsonWriter {
 public:
  TJsonWriter& BeginObject();
  TJsonWriter& EndObject();
  TJsonWriter& BeginArray();
  TJsonWriter& EndArray();
  TJsonWriter& Key(std::string_view key);
  TJsonWriter& String(std::string_view value);
  TJsonWriter& Number(int64_t value);
  TJsonWriter& Number(double value);
  TJsonWriter& Bool(bool value);
  TJsonWriter& Null();
  TJsonWriter& Strings(const std::vector<std::string>& values);

  // Key + value in one step.
  TJsonWriter& Field(std::string_view key, std::string_view value) { return Key(key).String(value); }
  TJsonWriter& Field(std::string_view key, const char* value) { return Key(key).String(value); }
  TJsonWriter& Field(std::string_view key, int64_t value) { return Key(key).Number(value); }
  TJsonWriter& Field(std::string_view key, int value) { return Key(key).Number(static_cast<int64_t>(value)); }
  TJsonWriter& Field(std::string_view key, bool value) { return Key(key).Bool(value); }

  // The text so far, with a final line break once everything is closed.
  std::string Text() const;

  static std::string Quote(std::string_view text);

 private:
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);

  std::string FText;
  std::vector<bool> FHasItems;  // per open level: something was written in it
  bool FAfterKey = false;
};
