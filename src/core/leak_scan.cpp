// Leak checking in the sanitizer build.
//
// At the end of a process the leak checker looks for pointers to heap blocks
// in every writable segment of every loaded object. This library's module
// tables are some 680 MB of numbers, names and code addresses, never a heap
// pointer, and reading them all (each page brought in) costs about two
// seconds at the end of every process, ten times a small run.
//
// With LSAN_OPTIONS=use_globals=0 (the test suite sets it) the checker reads
// the root regions given here instead: the writable segments of every object
// loaded when the process ends, less this library's exported objects of
// 64 KiB or more, which are those tables. Without that option the regions
// are read twice, which changes nothing.
//
// An exported object that large holding heap pointers would be reported as
// leaking blocks: keep such objects small or out of the export list.

#if defined(__SANITIZE_ADDRESS__)

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint64_t table_size = 64 * 1024;

struct Range {
  std::uintptr_t first;
  std::uintptr_t last;  // one past
};

// The exported objects of `size` >= table_size in the file `path`, at
// their addresses once loaded at `base`.
std::vector<Range> exported_tables(const char* path, std::uintptr_t base) {
  std::vector<Range> tables;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tables;
  struct stat st {};
  void* map = MAP_FAILED;
  if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(Elf64_Ehdr)))
    map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return tables;
  const auto* bytes = static_cast<const unsigned char*>(map);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes);
  const bool elf64 = std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64;
  if (elf64 && eh->e_shentsize == sizeof(Elf64_Shdr) && eh->e_shoff + std::uint64_t{eh->e_shnum} * sizeof(Elf64_Shdr) <= size) {
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(bytes + eh->e_shoff);
    for (int s = 0; s < eh->e_shnum; ++s) {
      if (sh[s].sh_type != SHT_DYNSYM || sh[s].sh_entsize != sizeof(Elf64_Sym) || sh[s].sh_offset + sh[s].sh_size > size)
        continue;
      const auto* sym = reinterpret_cast<const Elf64_Sym*>(bytes + sh[s].sh_offset);
      const std::uint64_t count = sh[s].sh_size / sizeof(Elf64_Sym);
      for (std::uint64_t k = 0; k < count; ++k) {
        if (ELF64_ST_TYPE(sym[k].st_info) != STT_OBJECT || sym[k].st_shndx == SHN_UNDEF || sym[k].st_size < table_size)
          continue;
        tables.push_back({base + sym[k].st_value, base + sym[k].st_value + sym[k].st_size});
      }
    }
  }
  munmap(map, static_cast<std::size_t>(st.st_size));
  std::sort(tables.begin(), tables.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
  return tables;
}

// Registers [first, last) less the tables, which are sorted.
void register_less(std::uintptr_t first, std::uintptr_t last, const std::vector<Range>& tables) {
  for (const Range& t : tables) {
    if (t.last <= first || t.first >= last) continue;
    if (t.first > first) __lsan_register_root_region(reinterpret_cast<void*>(first), t.first - first);
    first = std::max(first, t.last);
  }
  if (last > first) __lsan_register_root_region(reinterpret_cast<void*>(first), last - first);
}

int register_object(dl_phdr_info* info, std::size_t, void* data) {
  // dli_fbase is where this library's file is mapped, which is its dlpi_addr
  // (the first segment of a shared object is at address 0).
  const Dl_info& own = *static_cast<const Dl_info*>(data);
  const bool this_library = own.dli_fname != nullptr && info->dlpi_addr == reinterpret_cast<std::uintptr_t>(own.dli_fbase);
  const std::vector<Range> tables = this_library ? exported_tables(own.dli_fname, info->dlpi_addr) : std::vector<Range>{};
  for (int p = 0; p < info->dlpi_phnum; ++p) {
    const auto& ph = info->dlpi_phdr[p];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0 || ph.p_memsz == 0) continue;
    const std::uintptr_t first = info->dlpi_addr + ph.p_vaddr;
    register_less(first, first + ph.p_memsz, tables);
  }
  return 0;
}

// Runs at exit before the leak check, which the sanitizer's run-time set up
// before this library was loaded: the objects loaded by then are all there.
void register_roots() {
  // Unknown to the loader, the library still has every segment registered,
  // its tables included.
  Dl_info own{};
  if (dladdr(reinterpret_cast<void*>(&register_roots), &own) == 0) own = Dl_info{};
  dl_iterate_phdr(register_object, &own);
}

[[gnu::constructor]] void install() { std::atexit(register_roots); }

}  // namespace

#endif
