// Writes a benchmark tree to disk exactly as its layout says: folders, then files in
// parallel, each with its size, bytes and modification time. The tree is the same on
// every run with the same shape, whatever the thread count. Call from one thread; it
// starts and joins its own workers. Failures come back as error text (empty = success).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/kit/TreeLayout.h"

namespace benchkit {

struct TGenerateResult {
  std::string Error;
  uint64_t Files = 0;
  uint64_t Folders = 0;
  uint64_t Bytes = 0;
};

// `root` is created when missing; files that already exist there are an error.
TGenerateResult GenerateTree(const TTreeLayout& layout, const std::string& root, unsigned threads);

// Writes one file below the open folder `dirfd`: `size` bytes of content stream `seed`,
// then the modification (and access) time. With `replace` an existing file is rewritten
// in place, else it must not exist. `buffer` is scratch space reused between calls.
std::string WriteGeneratedFile(int dirfd, const std::string& name, uint64_t size, uint64_t seed,
                               int64_t mtimeSec, uint32_t mtimeNsec, bool replace,
                               std::vector<char>& buffer);

// Creates `path` and its missing parents (mode 0755). Error text, empty on success.
std::string MakeFolders(const std::string& path);

}  // namespace benchkit
