/*
 * Tests a prefetcher that reads folder listings on worker threads ahead of the consumer and hands
 * each batch back by the ticket its request returned. ReadAll requests every folder first, then
 * takes the tickets in order, turns each batch into text and recycles it. The first test checks
 * that every thread count and window gives the same texts as the zero-thread reading. The second
 * checks that taking a ticket out of turn returns nothing instead of blocking.
 */
#include "libs/compare/FolderPrefetcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "tests/support/TempDir.h"

namespace {

// Everything a batch says, as text, to compare readings.
std::string Describe(const TFolderBatch& b) {
  // The text holds the open and read errors and every entry's name, kind, size and exclusion mark,
  // so two readings are equal exactly when their batches say the same things.
  std::string out = b.Request.Path + " open=" + std::to_string(b.OpenError) +
                    " read=" + std::to_string(b.ReadError) + ":";
  for (const auto& e : b.Entries)
    out += " " + std::string(b.NameOf(e)) + "/" + std::to_string(int(e.Kind)) + "/" +
           std::to_string(e.Size) + (e.Excluded ? "x" : "");
  return out;
}

std::vector<std::string> ReadAll(const std::vector<std::string>& folders, unsigned threads, size_t window,
                                 std::atomic<int>* classified = nullptr) {
  TFolderPrefetcher prefetcher(threads, window, [&](TFolderBatch& b) {
    // The classifier excludes names starting with 'x', so every folder's "xskip" shows up with a
    // trailing "x".
    for (auto& e : b.Entries) e.Excluded = b.NameOf(e).front() == 'x';
    if (classified) ++*classified;
  });
  std::vector<TFolderPrefetcher::TTicket> tickets;
  for (const auto& f : folders) tickets.push_back(prefetcher.Request({f, true, "", "", true}));
  std::vector<std::string> out;
  for (auto t : tickets) {
    // Each batch is described before it is recycled, because a recycled batch may be refilled for
    // a later folder.
    auto batch = prefetcher.Take(t);
    out.push_back(Describe(*batch));
    prefetcher.Recycle(std::move(batch));  // reused by later folders
  }
  return out;
}

}  // namespace

TEST(FolderPrefetcher, ReadsAheadButHandsOutInRequestOrder) {
  TempDir tmp;
  std::vector<std::string> folders;
  for (int d = 0; d < 40; ++d) {
    const std::string dir = tmp / ("d" + std::to_string(d));
    // Folder dN holds N % 7 files of 0, 1, 2... bytes; for example, d3 holds f0, f1 and f2 of 0, 1
    // and 2 bytes.
    for (int f = 0; f < d % 7; ++f) WriteTextFile(dir + "/f" + std::to_string(f), std::string(f, 'a'));
    WriteTextFile(dir + "/xskip", "");
    folders.push_back(dir);
    // A missing folder follows d3, d13, d23 and d33, so the fifth reading (index 4) is the one
    // after d3.
    if (d % 10 == 3) folders.push_back(tmp / "missing" + std::to_string(d));
  }
  WriteTextFile(tmp / "a-file", "");
  folders.push_back(tmp / "a-file");

  std::atomic<int> classified{0};
  // The classifier must run once per request, including the missing folders and the plain file.
  const auto inline0 = ReadAll(folders, 0, 1, &classified);
  EXPECT_EQ(classified.load(), static_cast<int>(folders.size()));
  for (unsigned threads : {1u, 4u})
    for (size_t window : {1u, 3u, 64u}) EXPECT_EQ(ReadAll(folders, threads, window), inline0);

  // d0 has no "f" files, so its only entry is the empty, excluded "xskip".
  EXPECT_NE(inline0[0].find(" xskip/0/0x"), std::string::npos) << inline0[0];
  EXPECT_NE(inline0[4].find("open=" + std::to_string(ENOENT)), std::string::npos) << inline0[4];
  EXPECT_NE(inline0.back().find("open=" + std::to_string(ENOTDIR)), std::string::npos);
}

TEST(FolderPrefetcher, UntakenRequestsDoNotHoldUpTheEnd) {
  TempDir tmp;
  for (int d = 0; d < 20; ++d) WriteTextFile(tmp / ("d" + std::to_string(d) + "/f"), "");
  TFolderPrefetcher prefetcher(4, 2, {});
  for (int d = 0; d < 20; ++d) prefetcher.Request({tmp / ("d" + std::to_string(d)), true, "", "", true});
  auto first = prefetcher.Take(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Entries.size(), 1u);
  // Ticket 5 is taken while tickets 1 to 4 are still open.
  EXPECT_FALSE(prefetcher.Take(5));  // out of order: refused, not a hang
}
