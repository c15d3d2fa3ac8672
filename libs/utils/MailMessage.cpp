#include "libs/utils/MailMessage.h"

#include "libs/base/StrUtils.h"

namespace {

constexpr size_t kBase64LineLength = 76;

bool IsPrintableAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Characters that a display name may hold without quoting (RFC 5322 atext and blanks).
bool IsPlainNameChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view(" !#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Encoded words of at most 75 characters: the UTF-8 text is cut only between whole
// characters, so each word decodes on its own.
std::string EncodedWords(std::string_view text) {
  constexpr size_t kMaxBytesPerWord = 45;  // 60 base64 characters + 12 of the frame
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = std::min(text.size(), i + kMaxBytesPerWord);
    while (end < text.size() && end > i + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64Encode(text.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::vector<TMailAddress> ParseRecipients(std::string_view list) {
  std::vector<TMailAddress> result;
  for (const std::string& part : SplitString(list, ";")) {
    TMailAddress a;
    const size_t open = part.rfind('<');
    const size_t close = part.rfind('>');
    // "(.*)<(.*)>": the greedy first group takes everything up to the last "<".
    if (open != std::string::npos && close != std::string::npos && close > open) {
      a.Name = Trim(std::string_view(part).substr(0, open));
      a.Address = Trim(std::string_view(part).substr(open + 1, close - open - 1));
    } else {
      a.Address = Trim(part);
    }
    if (!a.Address.empty()) result.push_back(std::move(a));
  }
  return result;
}

bool IsValidMailAddress(std::string_view address) {
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size() || address.size() > 254) return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"' || c == '\\' || c == ',' || c == ';') return false;
  return true;
}

std::string EncodeHeaderText(std::string_view text) {
  std::string flat(text);
  for (char& c : flat)
    if (c == '\r' || c == '\n') c = ' ';
  if (IsPrintableAscii(flat)) return flat;
  return EncodedWords(flat);
}

std::string FormatMailbox(const TMailAddress& a) {
  if (a.Name.empty()) return "<" + a.Address + ">";
  std::string name = EncodeHeaderText(a.Name);
  if (name.rfind("=?UTF-8?", 0) != 0) {
    bool plain = true;
    for (char c : name) plain = plain && IsPlainNameChar(c);
    if (!plain) {
      std::string quoted = "\"";
      for (char c : name) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
      }
      name = quoted + "\"";
    }
  }
  return name + " <" + a.Address + ">";
}

std::string RenderMailMessage(const TMailMessage& m, const std::string& date, const std::string& messageId) {
  std::string text;
  text += "Date: " + date + "\r\n";
  text += "From: " + FormatMailbox(m.From) + "\r\n";
  text += "To: ";
  for (size_t i = 0; i < m.To.size(); ++i) text += (i ? ",\r\n " : "") + FormatMailbox(m.To[i]);
  text += "\r\n";
  text += "Subject: " + EncodeHeaderText(m.Subject) + "\r\n";
  text += "Message-ID: <" + messageId + ">\r\n";
  text += "MIME-Version: 1.0\r\n";
  text += "Content-Type: text/plain; charset=UTF-8\r\n";
  text += "Content-Transfer-Encoding: base64\r\n";
  text += "\r\n";
  const std::string body = Base64Encode(m.Body);
  text.reserve(text.size() + body.size() + body.size() / kBase64LineLength * 2 + 2);
  for (size_t i = 0; i < body.size(); i += kBase64LineLength) {
    text.append(body, i, kBase64LineLength);
    text += "\r\n";
  }
  return text;
}
