// The load-flow dump read back as data, and the interrupt menu driven
// through standard input.
#include "events/simul_interrupt.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/fileio.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "network/branch.hpp"
#include "network/bus.hpp"
#include "network/net_topo.hpp"
#include "network/network_test_support.hpp"
#include "network/voltage.hpp"

namespace {

using nettest::contains;
using testsupport::LogCapture;

constexpr double kPi = 3.14159265358979323846;

// The fixture's records without its LFRESV lines, which the dump replaces.
std::string network_only() {
  const std::string text = nettest::data_file("lf_dump_case.dat");
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
    if (!line.starts_with("LFRESV")) out += line;
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

std::string dump_to(const LogCapture& log, const std::string& name) {
  const auto path = log.dir() / name;
  const std::int32_t unit = fio::open(path.string(), fio::Status::Replace, fio::Action::Write);
  EXPECT_NE(unit, 0);
  DUMP_LF(unit);
  fio::close(unit);
  return testsupport::read_file(path);
}

struct Transformer {
  std::string name;
  double g, b, bsh_orig, bsh_extr, magn, phase, rating_mva;
};

std::vector<Transformer> transformers() {
  std::vector<Transformer> t;
  for (std::int32_t k = 1; k <= NBBRA; ++k) {
    if (!(BRANCH_mp_BRATYPE[k] == "trfo")) continue;
    const std::int32_t o = BRANCH_mp_ORIGIN[k], e = BRANCH_mp_EXTREM[k];
    const double base = NET_TOPO_mp_BUSSUBNET[o] == NET_TOPO_mp_BUSSUBNET[e] ? bus_base(o) : SBASE;
    t.push_back({BRANCH_mp_BRANAME[k].str(), GSER_OE[k], BSER_OE[k], BSH_ORIG[k], BSH_EXTR[k], BRANCH_mp_MAGN[k],
                 BRAPHASE[k], BRARATING[k] * base});
  }
  return t;
}

TEST(LoadFlowDump, ReadsBackAsTheSameState) {
  LogCapture log;
  nettest::read_case(log, {nettest::data_file("lf_dump_case.dat")}, nettest::Upto::voltages);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  ASSERT_EQ(NET_TOPO_mp_NBSUBNET, 1);
  // A present state away from the load flow; S2 is dead (magnitude 0).
  struct Target {
    const char* bus;
    double v, angle;
  };
  const Target targets[] = {{"G", 1.0312345678, 0.0}, {"A", 1.0212121212, -0.0876543211},
                            {"B", 0.9987654321, -2.9}, {"S1", 0.95, 3.1}, {"S2", 0.0, 0.0}};
  for (const Target& t : targets) {
    const std::int32_t b = searn(t.bus);
    VOLTAGE_mp_VX[b] = t.v * std::cos(t.angle);
    VOLTAGE_mp_VY[b] = t.v * std::sin(t.angle);
  }
  const std::vector<Transformer> before = transformers();
  ASSERT_EQ(before.size(), 3u);
  const std::string dump = dump_to(log, "lf.dat");
  EXPECT_TRUE(contains(dump, "LFRESV S2  0.000000  0.0000000E+00 ;\n")) << dump;

  // The rating of TD is written on the sub-network's base: 2 MVA.
  EXPECT_NEAR(before[2].rating_mva, 2.0, 1e-12);
  EXPECT_TRUE(contains(dump, " 2.0000 1 ;\n")) << dump;

  nettest::read_case(log, {network_only(), dump}, nettest::Upto::voltages);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  for (const Target& t : targets) {
    const std::int32_t b = searn(t.bus);
    EXPECT_NEAR(BUS_mp_MAGV0[b], t.v, 1e-6) << t.bus;
    EXPECT_NEAR(BUS_mp_PHAV0[b], t.angle, 1e-6) << t.bus;
  }
  const std::vector<Transformer> after = transformers();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    const Transformer &x = before[i], &y = after[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_NEAR(y.g, x.g, 1e-6 * std::abs(x.b)) << x.name;
    EXPECT_NEAR(y.b, x.b, 1e-6 * std::abs(x.b)) << x.name;
    EXPECT_NEAR(y.bsh_orig, x.bsh_orig, 1e-9) << x.name;
    EXPECT_NEAR(y.bsh_extr, x.bsh_extr, 1e-9) << x.name;
    EXPECT_NEAR(y.magn, x.magn, 1e-6) << x.name;
    EXPECT_NEAR(y.phase, x.phase, 1e-5) << x.name;
    EXPECT_NEAR(y.rating_mva, x.rating_mva, 1e-4) << x.name;
  }
  // TD as given: 1 + j6 % on 2 MVA, 0.2 % and 0.1 % at its ends, 102 %, 5 degrees.
  const Transformer& td = after[2];
  const double z = 0.25;  // 1 % on 2 MVA in pu of the 50 MVA base
  EXPECT_NEAR(td.g, 1.0 * z / (z * z * (1 + 36)), 1e-6);
  EXPECT_NEAR(td.b, -6.0 * z / (z * z * (1 + 36)), 1e-6);
  EXPECT_NEAR(td.bsh_orig, 0.002 * 2.0 / 50.0, 1e-12);
  EXPECT_NEAR(td.bsh_extr, 0.001 * 2.0 / 50.0, 1e-12);
  EXPECT_NEAR(td.phase, 5.0 * kPi / 180.0, 1e-5);
}

TEST(LoadFlowDump, NetworkWithoutTransformersGivesOnlyVoltages) {
  LogCapture log;
  nettest::read_case(log, {"BUS A 400. ;\nBUS B 400. ;\nLINE L1 A B 3.2 32. 100. 1000. 1 ;\n"
                           "LFRESV A 1. 0. ;\nLFRESV B 1. 0. ;\n"},
                     nettest::Upto::voltages);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  VOLTAGE_mp_VX[1] = 1.05;
  VOLTAGE_mp_VY[1] = 0.0;
  VOLTAGE_mp_VX[2] = 0.0;
  VOLTAGE_mp_VY[2] = -1.0;
  EXPECT_EQ(dump_to(log, "lf.dat"), "LFRESV A  1.050000  0.0000000E+00 ;\nLFRESV B  1.000000 -1.5707963E+00 ;\n");
}

// Standard input taken from a file of answers for the life of the object.
class StdinFrom {
 public:
  StdinFrom(const LogCapture& log, const std::string& answers) {
    const auto p = log.dir().write("answers.txt", answers);
    saved_ = ::dup(STDIN_FILENO);
    const int fd = ::open(p.c_str(), O_RDONLY);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
  }
  ~StdinFrom() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

const std::string menu =
    " ***Received Interuption Signal***\n\nMake your choice and press enter:\nq : to quit simulation\n"
    "df: to save current LFRESV to file\n<ret> to continue simulation\n\n> ";
const std::string again =
    "\nMake your choice and press enter:\nq : to quit simulation\n"
    "df: to save current LFRESV to file\n<ret> to continue simulation\n\n> ";

class InterruptMenu : public testing::Test {
 protected:
  void SetUp() override {
    nettest::read_case(log_, {"BUS A 400. ;\nLFRESV A 1. 0. ;\n"}, nettest::Upto::voltages);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log_.text();
    VOLTAGE_mp_VX[1] = 1.01;
    VOLTAGE_mp_VY[1] = 0.0;
    start_ = log_.text().size();
  }
  void TearDown() override { SETTINGS_mp_END_SIMUL = 0; }

  std::string menu_log(const std::string& answers) {
    StdinFrom in(log_, answers);
    SIMUL_INTERRUPT_MOD_mp_SIMUL_INTERRUPT_HANDLER();
    return log_.text().substr(start_);
  }

  LogCapture log_;
  std::size_t start_ = 0;
};

TEST_F(InterruptMenu, ChoicesAndTheirEffects) {
  EXPECT_EQ(menu_log("\nq\n"), menu);  // an empty line returns at once
  EXPECT_FALSE(SETTINGS_mp_END_SIMUL);

  start_ = log_.text().size();
  const std::string log = menu_log("dF\nDf\nqq\nQ\n");
  EXPECT_TRUE(SETTINGS_mp_END_SIMUL);
  EXPECT_EQ(log, menu + "\ndF not valid choice! Try again.\n\n" + again + "\nDf not valid choice! Try again.\n\n" +
                     again + "\nqq not valid choice! Try again.\n\n" + again);
}

TEST_F(InterruptMenu, FileDialogueWritesTheDump) {
  // Relative names keep within the 20 characters the dialogue reads.
  struct InFolder {
    std::filesystem::path saved = std::filesystem::current_path();
    explicit InFolder(const std::filesystem::path& p) { std::filesystem::current_path(p); }
    ~InFolder() { std::filesystem::current_path(saved); }
  } in_folder(log_.dir().path());
  const std::string expected = "LFRESV A  1.010000  0.0000000E+00 ;\n";

  std::string log = menu_log("df\nlf.dat\n\n");
  EXPECT_EQ(log, menu + "Output File (<ret> to skip): " + again);
  EXPECT_EQ(testsupport::read_file(log_.dir() / "lf.dat"), expected);
  EXPECT_FALSE(SETTINGS_mp_END_SIMUL);

  // An existing file: a wrong answer and "n" ask again, "Y" overwrites.
  VOLTAGE_mp_VX[1] = 0.5;
  start_ = log_.text().size();
  log = menu_log("DF\nlf.dat\nx\nlf.dat\nn\nlf.dat\nY\n\n");
  const std::string exists = "Output File (<ret> to skip): File lf.dat exists, overwrite? [y/n] > ";
  EXPECT_EQ(log, menu + exists + "\nx  not valid choice! Try again.\n\n" + exists + exists + again);
  EXPECT_EQ(testsupport::read_file(log_.dir() / "lf.dat"), "LFRESV A  0.500000  0.0000000E+00 ;\n");

  // A file that cannot be created is reported; the menu comes back.
  start_ = log_.text().size();
  EXPECT_EQ(menu_log("df\nno_dir/lf.dat\n\n"),
            menu + "Output File (<ret> to skip): Unable to open no_dir/lf.dat file\n" + again);

  // A blank name goes back to the menu without writing.
  start_ = log_.text().size();
  EXPECT_EQ(menu_log("df\n\n\n"), menu + "Output File (<ret> to skip): " + again);
}

// A file of the run is never offered for replacement, not even with the
// user's consent: the data file and the file behind standard input (the
// answers) are refused and the name asked again.
TEST_F(InterruptMenu, FileDialogueRefusesTheFilesOfTheRun) {
  struct InFolder {
    std::filesystem::path saved = std::filesystem::current_path();
    explicit InFolder(const std::filesystem::path& p) { std::filesystem::current_path(p); }
    ~InFolder() { std::filesystem::current_path(saved); }
  } in_folder(log_.dir().path());
  const std::string data = testsupport::read_file(log_.dir() / "data1.dat");
  const std::string ask = "Output File (<ret> to skip): ";
  const std::string refused = " of this run: give another name\n";
  EXPECT_EQ(menu_log("df\ndata1.dat\nanswers.txt\n./data1.dat\nlf.dat\n\n"),
            menu + ask + "File data1.dat is already the data file" + refused + ask +
                "File answers.txt is already the standard input" + refused + ask +
                "File ./data1.dat is already the data file" + refused + ask + again);
  EXPECT_EQ(testsupport::read_file(log_.dir() / "data1.dat"), data);
  EXPECT_EQ(testsupport::read_file(log_.dir() / "lf.dat"), "LFRESV A  1.010000  0.0000000E+00 ;\n");
}

// The end of standard input (a batch run) is the quit answer, also inside
// the file dialogue.
TEST_F(InterruptMenu, EndOfInputQuits) {
  EXPECT_EQ(menu_log(""), menu + "\n");
  EXPECT_TRUE(SETTINGS_mp_END_SIMUL);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);

  SETTINGS_mp_END_SIMUL = 0;
  start_ = log_.text().size();
  EXPECT_EQ(menu_log("df\n"), menu + "Output File (<ret> to skip): " + again + "\n");
  EXPECT_TRUE(SETTINGS_mp_END_SIMUL);
}

// A second quit before the run acted on the first: the process is not ended
// (a host may embed it); the run ends at once as an error.
TEST_F(InterruptMenu, SecondQuitEndsTheRunAsAnError) {
  SETTINGS_mp_END_SIMUL = 1;
  EXPECT_EQ(menu_log("q\n"), menu + "This is the second command to shut down, so brute-force exiting...\n");
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_TRUE(SETTINGS_mp_END_SIMUL);
  SETTINGS_mp_ERROR_FLAG = 0;
}

TEST(InterruptRequest, SigintOnlyRaisesTheFlag) {
  RUN_EMBEDDED = 0;  // a console run
  install_interrupt_handler();
  EXPECT_FALSE(take_interrupt_request());
  EXPECT_FALSE(serve_interrupt_menu());  // nothing asked: no menu, no read
  std::raise(SIGINT);
  EXPECT_TRUE(take_interrupt_request());
  EXPECT_FALSE(take_interrupt_request());
  std::signal(SIGINT, SIG_DFL);
}

}  // namespace
