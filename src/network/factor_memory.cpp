/*
 * Routes SuiteSparse's allocation hooks through a per-thread pool. The first Scope installs the
 * hooks once; after that, each request goes to the active FactorMemory, or to the previously
 * installed functions when no pool is active or a pointer is not the pool's. The pool keeps a list
 * of blocks and hands out the smallest free one that fits, asking the previous malloc only when
 * none fits. Freeing only marks a block unused. end_factorisation advances a counter and frees
 * blocks left idle too long, and release_unused frees every idle block.
 */
#include "network/factor_memory.hpp"

#include <SuiteSparse_config.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

// A block no factorisation has taken for this many factorisations is freed.
constexpr std::int64_t idle_factorisations = 8;

// Thread-local, so a Scope on one thread never routes another thread's allocations into its pool;
// Scope saves and restores it, so scopes nest.
thread_local FactorMemory* current = nullptr;

// SuiteSparse's functions as they were before ours.
struct Previous {
  void* (*malloc_func)(std::size_t) = nullptr;
  void* (*calloc_func)(std::size_t, std::size_t) = nullptr;
  void* (*realloc_func)(void*, std::size_t) = nullptr;
  void (*free_func)(void*) = nullptr;
};
Previous previous;
std::once_flag installed;

void* pool_malloc(std::size_t size) { return current ? current->take(size) : previous.malloc_func(size); }

void* pool_calloc(std::size_t n, std::size_t size) {
  if (!current) return previous.calloc_func(n, size);
  // Rejects a count whose product with size would wrap, returning null as calloc does; a zero size
  // skips the division.
  if (size != 0 && n > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  void* p = current->take(n * size);
  if (p) std::memset(p, 0, n * size);
  return p;
}

void* pool_realloc(void* p, std::size_t size) {
  if (!current) return previous.realloc_func(p, size);
  if (p == nullptr) return current->take(size);
  return current->resize(p, size);
}

void pool_free(void* p) {
  if (p == nullptr) return;
  // Pointers the active pool did not hand out, such as memory from before any scope or from
  // another pool, fall through to the previous free.
  if (current && current->give_back(p)) return;
  previous.free_func(p);
}

// Puts the previous functions back when the library is unloaded, so that
// SuiteSparse never calls into code that is gone.
struct Restorer {
  ~Restorer() {
    // Restores only while the hooks are still these; if something replaced them after install,
    // they are left alone.
    if (SuiteSparse_config.malloc_func != pool_malloc) return;
    SuiteSparse_config.malloc_func = previous.malloc_func;
    SuiteSparse_config.calloc_func = previous.calloc_func;
    SuiteSparse_config.realloc_func = previous.realloc_func;
    SuiteSparse_config.free_func = previous.free_func;
  }
} restorer;

void install() {
  std::call_once(installed, [] {
    previous = {SuiteSparse_config.malloc_func, SuiteSparse_config.calloc_func, SuiteSparse_config.realloc_func,
                SuiteSparse_config.free_func};
    // A missing function means the C library's, as SuiteSparse itself takes it.
    if (!previous.malloc_func) previous.malloc_func = std::malloc;
    if (!previous.calloc_func) previous.calloc_func = std::calloc;
    if (!previous.realloc_func) previous.realloc_func = std::realloc;
    if (!previous.free_func) previous.free_func = std::free;
    SuiteSparse_config.malloc_func = pool_malloc;
    SuiteSparse_config.calloc_func = pool_calloc;
    SuiteSparse_config.realloc_func = pool_realloc;
    SuiteSparse_config.free_func = pool_free;
  });
}

}  // namespace

FactorMemory::Scope::Scope(FactorMemory* pool) : saved_(current) {
  install();
  current = pool;
}

FactorMemory::Scope::~Scope() { current = saved_; }

FactorMemory::Block* FactorMemory::find(void* p) {
  for (Block& b : blocks_)
    if (b.p == p) return &b;
  return nullptr;
}

void* FactorMemory::take(std::size_t size) {
  Block* best = nullptr;
  for (Block& b : blocks_)
    if (!b.in_use && b.capacity >= size && (!best || b.capacity < best->capacity)) best = &b;
  if (!best) {
    // A zero-size request still gets one byte so the pointer is distinct and non-null, though the
    // recorded capacity stays 0.
    void* p = previous.malloc_func(size == 0 ? 1 : size);
    if (!p) return nullptr;
    ++system_allocations_;
    blocks_.push_back({p, size, false, 0});
    best = &blocks_.back();
  }
  best->in_use = true;
  // Stamped with the count of finished factorisations, which end_factorisation compares against.
  best->last_used = factorisations_;
  return best->p;
}

void* FactorMemory::resize(void* p, std::size_t size) {
  Block* b = find(p);
  if (!b) return previous.realloc_func(p, size);
  // Shrinking or equal sizes keep the block in place with its capacity unchanged.
  if (size <= b->capacity) return p;
  const std::size_t old_capacity = b->capacity;
  void* q = take(size);  // may move the block records: b is not used after this
  if (!q) return nullptr;  // as realloc: the old block stays valid
  // Copies only the old capacity, all the caller could have written.
  std::memcpy(q, p, old_capacity);
  give_back(p);
  return q;
}

bool FactorMemory::give_back(void* p) {
  Block* b = find(p);
  if (!b) return false;
  b->in_use = false;
  return true;
}

void FactorMemory::release_unused() {
  std::size_t kept = 0;
  for (Block& b : blocks_) {
    // Compacts in place, keeping the order of the remaining blocks.
    if (b.in_use)
      blocks_[kept++] = b;
    else
      previous.free_func(b.p);
  }
  blocks_.resize(kept);
}

void FactorMemory::end_factorisation() {
  ++factorisations_;
  std::size_t kept = 0;
  for (Block& b : blocks_) {
    // Counter is already incremented: a block last taken at 3 survives through count 11 (11-3=8)
    // and is freed at 12.
    if (b.in_use || factorisations_ - b.last_used <= idle_factorisations)
      blocks_[kept++] = b;
    else
      previous.free_func(b.p);
  }
  blocks_.resize(kept);
}
