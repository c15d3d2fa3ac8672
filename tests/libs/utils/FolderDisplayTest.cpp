#include "libs/utils/FolderDisplay.h"

#include <gtest/gtest.h>

TEST(FolderDisplay, PasswordsLeaveEveryAddressInTheText) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"ftp://user:secret@host/dir", "ftp://user@host/dir"},
      {"sftp://user:secret@host:2222/dir/a.txt", "sftp://user@host:2222/dir/a.txt"},
      {"ftps://user:secret@host", "ftps://user@host"},
      {"ftp://user:@host/dir", "ftp://user@host/dir"},  // an empty password
      {"ftp://:secret@host/dir", "ftp://@host/dir"},
      // A login name with "@": the user part ends at the last "@" before the path.
      {"ftp://me@mail.example:se:cr@et@host/dir", "ftp://me@mail.example@host/dir"},
      {"ftp://u:p@[::1]:21/x", "ftp://u@[::1]:21/x"},
      // A password typed with characters an address would escape ("/", a space, "|", a
      // quote): what stands after the ":" is no port, so the login runs to its "@".
      {"ftp://tester:Pa5/5wd@127.0.0.1:2121/dir", "ftp://tester@127.0.0.1:2121/dir"},
      {"ftp://tester:Pa55 wd@host/dir", "ftp://tester@host/dir"},
      {"sftp://u:a|b\"c'd<e>f\tg@host", "sftp://u@host"},
      {"ftp://u:p/w@h/x -> ftp://b:p w2@k/y", "ftp://u@h/x -> ftp://b@k/y"},
      // Several in one line (an item line: source, mark, target).
      {"2026-01-01 [Add]  [OK]  sftp://a:pw1@h/x -> ftp://b:pw2@k/y",
       "2026-01-01 [Add]  [OK]  sftp://a@h/x -> ftp://b@k/y"},
      {"Critical error: \"ftp://u:pw@h/d\" cannot be listed", "Critical error: \"ftp://u@h/d\" cannot be listed"},
      // Nothing to remove.
      {"ftp://user@host/dir", "ftp://user@host/dir"},
      {"ftp://host:21/dir:x@y", "ftp://host:21/dir:x@y"},  // ":" and "@" in the path only
      {"ftp://host:21 is down: mail admin@example.com", "ftp://host:21 is down: mail admin@example.com"},
      {"ftp://[::1]:21/x -> mail admin@example.com", "ftp://[::1]:21/x -> mail admin@example.com"},
      {"/home/u/a:b@c", "/home/u/a:b@c"},
      {"://a:b@c", "://a:b@c"},  // no scheme
      {"", ""},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderDisplayText(c.text), c.shown) << c.text;
}
