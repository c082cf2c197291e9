// The trajectory file: header, recorded steps, buffer sizing and flushing,
// checked record by record with an independent reader, and the values
// against the physics of the fixture's initial operating point.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>

#include "components/component_test_support.hpp"
#include "components/inj.hpp"
#include "components/sync.hpp"
#include "components/udim.hpp"
#include "core/search.hpp"
#include "core/settings.hpp"
#include "core/simtime.hpp"
#include "events/observ.hpp"
#include "network/bus.hpp"
#include "network/voltage.hpp"
#include "observ_test_support.hpp"

using testsupport::LogCapture;
using trajtest::int32_of;
using trajtest::int64_of;
using trajtest::reals_of;

namespace {

// Initialises a selection of `lines` on file `name` in the log's folder and
// finalises it for `steps` expected steps.
std::filesystem::path select(LogCapture& log, const std::string& name, const std::vector<std::string>& lines,
                             std::int64_t steps = 10) {
  const std::filesystem::path p = log.dir() / name;
  OBSERV_MOD_mp_OBSERV_INIT(p.string());
  for (const std::string& l : lines) OBSERV_MOD_mp_ADD_OBSERV(l);
  OBS_NSTEP_MAX = steps;
  OBSERV_MOD_mp_OBSERV_FIN();
  EXPECT_EQ(OBS_STATUS, 3) << log.text();
  return p;
}

void record_at(double t) {
  SIMTIME_mp_T_H[3] = t;
  OBSERV_MOD_mp_WRITE_OBSERV();
}

std::size_t occurrences(const std::string& s, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

// One bus in the REC form, two steps and the final write: eight count
// records and one 18-byte name (122 bytes), the count 6 (16 bytes), six
// reals (56 bytes) and the end count (16 bytes).
TEST(TrajectoryFile, OneBusInRecFormHasTheExactLayout) {
  LogCapture log;
  trajtest::build_observ_case(log);
  const std::filesystem::path p = select(log, "one_bus.traj", {"bus-rec B3"});
  const std::int32_t b3 = searn("B3");
  VOLTAGE_mp_VX_H[b3] = 1.01, VOLTAGE_mp_VY_H[b3] = -0.12;
  record_at(0.5);
  VOLTAGE_mp_VX_H[b3] = 0.99, VOLTAGE_mp_VY_H[b3] = -0.2;
  record_at(1.0);
  OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(true);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();

  const std::string bytes = testsupport::read_file(p);
  ASSERT_EQ(bytes.size(), 210u);
  // The first record byte by byte: length 4, the count 1, length 4.
  EXPECT_EQ(bytes.substr(0, 12), std::string("\x04\0\0\0\x01\0\0\0\x04\0\0\0", 12));
  // The name record: length 18, "B3" and 16 blanks, length 18.
  EXPECT_EQ(bytes.substr(12, 26), std::string("\x12\0\0\0", 4) + "B3" + std::string(16, ' ') +
                                      std::string("\x12\0\0\0", 4));

  const auto recs = trajtest::read_records(p);
  ASSERT_EQ(recs.size(), 12u);
  const trajtest::Header h = trajtest::read_header(recs);
  ASSERT_EQ(h.buses.size(), 1u);
  EXPECT_TRUE(h.shunts.empty() && h.loads.empty() && h.branches.empty() && h.machines.empty() &&
              h.injectors.empty() && h.twoports.empty() && h.controllers.empty());
  ASSERT_EQ(h.next, 9u);
  EXPECT_EQ(int64_of(recs[9]), 6);
  EXPECT_EQ(reals_of(recs[10]), (std::vector<double>{0.5, 1.01, -0.12, 1.0, 0.99, -0.2}));
  EXPECT_EQ(int64_of(recs[11]), 0);
}

// A machine whose exciter declares 3 observables and governor 1: 19 values
// per step. At the initial operating point the rotor is in equilibrium
// (mechanical torque = air-gap torque, nominal speed), the machine delivers
// into its bus what the transformer carries away (nothing else is at B1),
// and the exciter's reference is vf / KA above the bus voltage 1.02.
TEST(TrajectoryFile, MachineRecordsItsValuesAndModelObservables) {
  LogCapture log;
  trajtest::build_observ_case(log);
  const std::filesystem::path p = select(log, "machine.traj", {"SYNC G1", "branch T1", "bus B1"});
  EXPECT_EQ(OBS_NVALS, 2 + 6 + 19);
  record_at(0.0);
  OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(true);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();

  const auto recs = trajtest::read_records(p);
  const trajtest::Header h = trajtest::read_header(recs);
  ASSERT_EQ(h.machines.size(), 1u);
  EXPECT_EQ(h.machines[0].name, "G1" + std::string(18, ' '));
  ASSERT_EQ(h.machines[0].lists.size(), 2u);
  EXPECT_EQ(h.machines[0].lists[0], (std::vector<std::string>{"Vref      ", "vs        ", "vf        "}));
  EXPECT_EQ(h.machines[0].lists[1], (std::vector<std::string>{"Pm        "}));
  ASSERT_EQ(recs.size(), h.next + 3);
  const std::vector<double> v = reals_of(recs[h.next + 1]);
  ASSERT_EQ(v.size(), 28u);
  const double* bus = &v[1];
  const double* bra = &v[3];
  const double* m = &v[9];
  EXPECT_NEAR(bus[0], 1.02, 1e-12);
  EXPECT_NEAR(bus[1], 0.0, 1e-12);
  EXPECT_NEAR(m[0], bra[0], 1e-6);  // P, MW
  EXPECT_NEAR(m[1], bra[1], 1e-6);  // Q, Mvar
  EXPECT_GT(m[0], 1.0);
  EXPECT_NEAR(m[3], 1.0, 1e-12);        // speed
  EXPECT_NEAR(m[10], m[11], 1e-6);      // mechanical and air-gap torques
  EXPECT_EQ(m[12], 0.0);                // island speed deviation
  const double* exc = &m[15];
  EXPECT_NEAR(exc[0] - exc[2] / 200.0, 1.02, 1e-9);               // Vref
  EXPECT_NEAR(exc[2] * RF_IBRATIO[1], m[9], 1e-12);               // vf and the field voltage
  EXPECT_NEAR(m[18] * PNOM[1] / SNOM[1], m[10], 1e-12);           // Pm and the torque at speed 1
  EXPECT_EQ(int64_of(recs.back()), 0);
}

// A buffer too small for one step: the warning, one record pair per step
// and the flush line each time the buffer is reused. The shunt of 50 Mvar at
// 1 pu gives 50 |V|² Mvar.
TEST(TrajectoryFile, TinyBufferWritesEveryStepAsItsOwnRecord) {
  LogCapture log;
  trajtest::build_observ_case(log);
  const double saved = OBS_BUFFER_SIZE;
  OBS_BUFFER_SIZE = 1e-9;
  const std::filesystem::path p = select(log, "tiny.traj", {"BUS-REC B1", "SHUNT S1"});
  OBS_BUFFER_SIZE = saved;
  EXPECT_NE(log.text().find("WARNING CALL FROM observ_fin: \nThe selected observable buffer size ($OBS_BUFFER_SIZE) is "
                            "too small. It was increased to fit at least the observables of 1 time-step execution"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(OBS_NSTEP_MAX, 4);
  const std::int32_t b3 = searn("B3");
  for (int k = 0; k < 3; ++k) record_at(0.01 * k);
  OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(true);
  EXPECT_EQ(occurrences(log.text(), "***Flushing observables buffer, this might slow down the simulation***\n"), 2u);

  const auto recs = trajtest::read_records(p);
  const trajtest::Header h = trajtest::read_header(recs);
  ASSERT_EQ(recs.size(), h.next + 7);
  const double q = 50.0 * (VOLTAGE_mp_VX_H[b3] * VOLTAGE_mp_VX_H[b3] + VOLTAGE_mp_VY_H[b3] * VOLTAGE_mp_VY_H[b3]);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(int64_of(recs[h.next + 2 * k]), 4);
    const std::vector<double> v = reals_of(recs[h.next + 2 * k + 1]);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], 0.01 * k);
    EXPECT_NEAR(v[1], 1.02, 1e-12);
    EXPECT_NEAR(v[3], q, 1e-9);
  }
  EXPECT_EQ(int64_of(recs.back()), 0);
}

// A run that ends before its first recording, with no expected step: the
// buffer still holds one step, and the file ends in an empty pair.
TEST(TrajectoryFile, RunWithoutRecordingEndsWithAnEmptyPair) {
  LogCapture log;
  trajtest::build_observ_case(log);
  const std::filesystem::path p = select(log, "empty.traj", {"impload LD"}, 0);
  EXPECT_EQ(OBS_NSTEP_MAX, 3);
  OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(true);
  const auto recs = trajtest::read_records(p);
  const trajtest::Header h = trajtest::read_header(recs);
  ASSERT_EQ(recs.size(), h.next + 3);
  EXPECT_EQ(int64_of(recs[h.next]), 0);
  EXPECT_EQ(recs[h.next + 1].size(), 0u);
  EXPECT_EQ(int64_of(recs[h.next + 2]), 0);
}

TEST(TrajectoryFile, SerialAndParallelWritesAreIdentical) {
  LogCapture log;
  trajtest::build_observ_case(log);
  const std::vector<std::string> all = {"BUS *", "BRANCH-CUR *", "branch T1", "SHUNT *", "IMPLOAD *", "SYNC *"};
  const logical saved = PARALLEL_ON;
  std::string files[2];
  for (int parallel = 0; parallel < 2; ++parallel) {
    PARALLEL_ON = parallel;
    omp_set_num_threads(4);
    const std::filesystem::path p = select(log, "run" + std::to_string(parallel) + ".traj", all, 2);
    for (int k = 0; k < 5; ++k) {
      VOLTAGE_mp_VX_H[2] += 0.001 * k;
      record_at(0.02 * k);
      VOLTAGE_mp_VX_H[2] -= 0.001 * k;
    }
    OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(true);
    files[parallel] = testsupport::read_file(p);
  }
  PARALLEL_ON = saved;
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  EXPECT_GT(files[0].size(), 500u);
  EXPECT_TRUE(files[0] == files[1]);
}

// Payloads beyond the largest subrecord are split; the framing words follow
// the sign convention of continued records.
TEST(TrajectoryFile, LongRecordsAreSplitIntoSubrecords) {
  const std::int64_t L = max_subrecord_bytes;
  struct Case {
    std::int64_t payload;
    std::vector<RecordFrame> frames;
  };
  const Case cases[] = {
      {0, {{0, 0, 0}}},
      {L, {{static_cast<std::int32_t>(L), static_cast<std::int32_t>(L), L}}},
      {L + 1, {{-static_cast<std::int32_t>(L), static_cast<std::int32_t>(L), L}, {1, -1, 1}}},
      {2 * L + 23,
       {{-static_cast<std::int32_t>(L), static_cast<std::int32_t>(L), L},
        {-static_cast<std::int32_t>(L), -static_cast<std::int32_t>(L), L},
        {23, -23, 23}}},
  };
  for (const Case& c : cases) {
    const std::vector<RecordFrame> got = record_frames(c.payload);
    ASSERT_EQ(got.size(), c.frames.size()) << c.payload;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].lead, c.frames[i].lead) << c.payload << " subrecord " << i;
      EXPECT_EQ(got[i].trail, c.frames[i].trail) << c.payload << " subrecord " << i;
      EXPECT_EQ(got[i].bytes, c.frames[i].bytes) << c.payload << " subrecord " << i;
    }
  }
}

// The whole program: the trajectory and observables files named in the
// answers give the header of the selection, and the closing sequence writes
// the data and the end record. With the STOP at time 0 the data are the
// initial point, recorded once.
TEST(TrajectoryFile, ProgramWritesTheSelectionItIsGiven) {
  testsupport::ScratchDir dir("traj_e2e");
  dir.write("case.dat", nettest::data_file("observ_case.dat"));
  dir.write("dist.txt", "0. STOP\n");
  dir.write("obs.txt", "# machines and one bus\nbus-rec B3\nSYNC *\nBus B1\n");
  dir.write("cmd.txt", "case.dat\n\n\ndist.txt\ntraj.bin\nobs.txt\n\n\n\n");
  const testsupport::RunResult r = testsupport::run_hovrin(dir.path(), "-t cmd.txt");
  EXPECT_NE(r.out.find("Unknown observable type: Bus       -   ; observables skipped"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("**Writing output observables, please wait**"), std::string::npos) << r.out;
  const auto recs = trajtest::read_records(dir / "traj.bin");
  const trajtest::Header h = trajtest::read_header(recs);
  EXPECT_EQ(h.buses, (std::vector<std::string>{"B3" + std::string(16, ' ')}));
  ASSERT_EQ(h.machines.size(), 1u);
  EXPECT_EQ(h.machines[0].lists[0].size(), 3u);
  // The data come in pairs of records (a count, the values) up to the end
  // record; the buffer may have been flushed in between.
  std::vector<double> v;
  std::size_t i = h.next;
  for (; i + 1 < recs.size(); i += 2) {
    const std::vector<double> block = reals_of(recs[i + 1]);
    ASSERT_EQ(static_cast<std::int64_t>(block.size()), int64_of(recs[i]));
    v.insert(v.end(), block.begin(), block.end());
  }
  ASSERT_EQ(i, recs.size() - 1);
  EXPECT_EQ(int64_of(recs.back()), 0);
  const std::size_t width = 1 + 2 * h.buses.size() + 15 + h.machines[0].lists[0].size() + h.machines[0].lists[1].size();
  ASSERT_EQ(v.size(), width);
  EXPECT_EQ(v[0], 0.0);
}

// Injectors record their model's observables, or zeros out of service. The
// PQ injector's P and Q are the powers its currents carry into the bus.
TEST(TrajectoryFile, InjectorObservablesAndOutOfServiceZeros) {
  LogCapture log;
  comptest::start_up(log, nettest::data_file("observ_case.dat") + "INJEC PQ P1 B3 0. 0. 20. 5. 0.05 ;\n");
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  const std::int32_t i = SEARCH_MOD_mp_SEARI("P1");
  ASSERT_GT(i, 0);
  const std::filesystem::path p = select(log, "inj.traj", {"INJEC P1"});
  record_at(0.0);
  INJBR[SYNC_mp_NBSYNC + i] = 0;
  record_at(0.1);
  OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(true);
  UDIM_mp_NBINJ = NBTWOP = NBDCTL = 0;
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();

  const auto recs = trajtest::read_records(p);
  const trajtest::Header h = trajtest::read_header(recs);
  ASSERT_EQ(h.injectors.size(), 1u);
  EXPECT_EQ(h.injectors[0].name, "P1" + std::string(18, ' '));
  EXPECT_EQ(h.injectors[0].lists[0], (std::vector<std::string>{"P         ", "Q         "}));
  const std::vector<double> v = reals_of(recs.at(h.next + 1));
  ASSERT_EQ(v.size(), 6u);
  const std::int32_t b = INJ_mp_BUS_INJ[SYNC_mp_NBSYNC + i];
  const double* x = &XINJ_H[3][UDIM_mp_ADXINJ[i] - 1];
  const double ix = x[POSIXINJ[i]], iy = x[POSIYINJ[i]];
  const double vx = VOLTAGE_mp_VX_H[b], vy = VOLTAGE_mp_VY_H[b];
  EXPECT_NEAR(v[1], 0.2, 1e-9);
  EXPECT_NEAR(v[1], vx * ix + vy * iy, 1e-9);
  EXPECT_NEAR(v[2], vy * ix - vx * iy, 1e-9);
  EXPECT_EQ(v[4], 0.0);
  EXPECT_EQ(v[5], 0.0);
}

// A point holding a value that is not finite is not stored: the stop
// message names the unit as the observables file does and the value (a
// model observable by the model's name), the run is to end as an error,
// and the file holds the points before it, all finite.
TEST(TrajectoryFile, APointWithAValueThatIsNotFiniteIsNotStored) {
  struct Case {
    const char* line;
    void (*spoil)(std::int32_t machine, std::int32_t injector);
    const char* message;
  };
  const Case cases[] = {
      {"bus B3", [](std::int32_t, std::int32_t) { VOLTAGE_mp_VX_H[searn("B3")] = std::nan(""); },
       "BUS B3 : the voltage magnitude is not a finite number at t =    0.1000"},
      {"SYNC G1", [](std::int32_t m, std::int32_t) { XSYNC_H[3][ADXSYNC[m] + 9] = INFINITY; },
       "SYNC G1 : the rotor speed is not a finite number at t =    0.1000"},
      // The PQ model's P is its fifth state.
      {"INJEC P1", [](std::int32_t, std::int32_t i) { XINJ_H[3][UDIM_mp_ADXINJ[i] + 4] = -INFINITY; },
       "INJEC P1 : the observable P is not a finite number at t =    0.1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LogCapture log;
    comptest::start_up(log, nettest::data_file("observ_case.dat") + "INJEC PQ P1 B3 0. 0. 20. 5. 0.05 ;\n");
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    const std::filesystem::path p = select(log, "spoilt.traj", {c.line});
    record_at(0.0);
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    c.spoil(searm("G1"), SEARCH_MOD_mp_SEARI("P1"));
    record_at(0.1);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
    EXPECT_TRUE(SETTINGS_mp_END_SIMUL);
    EXPECT_NE(log.text().find("STOP CALL FROM write_observ: \n" + std::string(c.message) + "\n"), std::string::npos)
        << log.text();
    OBSERV_MOD_mp_WRITE_OBSERV_TOFILE(true);
    UDIM_mp_NBINJ = NBTWOP = NBDCTL = 0;

    const auto recs = trajtest::read_records(p);
    const trajtest::Header h = trajtest::read_header(recs);
    ASSERT_EQ(recs.size(), h.next + 3);
    const std::vector<double> v = reals_of(recs[h.next + 1]);
    ASSERT_EQ(static_cast<std::int64_t>(v.size()), OBS_NVALS + 1);
    EXPECT_EQ(v[0], 0.0);
    for (const double x : v) EXPECT_TRUE(std::isfinite(x));
  }
}
