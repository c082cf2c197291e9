// Largest differences between two trajectory files of the same case over
// the times both hold: the bus voltage magnitudes (recorded in the polar
// form) and the machine speeds, with the time and the name where each
// occurs. Used by run_step_change_accuracy.sh.
//
// Usage: trajectory_compare A.bin B.bin [FROM]  (times before FROM ignored)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// The payloads of the records of a sequential unformatted file, subrecords
// joined (a negative length announces a continuation).
std::vector<std::string> records(const char* path) {
  // The whole file is read into memory; a file that cannot be opened gives an empty string and so
  // no records.
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t at = 0;
  // Each subrecord has a 4-byte length before its payload and a copy after it, so framing costs 8
  // bytes; the trailing copy is skipped unread.
  while (at + 8 <= b.size()) {
    std::string payload;
    for (;;) {
      std::int32_t lead = 0;
      std::memcpy(&lead, b.data() + at, 4);
      const std::size_t n = static_cast<std::size_t>(std::abs(lead));
      // A truncated subrecord ends the scan, dropping the record being joined and keeping the
      // complete ones before it.
      if (at + 8 + n > b.size()) return out;
      payload.append(b, at + 4, n);
      at += 8 + n;
      if (lead >= 0) break;
    }
    out.push_back(std::move(payload));
  }
  return out;
}

// A row holds the time first, then two columns per bus with the magnitude at 1+2k, then the other
// groups; speed_column gives each machine's speed index into a row.
struct Trajectory {
  std::vector<std::string> buses, machines;
  std::vector<std::size_t> speed_column;
  std::map<long long, std::vector<double>> rows;  // by time in microseconds
};

bool read(const char* path, Trajectory& t) {
  const std::vector<std::string> r = records(path);
  std::size_t i = 0;
  // A count is a record of exactly 4 bytes; any other record reads as 0 but is still consumed, so
  // i stays in step with the header layout.
  auto count = [&]() -> std::int32_t {
    std::int32_t n = 0;
    if (i < r.size() && r[i].size() == 4) std::memcpy(&n, r[i].data(), 4);
    ++i;
    return n;
  };
  auto names = [&](std::vector<std::string>* out) {
    const std::int32_t n = count();
    for (std::int32_t k = 0; k < n && i < r.size(); ++k, ++i)
      if (out) out->push_back(r[i].substr(0, r[i].find_last_not_of(' ') + 1));
    return n;
  };
  const std::size_t buses = static_cast<std::size_t>(names(&t.buses));
  // For example, 2 buses and three lists of one name each give width 1+4+1+2+6 = 14.
  std::size_t width = 1 + 2 * buses + static_cast<std::size_t>(names(nullptr));
  width += 2 * static_cast<std::size_t>(names(nullptr)) + 6 * static_cast<std::size_t>(names(nullptr));
  for (int group = 0; group < 4; ++group) {
    const std::int32_t units = count();
    for (std::int32_t u = 0; u < units && i < r.size(); ++u) {
      if (group == 0) {
        t.machines.push_back(r[i].substr(0, r[i].find_last_not_of(' ') + 1));
        // Each machine takes 15 columns plus one per name in its two lists, with its speed fourth
        // of the 15; with width 14 the first machine's speed is column 17.
        t.speed_column.push_back(width + 3);
        width += 15;
      }
      ++i;
      for (int list = 0; list < (group == 0 ? 2 : 1); ++list) width += static_cast<std::size_t>(names(nullptr));
    }
  }
  // After the header, records come in pairs: the first is skipped, the second holds whole rows of
  // width doubles, and a trailing partial row is ignored.
  for (; i + 1 < r.size(); i += 2)
    for (std::size_t at = 0; at + 8 * width <= r[i + 1].size(); at += 8 * width) {
      std::vector<double> row(width);
      std::memcpy(row.data(), r[i + 1].data() + at, 8 * width);
      // Times are rounded to microseconds, so 0.0125 s becomes key 12500 and equal times match
      // across files; a repeated time keeps the last row.
      t.rows[std::llround(row[0] * 1e6)] = std::move(row);
    }
  return !t.rows.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: trajectory_compare A.bin B.bin [FROM]\n");
    return 2;
  }
  Trajectory a, b;
  if (!read(argv[1], a) || !read(argv[2], b) || a.buses != b.buses || a.machines != b.machines) {
    std::fprintf(stderr, "unreadable or different trajectories\n");
    return 1;
  }
  // atof gives 0 for text that is not a number, so then no time is excluded.
  const double from = argc > 3 ? std::atof(argv[3]) : 0.0;
  double dv = 0.0, dw = 0.0, tv = 0.0, tw = 0.0;
  std::string nv, nw;
  std::size_t common = 0;
  // Rows come in increasing time and only a strictly larger difference replaces the maximum, so a
  // tie reports the earliest time; with no nonzero difference the names stay empty and the times
  // 0.
  for (const auto& [key, ra] : a.rows) {
    const auto it = b.rows.find(key);
    if (it == b.rows.end() || ra[0] < from) continue;
    ++common;
    const std::vector<double>& rb = it->second;
    for (std::size_t k = 0; k < a.buses.size(); ++k)
      if (const double d = std::abs(ra[1 + 2 * k] - rb[1 + 2 * k]); d > dv) dv = d, tv = ra[0], nv = a.buses[k];
    for (std::size_t m = 0; m < a.machines.size(); ++m) {
      const std::size_t c = a.speed_column[m];
      if (const double d = std::abs(ra[c] - rb[c]); d > dw) dw = d, tw = ra[0], nw = a.machines[m];
    }
  }
  std::printf("%zu common records; largest |V| difference %.3g pu (bus %s, t = %.3f s); "
              "largest speed difference %.3g pu (machine %s, t = %.3f s)\n",
              common, dv, nv.c_str(), tv, dw, nw.c_str(), tw);
  return 0;
}
