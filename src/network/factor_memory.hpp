// Memory of the numeric factors of one sparse instance, kept from one
// factorisation to the next.
//
// SuiteSparse makes new numeric objects in fresh memory at every full
// factorisation (KLU's, when it cannot refactorise): fresh
// pages fault in and the allocator sees the same large requests again and
// again. While a FactorMemory::Scope lives on a thread, every allocation
// SuiteSparse makes on that thread is served by the instance's pool, and
// blocks it releases go back to the pool instead of the system. A
// factorisation of an unchanged structure asks for the same sizes as the
// last one, so from the second one on it finds every block in the pool.
//
// SuiteSparse's allocation functions are replaced once, at the first Scope,
// by ones that forward to the functions in place before whenever no pool is
// active or a block is not the pool's; so memory that SuiteSparse got
// before, elsewhere or on other threads is released exactly as it would
// have been. Every call that may release a pool block (freeing a numeric
// object) must run inside the Scope of the pool that made it.
//
// A pool is used by one thread at a time, like its instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FactorMemory {
 public:
  FactorMemory() = default;
  FactorMemory(const FactorMemory&) = delete;
  FactorMemory& operator=(const FactorMemory&) = delete;
  ~FactorMemory() { release_unused(); }

  // Makes `pool` the source of SuiteSparse's memory on this thread while it
  // lives (nullptr: the system's, as without a scope).
  class Scope {
   public:
    explicit Scope(FactorMemory* pool);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    FactorMemory* saved_;
  };

  // Frees every block not in use. Blocks in use (a numeric object still
  // alive) stay.
  void release_unused();
  // Ends one factorisation: blocks no factorisation has used for a while
  // are freed, so the pool holds what the recent factorisations need.
  void end_factorisation();

  // For the tests and benchmarks: blocks held, and blocks obtained from the
  // system since the pool was made.
  std::size_t blocks() const { return blocks_.size(); }
  std::int64_t system_allocations() const { return system_allocations_; }

  // The hooks' side; not for other callers.
  void* take(std::size_t size);
  void* resize(void* p, std::size_t size);
  bool give_back(void* p);

 private:
  struct Block {
    void* p;
    std::size_t capacity;
    bool in_use;
    std::int64_t last_used;  // factorisation count when last taken
  };
  Block* find(void* p);

  std::vector<Block> blocks_;
  std::int64_t factorisations_ = 0;
  std::int64_t system_allocations_ = 0;
};
