#include "decomposed/engine_support.hpp"

#include <cfenv>
#include <mutex>

#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"

namespace decomp {

namespace {

constexpr int watched = FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;

std::atomic<bool> fp_raised{false};

}  // namespace

std::int32_t subnet_chunk() { return std::max<std::int32_t>(CHUNK_SUBS, 1); }
std::int32_t dctl_chunk() { return std::max<std::int32_t>(CHUNK_DCTLS, 1); }

void report_error(std::string_view line) {
  std::lock_guard<std::mutex> g(LOG_FILE_LOCK);
  fio::write_line(UNITS_mp_LOG, line);
  SETTINGS_mp_ERROR_FLAG = true;
}

void gather_fp_exceptions() {
  if (std::fetestexcept(watched) != 0) {
    fp_raised.store(true, std::memory_order_relaxed);
    std::feclearexcept(watched);
  }
}

bool take_fp_exceptions() {
  gather_fp_exceptions();
  return fp_raised.exchange(false, std::memory_order_relaxed);
}

}  // namespace decomp
