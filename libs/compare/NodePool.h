// A pool for the tree nodes of the file queue's map. A million nodes of 40 bytes each would
// cost 48 bytes apiece from the general allocator (its header and rounding); from the pool they
// cost 40. Single-object allocations of the pool's node size come from the pool, anything else
// from operator new.
//
// Threads: none of its own; the map it serves is changed under the queue's lock.
// Ownership: the arena frees its chunks when destroyed or on Release; it must outlive every
// container that allocates from it.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

class TNodeArena {
 public:
  TNodeArena() = default;
  ~TNodeArena() { FreeChunks(); }
  TNodeArena(const TNodeArena&) = delete;
  TNodeArena& operator=(const TNodeArena&) = delete;

  void* Allocate(size_t size);
  void Deallocate(void* p, size_t size);
  // Returns every chunk to the system; only when no node is in use (false otherwise).
  bool Release();
  size_t LiveNodes() const { return FLive; }

 private:
  struct TFree {
    TFree* Next;
  };
  static constexpr size_t kNodesPerChunk = 1024;
  void FreeChunks();
  size_t FSize = 0;  // fixed by the first allocation
  TFree* FFree = nullptr;
  char* FCur = nullptr;
  size_t FLeft = 0;
  size_t FLive = 0;
  std::vector<void*> FChunks;
};

template <class T>
struct TNodePoolAllocator {
  using value_type = T;
  TNodeArena* Arena;
  explicit TNodePoolAllocator(TNodeArena* arena) : Arena(arena) {}
  template <class U>
  TNodePoolAllocator(const TNodePoolAllocator<U>& other) : Arena(other.Arena) {}
  T* allocate(size_t n) {
    if (n == 1) return static_cast<T*>(Arena->Allocate(sizeof(T)));
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) {
    if (n == 1)
      Arena->Deallocate(p, sizeof(T));
    else
      ::operator delete(p);
  }
  template <class U>
  bool operator==(const TNodePoolAllocator<U>& other) const {
    return Arena == other.Arena;
  }
};
