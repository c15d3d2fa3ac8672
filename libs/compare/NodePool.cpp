/*
 * Hands out nodes of one fixed size, reusing freed nodes from an intrusive list before cutting new
 * ones from 1024-node chunks.
 */
#include "libs/compare/NodePool.h"

namespace {
// Rounds up to pointer alignment; with 8-byte pointers, 36 becomes 40.
size_t Rounded(size_t size) { return (size + alignof(void*) - 1) & ~(alignof(void*) - 1); }
}  // namespace

void* TNodeArena::Allocate(size_t size) {
  size = Rounded(size);
  if (FSize == 0) FSize = size;
  // The first size fixes FSize; any other size bypasses the pool.
  if (size != FSize) return ::operator new(size);
  ++FLive;
  if (FFree) {
    TFree* node = FFree;
    FFree = node->Next;
    return node;
  }
  if (FLeft == 0) {
    // Reserving first means push_back cannot throw after the chunk is allocated, so it is never
    // leaked.
    FChunks.reserve(FChunks.size() + 1);
    FCur = static_cast<char*>(::operator new(FSize * kNodesPerChunk));
    FChunks.push_back(FCur);
    FLeft = kNodesPerChunk;
  }
  void* p = FCur;
  FCur += FSize;
  --FLeft;
  return p;
}

void TNodeArena::Deallocate(void* p, size_t size) {
  if (!p) return;
  if (Rounded(size) != FSize) {
    ::operator delete(p);
    return;
  }
  --FLive;
  TFree* node = static_cast<TFree*>(p);
  node->Next = FFree;
  FFree = node;
}

bool TNodeArena::Release() {
  if (FLive != 0) return false;
  FreeChunks();
  return true;
}

void TNodeArena::FreeChunks() {
  for (void* chunk : FChunks) ::operator delete(chunk);
  FChunks.clear();
  FFree = nullptr;
  FCur = nullptr;
  FLeft = 0;
}
