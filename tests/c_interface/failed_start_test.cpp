// What the queries answer after a start that failed while it read its data
// files: the names and records it read are its own, and what it did not
// reach answers as in a fresh process; nothing of the network read before
// it is given under its names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "c_interface/api_test_support.hpp"

namespace {

using apitest::EmbeddedCase;

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The answers of the queries that read what a start fills, a line each:
// the count or the code, then what the query gave.
std::string answers() {
  std::string out;
  const auto line = [&out](const std::string& s) { out += s + "\n"; };
  struct Kind {
    const char* word;
    int (*count)(void);
    int (*name)(int, char*);
  };
  const Kind kinds[] = {
      {"bus", get_nbbus, get_bus_name},          {"sync", get_nbsync, get_sync_name},
      {"inj", get_nbinj, get_inj_name},          {"dctl", get_nbdctl, get_dctl_name},
      {"branch", get_nbbra, get_branch_name},    {"twop", get_nbtwop, get_twop_name},
      {"shunt", get_nbshunt, get_shunt_name},    {"load", get_nbload, get_load_name},
  };
  for (const Kind& k : kinds) {
    char name[21] = "#";
    const int code = k.name(1, name);
    line(std::string(k.word) + " " + std::to_string(k.count()) + " " + std::to_string(code) + " " + name);
  }
  double v = -1.0;
  int code = get_sync_real_data("G1", "MBASE", &v);
  line("MBASE " + std::to_string(code) + " " + number(v));
  int status = -1;
  code = get_sync_int_data("G1", "STATUS", &status);
  line("STATUS " + std::to_string(code) + " " + std::to_string(status));
  for (const char* type : {"EXC", "INJ"}) {
    char names[11 * 40] = "#";
    code = get_comp_prm_names(type, type[0] == 'E' ? "G1" : "Q1", 40, names);
    line("prm " + std::string(type) + " " + std::to_string(code) + " " + names);
  }
  line("mxprm " + std::to_string(get_mxprm()));
  code = define_SS(2, "", 0, "NORTH", 1, "", 0);
  char buses[19 * 8] = "#";
  const int listed = get_SS(2, 8, buses);
  line("zone " + std::to_string(code) + " " + std::to_string(listed) + " " + buses);
  line("base " + number(get_mva_base()));
  return out;
}

class FailedStart : public EmbeddedCase {};

TEST_F(FailedStart, WhatItDidNotReachAnswersAsInAFreshProcess) {
  const std::string example = testsupport::example_file("case.dat");
  struct Case {
    const char* name;
    std::string earlier;  // a network that ran
    std::string failing;  // the data file of the start that fails
    const char* expected;
  };
  const Case cases[] = {
      // The example's zone NORTH holds its buses 1 and 2 (G and A); this
      // network's zone of that name is never read.
      {"after the example, a network that fails at its injector", example,
       apitest::data_file("unknown_injector_model.dat"),
       "bus 3 0 W\nsync 0 1 \ninj 0 1 \ndctl 0 1 \nbranch 2 0 LWX\ntwop 0 1 \nshunt 0 1 \nload 0 1 \n"
       "MBASE 1 -1\nSTATUS 2 -1\nprm EXC 1 \nprm INJ 1 \nmxprm 0\nzone -1 0 \nbase 100\n"},
      // The interface's case has the machine G1 of 500 MVA, the injector
      // LDR and the shunt C1.
      {"after the interface's case, the example failing at its second bus", apitest::data_file("api_case.dat"),
       testsupport::replaced(example, "BUS A 400. ;", "BUS A abc ;"),
       "bus 1 0 G\nsync 0 1 \ninj 0 1 \ndctl 0 1 \nbranch 0 1 \ntwop 0 1 \nshunt 0 1 \nload 0 1 \n"
       "MBASE 1 -1\nSTATUS 2 -1\nprm EXC 1 \nprm INJ 1 \nmxprm 0\nzone -1 0 \nbase 100\n"},
      // The start fails before it has read a record: the settings too are
      // those of a fresh process.
      {"after the example on another base, a data file that cannot be read",
       testsupport::replaced(example, "$S_BASE 100. ;", "$S_BASE 250. ;"), "",
       "bus 0 1 \nsync 0 1 \ninj 0 1 \ndctl 0 1 \nbranch 0 1 \ntwop 0 1 \nshunt 0 1 \nload 0 1 \n"
       "MBASE 1 -1\nSTATUS 2 -1\nprm EXC 1 \nprm INJ 1 \nmxprm 0\nzone -1 0 \nbase 100\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_case(c.earlier, "0.05 STOP\n");
    ASSERT_EQ(run(), 0) << log();
    std::filesystem::remove(dir_ / "bad.dat");
    if (!c.failing.empty()) dir_.write("bad.dat", c.failing);
    ASSERT_EQ(kalmir("bad.dat\n\n\ndist.txt\n\n\n\n\n", "bad.log"), -1);
    EXPECT_EQ(answers(), c.expected);
  }
}

}  // namespace
