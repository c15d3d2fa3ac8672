#include "libs/utils/MailMessage.h"

#include <gtest/gtest.h>

TEST(MailMessage, RecipientsFromTheList) {
  struct Case {
    const char* list;
    std::vector<std::pair<std::string, std::string>> expected;  // name, address
  } cases[] = {
      // A name with its address, a bare address, and an empty last part.
      {" Ann Lee < ann@example.org > ; bob@example.org;", {{"Ann Lee", "ann@example.org"}, {"", "bob@example.org"}}},
      {";; ; \t;", {}},
      {"Empty <>;x@y.z", {{"", "x@y.z"}}},
      {"Jürgen Müller <jm@example.de>", {{"Jürgen Müller", "jm@example.de"}}},
      {"a <b> <c@d.e>", {{"a <b>", "c@d.e"}}},  // the last bracket pair is the address
  };
  for (const Case& c : cases) {
    const auto got = ParseRecipients(c.list);
    ASSERT_EQ(got.size(), c.expected.size()) << c.list;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Name, c.expected[i].first) << c.list;
      EXPECT_EQ(got[i].Address, c.expected[i].second) << c.list;
    }
  }
}

TEST(MailMessage, AddressesThatCannotCarryCommandsOrHeaders) {
  for (const char* ok : {"ann@example.org", "a.b+c@x", "jörg@bücher.de"}) EXPECT_TRUE(IsValidMailAddress(ok)) << ok;
  for (const char* bad : {"", "ann", "@x", "ann@", "a b@x", "ann@x>\r\nRCPT TO:<e@vil", "a\n@x", "\"a\"@x", "a,b@x"})
    EXPECT_FALSE(IsValidMailAddress(bad)) << bad;
}

TEST(MailMessage, HeadersAndBodyOnTheWire) {
  TMailMessage m;
  m.From = {"Quillmere, Notification", "qm@example.org"};
  m.To = {{"Jürgen Müller", "jm@example.de"}, {"", "bob@example.org"}};
  m.Subject = "Backup Fertig at 2026-12-17\r\nBcc: x@y";
  m.Body = std::string(200, 'x') + "\r\n.\r\nend";
  const std::string text = RenderMailMessage(m, "Thu, 17 Dec 2026 08:00:00 +0100", "1@host");
  EXPECT_NE(text.find("From: \"Quillmere, Notification\" <qm@example.org>\r\n"), std::string::npos);
  // Non-ASCII names are encoded words; nothing of the subject starts a new header.
  EXPECT_NE(text.find("To: =?UTF-8?B?" + Base64Encode("Jürgen Müller") + "?= <jm@example.de>,\r\n <bob@example.org>\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Subject: Backup Fertig at 2026-12-17  Bcc: x@y\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
  EXPECT_NE(text.find("Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"),
            std::string::npos);
  // Body lines of at most 76 characters, whatever the text's line lengths.
  const size_t body = text.find("\r\n\r\n") + 4;
  for (size_t at = body; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - at, 76u);
    at = end + 2;
  }
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
}

TEST(MailMessage, LongNonAsciiSubjectSplitsBetweenCharacters) {
  std::string subject(44, 'a');
  for (int i = 0; i < 30; ++i) subject += "\xC3\xA4";  // ä
  const std::string text = EncodeHeaderText(subject);
  // The first word ends before the two bytes of an "ä" that would straddle its limit.
  EXPECT_EQ(text.substr(0, text.find("?=") + 2), "=?UTF-8?B?" + Base64Encode(std::string(44, 'a')) + "?=");
  EXPECT_NE(text.find("?=\r\n =?UTF-8?B?"), std::string::npos);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find("\r\n", at), text.size());
    EXPECT_LE(end - at, 76u);
    at = end + 2;
  }
}
