// A plain-text e-mail message and its wire form (RFC 5322 with MIME): UTF-8 text,
// display names and a subject with non-ASCII letters as encoded words, the body in
// base64 (safe for any line length and any byte), CR LF line ends throughout.
// Addresses are checked before use, so no header or SMTP command can be smuggled in
// through one. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TMailAddress {
  std::string Name;     // display name, may be empty
  std::string Address;  // local@domain
};

struct TMailMessage {
  TMailAddress From;
  std::vector<TMailAddress> To;
  std::string Subject;
  std::string Body;  // UTF-8; any line ends
};

// The recipients of a ";"-separated list: "Name <addr>" gives a name and an address
// (both trimmed), anything else an address (trimmed). Parts that are empty or blank, or
// leave no address, are skipped.
std::vector<TMailAddress> ParseRecipients(std::string_view list);
// An address SMTP can carry: one "@" with text on both sides, printable ASCII or UTF-8,
// no blank, control character, quote or angle bracket.
bool IsValidMailAddress(std::string_view address);
// "=?UTF-8?B?...?=" words for a text with anything but printable ASCII; the text itself
// otherwise. Line breaks in the text become blanks.
std::string EncodeHeaderText(std::string_view text);
// "Name <addr>" with the name quoted or encoded as it needs; "<addr>" without a name.
std::string FormatMailbox(const TMailAddress& a);
// The whole message as sent: headers (Date, From, To, Subject, Message-ID, MIME) and
// the body in base64. `date` is the Date header's value (RFC 5322 form).
std::string RenderMailMessage(const TMailMessage& m, const std::string& date, const std::string& messageId);
std::string Base64Encode(std::string_view bytes);
