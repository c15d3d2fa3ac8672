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
      // Several in one line (an item line: source, mark, target).
      {"2026-01-01 [Add]  [OK]  sftp://a:pw1@h/x -> ftp://b:pw2@k/y",
       "2026-01-01 [Add]  [OK]  sftp://a@h/x -> ftp://b@k/y"},
      {"Critical error: \"ftp://u:pw@h/d\" cannot be listed", "Critical error: \"ftp://u@h/d\" cannot be listed"},
      // Nothing to remove.
      {"ftp://user@host/dir", "ftp://user@host/dir"},
      {"ftp://host:21/dir:x@y", "ftp://host:21/dir:x@y"},  // ":" and "@" in the path only
      {"/home/u/a:b@c", "/home/u/a:b@c"},
      {"://a:b@c", "://a:b@c"},  // no scheme
      {"", ""},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderDisplayText(c.text), c.shown) << c.text;
}
