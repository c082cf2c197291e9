// Support of the observables tests: the fixture case and a reader of
// trajectory files (the records of a sequential unformatted file, with every
// length word checked).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "components/dctl.hpp"
#include "components/twop.hpp"
#include "components/udim.hpp"
#include "core/settings.hpp"
#include "network/frequency.hpp"
#include "network/network_test_support.hpp"
#include "support/log_capture.hpp"
#include "support/test_support.hpp"

namespace trajtest {

// Builds tests/data/observ_case.dat up to the initial state, with no
// injector, two-port or controller, the island speeds nominal (whatever a
// run before it in the process left), and leaves the run flags lowered.
inline void build_observ_case(testsupport::LogCapture& log) {
  nettest::build_case(log, {nettest::data_file("observ_case.dat")});
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  set_omegacoi(1.0);
  UDIM_mp_NBINJ = 0;
  NBTWOP = 0;
  NBDCTL = 0;
}

// The payloads of the file's records, subrecords joined. Fails the test on
// a length word that does not match its partner or the layout.
inline std::vector<std::string> read_records(const std::filesystem::path& p) {
  const std::string bytes = testsupport::read_file(p);
  std::vector<std::string> records;
  std::size_t at = 0;
  auto word = [&](std::size_t pos) {
    std::int32_t v;
    std::memcpy(&v, bytes.data() + pos, 4);
    return v;
  };
  while (at < bytes.size()) {
    std::string payload;
    bool first = true;
    for (;;) {
      EXPECT_LE(at + 4, bytes.size());
      if (at + 4 > bytes.size()) return records;
      const std::int32_t lead = word(at);
      const std::size_t len = static_cast<std::size_t>(lead < 0 ? -static_cast<std::int64_t>(lead) : lead);
      EXPECT_LE(at + 8 + len, bytes.size());
      if (at + 8 + len > bytes.size()) return records;
      payload.append(bytes, at + 4, len);
      const std::int32_t trail = word(at + 4 + len);
      EXPECT_EQ(trail, first ? static_cast<std::int32_t>(len) : -static_cast<std::int32_t>(len));
      at += 8 + len;
      first = false;
      if (lead >= 0) break;
    }
    records.push_back(std::move(payload));
  }
  return records;
}

inline std::int32_t int32_of(const std::string& r) {
  EXPECT_EQ(r.size(), 4u);
  std::int32_t v = 0;
  std::memcpy(&v, r.data(), std::min<std::size_t>(4, r.size()));
  return v;
}

inline std::int64_t int64_of(const std::string& r) {
  EXPECT_EQ(r.size(), 8u);
  std::int64_t v = 0;
  std::memcpy(&v, r.data(), std::min<std::size_t>(8, r.size()));
  return v;
}

inline std::vector<double> reals_of(const std::string& r) {
  EXPECT_EQ(r.size() % 8, 0u);
  std::vector<double> v(r.size() / 8);
  std::memcpy(v.data(), r.data(), v.size() * 8);
  return v;
}

// The header: counts and names in order, as read back. Reading stops after
// the controllers' group; `next` is the index of the first data record.
struct Header {
  std::vector<std::string> buses, shunts, loads, branches;
  struct Unit {
    std::string name;
    std::vector<std::vector<std::string>> lists;  // one list of observable names per model
  };
  std::vector<Unit> machines, injectors, twoports, controllers;
  std::size_t next = 0;
};

inline Header read_header(const std::vector<std::string>& recs) {
  Header h;
  std::size_t i = 0;
  auto names = [&](std::vector<std::string>& out, std::size_t width) {
    const std::int32_t n = int32_of(recs.at(i++));
    for (std::int32_t k = 0; k < n; ++k) {
      EXPECT_EQ(recs.at(i).size(), width);
      out.push_back(recs.at(i++));
    }
  };
  auto units = [&](std::vector<Header::Unit>& out, int models) {
    const std::int32_t n = int32_of(recs.at(i++));
    for (std::int32_t k = 0; k < n; ++k) {
      Header::Unit u;
      EXPECT_EQ(recs.at(i).size(), 20u);
      u.name = recs.at(i++);
      for (int m = 0; m < models; ++m) {
        u.lists.emplace_back();
        names(u.lists.back(), 10);
      }
      out.push_back(std::move(u));
    }
  };
  names(h.buses, 18);
  names(h.shunts, 20);
  names(h.loads, 20);
  names(h.branches, 20);
  units(h.machines, 2);
  units(h.injectors, 1);
  units(h.twoports, 1);
  units(h.controllers, 1);
  h.next = i;
  return h;
}

}  // namespace trajtest
