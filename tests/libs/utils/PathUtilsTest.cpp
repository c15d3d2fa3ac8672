/*
 * Pins down the string-level path helpers: splitting into folder, name and extension, sub-path
 * tests, mapping between roots and parent extraction. It also covers long-path prefixes, drive
 * extraction and the parsing of '//host' paths and sftp, ftp and ftps URLs. On POSIX paths '/' is
 * the only separator and a backslash is an ordinary name character; only forms starting with two
 * backslashes or a drive letter treat it otherwise. Comparisons are byte-exact, so a change of
 * case names a different folder.
 */
#include "libs/utils/PathUtils.h"

#include <gtest/gtest.h>

// ExtractFileExt looks only after the last dot of the file name, so 'b.d' in the folder part is
// ignored and 'c.tar.gz' gives '.gz'. ExcludeTrailingPathDelimiter leaves a lone '/' so the root
// stays a path.
TEST(PathUtils, PartsAndDelimiters) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(ExtractFilePath("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(ExtractFileDir("/a/b/c.txt"), "/a/b");
  EXPECT_EQ(ExtractFileDir("/c.txt"), "/");
  EXPECT_EQ(ExtractFileName("/a/b/c.tar.gz"), "c.tar.gz");
  EXPECT_EQ(ExtractFileExt("/a/b.d/c.tar.gz"), ".gz");
  EXPECT_EQ(ExtractFileExt("/a/b.d/README"), "");
  EXPECT_EQ(ExtractFileNameOnly("/a/report.txt"), "report");
}

// A path is inside only when it is strictly below the root by whole components. Trailing slashes
// on either side make no difference, and an empty root or empty path is never inside anything.
TEST(PathUtils, IsSubPath) {
  struct Case { const char* root; const char* path; bool inside; } cases[] = {
      {"/data/A/", "/data/A", false},  // the folder itself is not inside
      {"/data/A", "/data/A/b", true},
      {"/data/A/", "/data/A/b/", true},
      {"/data/A", "/data/AB", false},
      {"/data/A", "/data/a/b", false},  // byte-exact: another folder on Linux
      {"/data/A", "/data/A\\b", false},  // "A\\b" is a name beside A, not inside it
      {"", "/x", false},
      {"/", "/x", true},
      {"/", "/", false},
      {"/data", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSubPath(c.root, c.path), c.inside) << c.root << " " << c.path;
}

// The part of the path after 'from' is appended to 'to' unchanged, so 'to' may be a URL. When the
// path equals 'from', the result is 'to' plus a slash.
TEST(PathUtils, MapPath) {
  struct Case { const char* path; const char* from; const char* to; const char* expected; } cases[] = {
      {"/src/a/b.txt", "/src", "/dst", "/dst/a/b.txt"},
      {"/src/a/b.txt", "/src/", "/dst/", "/dst/a/b.txt"},
      {"/src/a\\b.txt", "/src", "sftp://h/up", "sftp://h/up/a\\b.txt"},  // "\" is a name character
      {"/src", "/src", "/dst", "/dst/"},  // not inside: no underflow
  };
  for (const Case& c : cases) EXPECT_EQ(MapPath(c.path, c.from, c.to), c.expected) << c.path;
}

// Trailing slashes are dropped before the last component is cut off, and the root is its own
// parent. Backslashes do not separate, so '\dir\sub' has no parent and yields empty.
TEST(PathUtils, ExtractParentPath) {
  struct Case { const char* path; const char* parent; } cases[] = {
      {"/", "/"},          {"a", "a"},           {"/dir", "/"},
      {"/dir/", "/"},      {"/dir/sub", "/dir"}, {"/dir/sub/", "/dir"},
      {"/d/a\\b.txt", "/d"}, {"\\dir\\sub", ""}, {"name", ""},  {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractParentPath(c.path), c.parent) << c.path;
}

// Only drive-letter paths and double-backslash UNC paths gain the '\\?\' prefix, with UNC ones
// becoming '\\?\UNC\'. Already-prefixed paths in either letter case, POSIX and relative paths and
// the empty string pass through untouched.
TEST(PathUtils, ToLongPathKeepsPosixPaths) {
  struct Case { const char* path; const char* expected; } cases[] = {
      {"C:\\data", "\\\\?\\C:\\data"},
      {"\\\\srv\\share\\x", "\\\\?\\UNC\\srv\\share\\x"},
      {"\\\\?\\C:\\data", "\\\\?\\C:\\data"},
      {"\\\\?\\c:\\data", "\\\\?\\c:\\data"},
      {"/home/u/data", "/home/u/data"},
      {"relative/x", "relative/x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToLongPath(c.path), c.expected) << c.path;
}

// The host runs from after the two leading separators to the next separator. The remote part is
// the rest with '/' separators, and it is at least '/'. Both outputs start as 'stale' to show that
// a failed parse clears them.
TEST(PathUtils, ParseRemotePath) {
  struct Case { const char* path; bool ok; const char* host; const char* remote; } cases[] = {
      {"\\\\host\\dir\\sub", true, "host", "/dir/sub"},
      {"//host/", true, "host", "/"},
      {"sftp://user@host:2222/dir/a b", true, "user@host:2222", "/dir/a b"},
      {"C:\\dir", false, "", ""},
      {"/local/dir", false, "", ""},
      {"//host", false, "", ""},
      {"///x/y", true, "x", "/y"},  // the shortest non-empty host after a "//"
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string host = "stale", remote = "stale";
    EXPECT_EQ(ParseRemotePath(c.path, host, remote), c.ok) << c.path;
    EXPECT_EQ(host, c.host) << c.path;
    EXPECT_EQ(remote, c.remote) << c.path;
  }
}

TEST(PathUtils, RemoteUrls) {
  EXPECT_TRUE(IsRemotePath("SFTP://h/x"));
  EXPECT_TRUE(IsRemotePath("ftps://h"));
  EXPECT_FALSE(IsRemotePath("/ftp/x"));
  EXPECT_FALSE(IsRemotePath("//server/share"));

  struct Case { const char* url; bool ok; const char* scheme; const char* user; const char* host; int port; const char* path; } cases[] = {
      {"sftp://me@host:2222/dir/sub", true, "sftp", "me", "host", 2222, "/dir/sub"},
      {"FTP://host", true, "ftp", "", "host", 0, "/"},
      {"ftps://a@b.org@host/x", true, "ftps", "a@b.org", "host", 0, "/x"},
      {"sftp://[::1]:22/x", true, "sftp", "", "::1", 22, "/x"},
      {"sftp://host:0/x", false, "", "", "", 0, ""},
      {"sftp://host:abc/x", false, "", "", "", 0, ""},
      {"sftp:///x", false, "", "", "", 0, ""},
      {"http://host/x", false, "", "", "", 0, ""},
  };
  for (const Case& c : cases) {
    TRemoteUrl u;
    ASSERT_EQ(ParseRemoteUrl(c.url, u), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(u.Scheme, c.scheme);
    EXPECT_EQ(u.User, c.user);
    EXPECT_EQ(u.Host, c.host);
    EXPECT_EQ(u.Port, c.port);
    EXPECT_EQ(u.Path, c.path);
  }
}

// A drive is one of these: a label ending in ':' before the first '/', the '//server/share' part
// of a share path, the first folder under /mnt, the third level under /media or /run/media, or the
// scheme, host and port of a URL. Anything else falls back to '/'. A ':' after a '/', as in '12:30
// notes', is part of a name.
TEST(PathUtils, ExtractDrive) {
  struct Case { const char* path; const char* drive; } cases[] = {
      {"Backup Disk:/Photos", "Backup Disk:"},
      {"Backup:", "Backup:"},
      {"//nas/photos/2020", "//nas/photos"},
      {"\\\\nas\\photos\\2020", "//nas/photos"},
      {"/media/ann/USB/dir/f", "/media/ann/USB"},
      {"/run/media/ann/USB", "/run/media/ann/USB"},
      {"/mnt/disk/x", "/mnt/disk"},
      {"/media/ann", "/"},
      {"/home/ann/12:30 notes", "/"},
      {"sftp://h:22/dir", "sftp://h:22"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtractDrive(c.path), c.drive) << c.path;
}

// Only characters forbidden in names are removed; other bytes, including 0xFF and a line break,
// are kept. SafeFilePath keeps the '/' separators of the folder part while cleaning the name.
TEST(PathUtils, SafeNames) {
  EXPECT_EQ(RemoveInvalidFileChars("a:b*c?.txt"), "abc.txt");
  EXPECT_EQ(RemoveInvalidFileChars("a/b\\c<d>e|f\"g"), "abcdefg");
  EXPECT_EQ(RemoveInvalidFileChars("bad\xFF\nname"), "bad\xFF\nname");  // bytes kept as they are
  EXPECT_EQ(RemoveInvalidFileChars(""), "");
  EXPECT_EQ(SafeFilePath("/var/log/qm/My: Task?.log"), "/var/log/qm/My Task.log");
  EXPECT_EQ(SafeFilePath("plain.log"), "plain.log");
}
