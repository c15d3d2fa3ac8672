#include "controller/JsonWriter.h"

#include <cmath>
#include <cstdio>

#include "libs/base/StrUtils.h"

void TJsonWriter::BeforeValue() {
  if (FAfterKey) {
    FAfterKey = false;
    return;
  }
  if (FHasItems.empty()) return;
  if (FHasItems.back()) FText += ",";
  FHasItems.back() = true;
  FText += "\n" + std::string(FHasItems.size() * 2, ' ');
}

void TJsonWriter::Open(char bracket) {
  BeforeValue();
  FText += bracket;
  FHasItems.push_back(false);
}

void TJsonWriter::Close(char bracket) {
  const bool hadItems = !FHasItems.empty() && FHasItems.back();
  if (!FHasItems.empty()) FHasItems.pop_back();
  if (hadItems) FText += "\n" + std::string(FHasItems.size() * 2, ' ');
  FText += bracket;
}

TJsonWriter& TJsonWriter::BeginObject() { Open('{'); return *this; }
TJsonWriter& TJsonWriter::EndObject() { Close('}'); return *this; }
TJsonWriter& TJsonWriter::BeginArray() { Open('['); return *this; }
TJsonWriter& TJsonWriter::EndArray() { Close(']'); return *this; }

TJsonWriter& TJsonWriter::Key(std::string_view key) {
  BeforeValue();
  FText += Quote(key) + ": ";
  FAfterKey = true;
  return *this;
}

TJsonWriter& TJsonWriter::String(std::string_view value) {
  BeforeValue();
  FText += Quote(value);
  return *this;
}

TJsonWriter& TJsonWriter::Number(int64_t value) {
  BeforeValue();
  FText += std::to_string(value);
  return *this;
}

TJsonWriter& TJsonWriter::Number(double value) {
  BeforeValue();
  if (!std::isfinite(value)) {
    FText += "null";
    return *this;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  FText += buffer;
  return *this;
}

TJsonWriter& TJsonWriter::Bool(bool value) {
  BeforeValue();
  FText += value ? "true" : "false";
  return *this;
}

TJsonWriter& TJsonWriter::Null() {
  BeforeValue();
  FText += "null";
  return *this;
}

TJsonWriter& TJsonWriter::Strings(const std::vector<std::string>& values) {
  BeginArray();
  for (const auto& v : values) String(v);
  return EndArray();
}

std::string TJsonWriter::Text() const { return FHasItems.empty() ? FText + "\n" : FText; }

std::string TJsonWriter::Quote(std::string_view text) {
  const std::string clean = SanitizeUtf8(text);
  std::string out = "\"";
  for (unsigned char c : clean) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}
