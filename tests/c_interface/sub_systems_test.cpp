// Sub-systems of buses through the interface: the three filters, the
// listing of a set, and the transformers inside it or on its border.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "c_interface/api_test_support.hpp"
#include "network/branch.hpp"

namespace {

using apitest::EmbeddedCase;

// The base current of a branch end is 100 / (sqrt3 * kV) on the 100 MVA base, so per-unit current
// times this ratio gives the current in kA.
constexpr double sqrt3 = 1.7320508075688772;

// Each test starts from a finished 0.05 s run of api_subsystems.dat, so sets and transformer
// values refer to that solved state.
class SubSystems : public EmbeddedCase {
 protected:
  void SetUp() override {
    EmbeddedCase::SetUp();
    write_case(apitest::data_file("api_subsystems.dat"), "0.05 STOP\n");
    ASSERT_EQ(run(), 0) << log();
  }
  // The names that get_SS lists for set id, or "error" when it fails.
  std::string listed(int id, int n = 10) {
    // Room for at most 10 slots of 19 bytes, plus 8 guard bytes; the '#' fill shows any byte
    // get_SS writes beyond the n slots it was given.
    char buf[19 * 10 + 8];
    std::memset(buf, '#', sizeof buf);
    if (get_SS(id, n, buf) != 0) return "error";
    const std::size_t room = 19 * static_cast<std::size_t>(n);
    for (std::size_t i = room; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#') << i;
    // strlen stops at the NUL that get_SS writes in place of the last separator.
    return std::string(buf, std::strlen(buf));
  }
  // An 18-character padded name plus one separating blank makes the 19 bytes get_SS uses per bus.
  static std::string slot(const std::string& name) { return fpad(name, 18) + " "; }
};

TEST_F(SubSystems, FiltersAndListing) {
  struct Case {
    const char* what;
    const char *f1, *f2, *f3;
    int flag1, flag2, flag3;
    std::string listing;
  };
  // The set order is G, A, B, "C SIDE"; the last name has no trailing separator.
  const std::string all = slot("G") + slot("A") + slot("B") + fpad("C SIDE", 18);
  // Each enabled filter narrows the result, as "all three" and "disjoint" show. A real such as
  // "400.0" is accepted as a voltage, and a bus name containing a space is quoted and may be
  // tab-separated.
  const Case cases[] = {
      {"all filters off", "", "", "", 0, 0, 0, all},
      {"two voltages", "400 225", "", "", 1, 0, 0, slot("A") + slot("B") + fpad("C SIDE", 18)},
      {"one voltage written as a real", "400.0", "", "", 1, 0, 0, slot("A") + "B" + std::string(17, ' ')},
      {"a zone", "", "SOUTH", "", 0, 1, 0, slot("B") + fpad("C SIDE", 18)},
      {"quoted bus name", "", "", "'C SIDE'\tG", 0, 0, 1, slot("G") + fpad("C SIDE", 18)},
      {"all three", "400", "NORTH SOUTH", "A B G", 1, 1, 1, slot("A") + fpad("B", 18)},
      {"disjoint", "20", "SOUTH", "", 1, 1, 0, ""},
  };
  // Every case reuses set 7, so each define_SS call replaces what the set held before.
  for (const Case& c : cases) {
    ASSERT_EQ(define_SS(7, c.f1, c.flag1, c.f2, c.flag2, c.f3, c.flag3), 0) << c.what;
    std::string expected = c.listing;
    // The last separator is the NUL.
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    // Both sides are right-trimmed, so the padding of the last name does not count.
    EXPECT_EQ(rtrim(listed(7)), expected) << c.what;
  }
  // 19 bytes per bus, the last NUL.
  ASSERT_EQ(define_SS(1, "", 0, "", 0, "", 0), 0);
  // 80 bytes: four slots (76 bytes) plus four guard bytes.
  char buf[19 * 4 + 4];
  std::memset(buf, '#', sizeof buf);
  ASSERT_EQ(get_SS(1, 4, buf), 0);
  // 76 = 3 * 19 + 18 + 1: three slots, the fourth name's 18 characters, then the NUL.
  EXPECT_EQ(std::string(buf, 76), all + '\0');
  // A set larger than the room given: its first n buses.
  std::memset(buf, '#', sizeof buf);
  // With n = 2 only G and A are written (38 bytes), and byte 38 keeps its fill.
  ASSERT_EQ(get_SS(1, 2, buf), 0);
  EXPECT_EQ(std::string(buf, 38), slot("G") + fpad("A", 18) + '\0');
  EXPECT_EQ(buf[38], '#');
  std::memset(buf, '#', sizeof buf);
  // With n = 0, get_SS returns 0 and writes nothing at all, not even the NUL.
  ASSERT_EQ(get_SS(1, 0, buf), 0);
  EXPECT_EQ(buf[0], '#');
}

TEST_F(SubSystems, RefusedFilters) {
  struct Case {
    const char *f1, *f2, *f3;
    int flag1, flag2, flag3;
    const char* message;
  };
  const Case cases[] = {
      {"400kV", "", "", 1, 0, 0, "An item in filter 1 cannot be converted to integer"},
      {"", "", "", 1, 0, 0, "Error with filter 1"},
      {"", "  ", "", 0, 1, 0, "Error with filter 2"},
      {"", "WEST", "", 0, 1, 0, "The zone in Filter 2 was not found"},
      {"", "", "A NOWHERE", 0, 0, 1, "A bus in Filter 3 was not found"},
      {"", "", "A_NAME_OF_TWENTY_ONE1", 0, 0, 1, "An item in filter 3 has a name bigger than 20"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(define_SS(3, c.f1, c.flag1, c.f2, c.flag2, c.f3, c.flag3), -1) << c.message;
    EXPECT_EQ(last_message(), std::string("MESSAGE FROM define_SS ") + c.message);
    // The set stays defined, and empty.
    EXPECT_EQ(listed(3), "");
  }
  // Setting ERR_LOG first shows that ids 0 and 50001 fail with -1 without replacing the last
  // message.
  ERR_LOG = "none";
  EXPECT_EQ(define_SS(0, "", 0, "", 0, "", 0), -1);
  EXPECT_EQ(define_SS(50001, "", 0, "", 0, "", 0), -1);
  EXPECT_EQ(last_message(), "none");
  // Set 49999 was never defined, so get_SS fails and writes its own message.
  EXPECT_EQ(listed(49999), "error");
  EXPECT_EQ(last_message(), "MESSAGE FROM get_SS Error with the ssID, either does not exist or not initialized");
  EXPECT_EQ(listed(0), "error");
}

TEST_F(SubSystems, TransformersInsideAndOnTheBorder) {
  // G and A hold both ends of T1; B one end of T2.
  ASSERT_EQ(define_SS(2, "", 0, "", 0, "G A B", 1), 0);
  // Three entries of 21 bytes each (a 20-character name and a separator), plus 8 guard bytes.
  char names[21 * 3 + 8];
  double reals[3];
  int ints[3], count = -1;
  // select resets the guard fill and queries set 2; count receives the number of entries found.
  const auto select = [&](int endrule, int closedonly, const char* field, int maxn) {
    std::memset(names, '#', sizeof names);
    return get_transformer_in_SS(2, endrule, closedonly, field, maxn, names, reals, ints, &count);
  };
  struct Case {
    int endrule;
    std::string names;
  };
  // T1 has both ends in the set and T2 only one. Rule 1 gives T1, rule 2 gives T2, rule 3 gives
  // both, and rule 4 gives none for this set.
  for (const Case& c : {Case{1, fpad("T1", 20)}, Case{2, fpad("T2", 20)}, Case{3, fpad("T1", 20) + " " + fpad("T2", 20)},
                        Case{4, ""}}) {
    ASSERT_EQ(select(c.endrule, 0, "NAME", 3), 0) << c.endrule;
    // Each entry takes 21 bytes, with a NUL for the last separator, so the lengths 20, 41 and 0
    // give counts 1, 2 and 0.
    EXPECT_EQ(count, static_cast<int>(c.names.size() + 1) / 21) << c.endrule;
    EXPECT_EQ(std::string(names, std::strlen(names)), c.names) << c.endrule;
  }
  // The end buses come in entry order: T1 runs from G to A, and T2 runs from B to "C SIDE".
  ASSERT_EQ(select(3, 0, "From", 3), 0);
  EXPECT_EQ(std::string(names, 42), fpad("G", 20) + " " + fpad("B", 20) + '\0');
  ASSERT_EQ(select(3, 0, "To", 3), 0);
  EXPECT_EQ(std::string(names, 42), fpad("A", 20) + " " + fpad("C SIDE", 20) + '\0');
  EXPECT_EQ(names[42], '#');

  // Flows: the branch values of the interface on the 100 MVA base.
  double p1, q1, p2, q2, ix1, iy1, ix2, iy2;
  ASSERT_EQ(get_line_pow("T2", &p1, &q1, &p2, &q2), 0);
  ASSERT_EQ(get_line_cur("T2", &ix1, &iy1, &ix2, &iy2), 0);
  struct Flow {
    const char* field;
    double expected;
  };
  // Powers are per unit times 100. The current at the from end uses the 400 kV base and the one at
  // the to end the 225 kV base. Only T2 is selected, so the second real reads 0 and names gets an
  // empty string.
  for (const Flow& f : {Flow{"Pf", p1 * 100.0}, Flow{"Qf", q1 * 100.0}, Flow{"Pt", p2 * 100.0}, Flow{"Qt", q2 * 100.0},
                        Flow{"Currentf", std::hypot(ix1, iy1) * 100.0 / (sqrt3 * 400.0)},
                        Flow{"Currentt", std::hypot(ix2, iy2) * 100.0 / (sqrt3 * 225.0)}}) {
    ASSERT_EQ(select(2, 0, f.field, 3), 0) << f.field;
    EXPECT_NEAR(reals[0], f.expected, 1e-9) << f.field;
    EXPECT_EQ(reals[1], 0.0);
    EXPECT_EQ(names[0], '\0');
  }
  ASSERT_EQ(select(3, 0, "Status", 3), 0);
  EXPECT_EQ(ints[0], 1);
  EXPECT_EQ(ints[1], 1);
  ASSERT_EQ(select(3, 0, "Tap", 3), 0);
  EXPECT_DOUBLE_EQ(reals[1], BRANCH_mp_MAGN[3]);

  // T1 with its extremity breaker open: dropped by closedonly 1 only.
  const std::int32_t t1 = 1;
  // Opening T1's extremity breaker; it is closed again below so that the later queries see T1 in
  // service.
  BRANCH_mp_BRABR_EXTR[t1] = 0;
  ASSERT_EQ(select(3, 1, "NAME", 3), 0);
  EXPECT_EQ(std::string(names), fpad("T2", 20));
  ASSERT_EQ(select(3, 0, "Status", 3), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ints[0], 0);
  BRANCH_mp_BRABR_EXTR[t1] = 1;

  // No more than maxn entries.
  ASSERT_EQ(select(3, 0, "NAME", 2), 0);
  EXPECT_EQ(count, 2);
  // Two matches with maxn 1 is refused: count is set to 0, and every byte from 21 onward keeps its
  // fill.
  EXPECT_EQ(select(3, 0, "NAME", 1), -1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(last_message(), "MESSAGE FROM get_transformer_in_SS The number of returning values is higher than mxreclen");
  for (std::size_t i = 21; i < sizeof names; ++i) EXPECT_EQ(names[i], '#') << i;
  // An undefined set and a null count pointer both return -1.
  EXPECT_EQ(get_transformer_in_SS(99, 3, 0, "NAME", 3, names, reals, ints, &count), -1);
  EXPECT_EQ(get_transformer_in_SS(2, 3, 0, "NAME", 3, names, reals, ints, nullptr), -1);
}

}  // namespace
