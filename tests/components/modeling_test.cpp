/*
 * Tests how user model libraries are loaded into numbered slots and unloaded, how models are found
 * by name with or without a family prefix, and how definition, initialisation, evaluation and
 * observable calls reach a library model or a built-in one. The ModelLibraries fixture empties
 * every slot before and after each test and copies the two test libraries into a scratch folder
 * under distinct names. governor_states shows which source serves a governor name by the state
 * count that source declares. Log output is captured and compared word for word, and
 * SETTINGS_mp_ERROR_FLAG tells a stop from a warning.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "components/builtin_controllers.hpp"
#include "components/builtin_models.hpp"
#include "components/builtin_twoports.hpp"
#include "components/dctl_model.hpp"
#include "components/exc_model.hpp"
#include "components/exciter_models.hpp"
#include "components/inj_model.hpp"
#include "components/modeling.hpp"
#include "components/tor_model.hpp"
#include "components/twop_model.hpp"
#include "run/get_settings.hpp"
#include "core/settings.hpp"
#include "support/log_capture.hpp"

using testsupport::LogCapture;
using testsupport::ScratchDir;

namespace {

// Model, machine and unit names are passed as fixed 20-character fields; this builds one from a
// literal.
fchar<20> name20(std::string_view s) { return make_fchar<20>(s); }

// Every test starts and ends with no library loaded and slot 1 reserved.
class ModelLibraries : public testing::Test {
 protected:
  void SetUp() override { release_all(); }
  void TearDown() override { release_all(); }

  // Unloads each slot that holds a name, by that name, with the unload warnings swallowed by the
  // quiet capture.
  static void release_all() {
    LogCapture quiet;
    for (std::int32_t s = 1; s <= mxKALMIRMDLfileno; ++s)
      if (!MDLFILE[s].is_blank()) MODELING_mp_UNLOAD_MDL(MDLFILE[s].trim());
    // NBMDL is reset to 1, not 0, so slot 1 stays reserved and the next ordinary load goes to slot
    // 2.
    NBMDL = 1;
  }

  // A copy of test library `tag` under a name of its own, so that slots can
  // be told apart and unloaded by name.
  std::string copy_of(int tag, const std::string& name) {
    const auto to = dir_ / name;
    // Any tag other than 1 selects the second library. overwrite_existing lets a test reuse a
    // name.
    std::filesystem::copy_file(tag == 1 ? TEST_MODEL_LIB1 : TEST_MODEL_LIB2, to,
                               std::filesystem::copy_options::overwrite_existing);
    return to.string();
  }

  // NBX that the governor model `model` declares for machine 1; the test
  // libraries' tor_TGOV1 declares its library tag, the built-in 5.
  static std::int32_t governor_states(std::string_view model) {
    std::int32_t nbx = -1, nbz = 0, nbdata = 0, nbprm = 0, outpos = 0;
    std::vector<fchar<10>> names;
    // The lookup follows the libraries loaded at the time of the call, as the changing results
    // after loads and unloads show.
    DEF_EQ_TOR_MODEL(1, name20(model), nbx, nbz, nbdata, nbprm, outpos, names);
    return nbx;
  }

  ScratchDir dir_{"mdl"};
};

}  // namespace

TEST_F(ModelLibraries, LibraryReplacesBuiltinAndLowerSlotWins) {
  LogCapture log;
  EXPECT_EQ(governor_states("TGOV1"), 5);

  // Library 1 goes to slot 2 and library 2 to slot 3, so TGOV1 resolves to slot 2 (tag 1), by the
  // bare name and by the tor_ prefixed one.
  const std::string a = copy_of(1, "a.so"), b = copy_of(2, "b.so");
  MODELING_mp_LOAD_MDL(a);
  MODELING_mp_LOAD_MDL(b);
  EXPECT_EQ(NBMDL, 3);
  EXPECT_EQ(MDLFILE[2].trim(), a);
  EXPECT_EQ(governor_states("TGOV1"), 1);
  EXPECT_EQ(governor_states("tor_TGOV1"), 1);
  EXPECT_EQ(governor_states("HYGOV"), 12);  // not in the libraries: the built-in

  // Unloading slot 2 passes TGOV1 to library 2 in slot 3 and clears that slot's name and handle.
  MODELING_mp_UNLOAD_MDL(a);
  EXPECT_EQ(governor_states("TGOV1"), 2);
  EXPECT_TRUE(MDLFILE[2].is_blank());
  EXPECT_EQ(MDLHANDLE[2], nullptr);

  // The freed slot is not reused: the next load goes above the last one.
  MODELING_mp_LOAD_MDL(a);
  // Reloading a lands in slot 4, after slot 3 in precedence, so TGOV1 still reports tag 2.
  EXPECT_EQ(NBMDL, 4);
  EXPECT_EQ(MDLFILE[4].trim(), a);
  EXPECT_EQ(governor_states("TGOV1"), 2);

  // Only the unload logs, as a warning; the successful loads are silent.
  EXPECT_EQ(log.text(), "WARNING CALL FROM unload_MDL: \nUnloaded " + a + "\n");
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
}

TEST_F(ModelLibraries, SlotsFillUpToFive) {
  LogCapture log;
  // Slot 1 gets a copy of library 1 and slots 2 to 5 copies of library 2. Slot 1 is searched
  // first, so TGOV1 reports tag 1.
  const std::string base = copy_of(1, "base.so");
  MODELING_mp_LOAD_MDL(base, 1);  // as the settings reader does for $BASE_MDL
  EXPECT_EQ(NBMDL, 1);
  std::vector<std::string> files;
  for (int i = 2; i <= 5; ++i) {
    files.push_back(copy_of(2, "lib" + std::to_string(i) + ".so"));
    MODELING_mp_LOAD_MDL(files.back());
    EXPECT_EQ(NBMDL, i);
  }
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(governor_states("TGOV1"), 1);  // slot 1 first

  const std::string sixth = copy_of(2, "sixth.so");
  // A sixth library finds no free slot. It is refused with a warning, NBMDL stays 5 and slots 2 to
  // 5 keep their files.
  MODELING_mp_LOAD_MDL(sixth);
  EXPECT_EQ(NBMDL, 5);
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(MDLFILE[i].trim(), files[i - 2]);
  EXPECT_EQ(log.text(), "WARNING CALL FROM load_MDL: \nCan't load " + sixth +
                            ". Exceeded the maximum number of user model DLLS (mxKALMIRMDLfileno).\n");
  // The refusal raises WARN_FLAG but not the error flag, so the startup goes on.
  EXPECT_NE(WARN_FLAG, 0);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
}

TEST_F(ModelLibraries, FailedLoadsAreWarnings) {
  struct Case {
    std::string file;
    std::string warning;
    std::int32_t nbmdl;
  };
  // Blank and empty names are refused without taking a slot. A name that cannot be opened still
  // takes slot 2, with a null handle.
  const Case cases[] = {
      {"   ", "The file seems to be empty.", 1},
      {"", "The file seems to be empty.", 1},
      // A missing file keeps its slot, with no library behind it.
      {"nosuch_models.so", "Can't load nosuch_models.so", 2},
  };
  for (const Case& c : cases) {
    // Each case starts from NBMDL 1, so the expected count belongs to that case alone.
    release_all();
    LogCapture log;
    MODELING_mp_LOAD_MDL(c.file);
    EXPECT_EQ(log.text(), "WARNING CALL FROM load_MDL: \n" + c.warning + "\n");
    EXPECT_EQ(NBMDL, c.nbmdl);
    EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  }
  EXPECT_EQ(MDLFILE[2].trim(), "nosuch_models.so");
  EXPECT_EQ(MDLHANDLE[2], nullptr);
  // The only slot in use has no library, so TGOV1 falls back to the built-in, with 5 states.
  EXPECT_EQ(governor_states("TGOV1"), 5);

  LogCapture log;
  // Unloading a slot whose file never opened warns that it can't unload it.
  MODELING_mp_UNLOAD_MDL("nosuch_models.so");
  MODELING_mp_UNLOAD_MDL("never_loaded.so");  // no slot holds it: nothing at all
  MODELING_mp_UNLOAD_MDL("   ");              // nor does a blank name release a free slot
  EXPECT_EQ(log.text(), "WARNING CALL FROM unload_MDL: \nCan't unload nosuch_models.so\n");
}

// A bare name is opened from the working folder, else from LIBS beside the
// running executable.
TEST_F(ModelLibraries, BareNamesFromWorkingFolderThenBesideExecutable) {
  LogCapture log;
  const std::filesystem::path cwd = std::filesystem::current_path();
  copy_of(1, "here_models.so");
  // The working folder is process-wide, so it is changed only around the load and restored at
  // once.
  std::filesystem::current_path(dir_.path());
  MODELING_mp_LOAD_MDL("here_models.so");
  std::filesystem::current_path(cwd);
  EXPECT_NE(MDLHANDLE[2], nullptr);

  // The executable's folder is read from /proc/self/exe, which needs Linux. The process id makes
  // the copied file's name distinct for each process.
  const std::filesystem::path libs = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "LIBS";
  const std::string beside = "beside_" + std::to_string(getpid()) + ".so";
  // LIBS is removed afterwards only if this test created it.
  const bool made = std::filesystem::create_directories(libs);
  std::filesystem::copy_file(TEST_MODEL_LIB2, libs / beside);
  MODELING_mp_LOAD_MDL(beside);
  std::filesystem::remove(libs / beside);
  if (made) std::filesystem::remove(libs);
  EXPECT_NE(MDLHANDLE[3], nullptr);
  // The slot keeps the bare name as given, not the path where the file was found.
  EXPECT_EQ(MDLFILE[3].trim(), beside);
  EXPECT_EQ(log.text(), "");
  // Slot 2 holds library 1 and slot 3 library 2; TGOV1 reports 1, from the lower slot.
  EXPECT_EQ(governor_states("TGOV1"), 1);
}

TEST(ModelAssociation, NamesWithAndWithoutPrefix) {
  struct ExcCase {
    const char* model;
    hovrin_exc_model expected;
  };
  // Exciter names match with or without exc_, and case counts: EXC_ST1A and Kundur miss. So do
  // another family's prefix (tor_HYGOV) and names with no entry, such as GENERIC1 or EXPIC1, a
  // stem of EXPIC1_PSS2B.
  const ExcCase exciters[] = {
      {"kundur", EXC_KUNDUR},         {"exc_kundur", EXC_KUNDUR},          {"GENERIC4", EXC_GENERIC4},
      {"ST1A", EXC_ST1A},             {"exc_ST1A", EXC_ST1A},              {"EXC_ST1A", nullptr},
      {"EXPIC1_PSS2B", EXC_EXPIC1_PSS2B}, {"exc_EXPIC1_PSS2B", EXC_EXPIC1_PSS2B}, {"EXPIC1", nullptr},
      {"tor_HYGOV", nullptr},         {"Kundur", nullptr},                 {"GENERIC1", nullptr},
  };
  for (const ExcCase& c : exciters) {
    hovrin_exc_model p = nullptr;
    ASSOC_EXCITER_PTR(name20(c.model), p);
    EXPECT_EQ(p, c.expected) << c.model;
  }
  struct TorCase {
    const char* model;
    hovrin_tor_model expected;
  };
  // TGOV1 resolves to TOR_TGOV1D, so a governor's name and its routine's name need not match.
  // Lower-case tgov1 misses.
  const TorCase governors[] = {
      {"TGOV1", TOR_TGOV1D}, {"tor_HYGOV", TOR_HYGOV}, {"ENTSOE_simp", TOR_ENTSOE_SIMP},
      {"GAST", TOR_GAST},    {"DEGOV1", TOR_DEGOV1},   {"tgov1", nullptr},
  };
  for (const TorCase& c : governors) {
    hovrin_tor_model p = nullptr;
    ASSOC_TORQUE_PTR(name20(c.model), p);
    EXPECT_EQ(p, c.expected) << c.model;
  }
  struct TwopCase {
    const char* model;
    hovrin_twop_model expected;
  };
  // Two-port names take the twop_ prefix. HVDC_VSC does not resolve through its longer namesake
  // HVDC_VSC_SC.
  for (const TwopCase& c : {TwopCase{"HVDC_LCC", TWOP_HVDC_LCC}, TwopCase{"twop_DCL_WCL", TWOP_DCL_WCL},
                            TwopCase{"HVDC_VSC_SC", TWOP_HVDC_VSC_SC}, TwopCase{"HVDC_VSC", nullptr}}) {
    hovrin_twop_model tp = nullptr;
    ASSOC_TWOP_PTR(name20(c.model), tp);
    EXPECT_EQ(tp, c.expected) << c.model;
  }
  // Controller names take the dctl_ prefix, and both spellings reach the same routine.
  for (const char* word : {"dctl_line_prot", "line_prot"}) {
    hovrin_dctl_model dc = nullptr;
    ASSOC_DCTL_PTR(name20(word), dc);
    EXPECT_EQ(dc, DCTL_LINE_PROT) << word;
  }
}

// A name found nowhere, or a model outside the lists, stops the definition
// with one clear message.
TEST(ModelDispatch, DefinitionMissesStopTheStartup) {
  struct Case {
    const char* what;
    void (*define)(const fchar<20>&, std::int32_t& nbx);
    const char* model;
    std::string text;
  };
  // Each family's definition is wrapped to one signature, always at unit 3, so all cases share one
  // loop. For the controller, the count slot receives nbw.
  const auto exc = [](const fchar<20>& m, std::int32_t& nbx) {
    std::int32_t nbz, nbdata, nbprm, outpos;
    std::vector<fchar<10>> names;
    DEF_EQ_EXC_MODEL(3, m, nbx, nbz, nbdata, nbprm, outpos, names);
  };
  const auto tor = [](const fchar<20>& m, std::int32_t& nbx) {
    std::int32_t nbz, nbdata, nbprm, outpos;
    std::vector<fchar<10>> names;
    DEF_EQ_TOR_MODEL(3, m, nbx, nbz, nbdata, nbprm, outpos, names);
  };
  const auto inj = [](const fchar<20>& m, std::int32_t& nbx) {
    std::int32_t nbz, nbdata, nbprm;
    std::vector<fchar<10>> names;
    InjCurrentPos pos;
    DEF_EQ_INJ_MODEL(3, m, 1, nbx, nbz, nbdata, nbprm, names, pos);
  };
  const auto twop = [](const fchar<20>& m, std::int32_t& nbx) {
    std::int32_t nbz, nbdata, nbprm;
    std::vector<fchar<10>> names;
    TwopCurrentPos pos;
    DEF_EQ_TWOP_MODEL(3, m, TwopEnds{}, nbx, nbz, nbdata, nbprm, names, pos);
  };
  const auto dctl = [](const fchar<20>& m, std::int32_t& nbw) {
    std::vector<double> w;
    std::vector<fchar<10>> names;
    const fchar<20> fields[] = {make_fchar<20>("L1")};
    DEF_EQ_DCTL_MODEL(3, m, make_fchar<20>("CTL1"), fields, w, nbw, names);
  };
  // The message names the model, not the routine, and each family words its miss its own way.
  // ST1A_OELZV fails although ST1A resolves.
  const Case cases[] = {
      {"unknown exciter", exc, "generic1", "STOP CALL FROM generic1: \n\nExciter model not found in definition\n"},
      {"exciter outside the lists", exc, "ST1A_OELZV",
       "STOP CALL FROM ST1A_OELZV: \n\nExciter model not found in definition\n"},
      {"unknown governor", tor, "IEEEG1", "STOP CALL FROM IEEEG1: \n\nTorque model not found in definition\n"},
      {"unknown injector", inj, "WT5", "STOP CALL FROM WT5: \n\nInjector model not found in definition\n"},
      {"unknown two-port", twop, "HVDC", "STOP CALL FROM HVDC: \n\nTwo-port model unknown\n"},
      {"unknown controller", dctl, "XYZ", "STOP CALL FROM XYZ: \n\nDCTL model not found in definition\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    // nbx starts at 7, so the check below shows that a failed definition sets it to 0.
    std::int32_t nbx = 7;
    c.define(name20(c.model), nbx);
    EXPECT_EQ(log.text(), c.text) << c.what;
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.what;
    // The controller's count is nbw, not a state count, so it is left out of that check.
    if (c.define != dctl) {
      EXPECT_EQ(nbx, 0) << c.what;
    }
  }
}

TEST(ModelDispatch, ControllerMissesAfterDefinitionAreWarnings) {
  // After the definition stage, the same misses only warn, and the error flag stays down.
  LogCapture log;
  // Controller 2 is a six-routine one here, whatever an earlier test resolved for it.
  DCTLPTR[2] = nullptr;
  const fchar<20> pst = name20("PST");
  // nbobs starts at 4 and comes back unchanged, so a miss in the observable definition sets no
  // count.
  std::int32_t nbobs = 4;
  std::vector<fchar<10>> names;
  DEF_OBS_DCTL_MODEL(2, pst, nbobs, names);
  double w[1] = {0.0}, obs[1] = {0.0};
  EVAL_OBS_DCTL_MODEL(2, pst, 1.0, w, obs);
  INI_STAT_DCTL_MODEL(2, name20("NOPE"), w);
  UPD_W_DCTL_MODEL(2, name20("NOPE"), 1.0, w);
  EXPECT_EQ(nbobs, 4);
  EXPECT_EQ(log.text(),
            "WARNING CALL FROM PST: \n\nDCTL model not found in definition of observables\n"
            "WARNING CALL FROM PST: \n\nDCTL model not found in evaluation of observables\n"
            "WARNING CALL FROM NOPE: \n\nDCTL model not found in initialization\n"
            "WARNING CALL FROM NOPE: \n\nDCTL model not found in update\n");
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
}

TEST(ModelDispatch, SixRoutineInjectorNames) {
  for (const char* m : {"INDMACH1", "LOAD", "SVC_ZV_GENERIC1", "INDMACH2", "RESTLD", "THEVEQ"}) {
    // exists starts opposite to the expected answer, so a call that left it alone would fail.
    logical exists = 0;
    EXISTS_INJ_MODEL(name20(m), exists);
    EXPECT_EQ(exists, 1) << m;
  }
  // Lower case, PQ, the inj_ prefix and the empty name all report no model.
  for (const char* m : {"load", "PQ", "inj_PQ", ""}) {
    logical exists = 1;
    EXISTS_INJ_MODEL(name20(m), exists);
    EXPECT_EQ(exists, 0) << m;
  }
}

TEST(ModelDispatch, UnitOutsideThePointerTableIsRefused) {
  LogCapture log;
  std::int32_t nbx = 0, nbz, nbdata, nbprm, outpos;
  std::vector<fchar<10>> names;
  // Unit mxexcptr + 1 lies past the exciter pointer table. It is refused with a stop whose message
  // gives the allowed range.
  DEF_EQ_EXC_MODEL(mxexcptr + 1, name20("kundur"), nbx, nbz, nbdata, nbprm, outpos, names);
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_NE(log.text().find("outside 1 to 2000"), std::string::npos);
}

// A library model replaces a six-routine one of the same name; it may
// declare more observables than a caller uses, and in mode 3 it hears the
// machine's name and reads the program's exported data.
TEST_F(ModelLibraries, LibraryModelThroughAllModes) {
  LogCapture log;
  // PI is set before the calls, and the initialisation's warning is logged under the machine's
  // name, GEN_A.
  SETTINGS_mp_PI = 3.141592653589793;
  MODELING_mp_LOAD_MDL(copy_of(1, "c.so"));
  const fchar<20> model = name20("CONSTANT"), machine = name20("GEN_A");
  std::int32_t nbx = 0, nbz = -1, nbdata = -1, nbprm = -1, outpos = 0, nbobs = 0;
  std::vector<fchar<10>> prmnames, obsnames;
  DEF_EQ_EXC_MODEL(4, model, nbx, nbz, nbdata, nbprm, outpos, prmnames);
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_EQ(nbx, 1);
  ASSERT_EQ(prmnames.size(), 1u);
  EXPECT_EQ(prmnames[0], "vf0");

  DEF_OBS_EXC_MODEL(4, model, nbobs, obsnames);
  // The names run from o01 to o45, and observable 45 evaluates to 45.
  ASSERT_EQ(nbobs, 45);
  ASSERT_EQ(obsnames.size(), 45u);
  EXPECT_EQ(obsnames[0], "o01");
  EXPECT_EQ(obsnames[44], "o45");

  // prm, eqtyp and f start at other values, so the checks below show that the model wrote
  // parameter 2.5, equation type 0 and residual 0.
  double prm[1] = {0.0}, x[1] = {2.5}, eqtc[1] = {1.0}, f[1] = {9.0}, obs[45] = {};
  std::int32_t eqtyp[1] = {5}, z[1] = {0};
  INI_STAT_EXC_MODEL(4, model, machine, 1.0, 0.8, 0.2, 2.0, 2.5, prm, eqtyp, eqtc, x, z);
  EVAL_F_EXC_MODEL(4, model, machine, 0.0, 1.0, 0.8, 0.2, 1.0, 2.0, prm, x, z, f);
  EVAL_OBS_EXC_MODEL(4, model, machine, 0.0, 1.0, 0.8, 0.2, 1.0, 2.0, prm, x, z, obs);
  EXPECT_EQ(prm[0], 2.5);
  EXPECT_EQ(eqtyp[0], 0);
  EXPECT_EQ(f[0], 0.0);
  EXPECT_EQ(obs[44], 45.0);
  EXPECT_EQ(log.text(), "WARNING CALL FROM GEN_A: \ninitialised with pi\n");
}

// The `$BASE_MDL` record loads its library into slot 1 while the settings
// are read, and its models take precedence from then on.
TEST_F(ModelLibraries, BaseLibraryFromTheSettings) {
  LogCapture log;
  testsupport::load_records(log, {"$BASE_MDL " + copy_of(2, "base.so") + " ;\n"});
  GET_SETTINGS();
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  EXPECT_EQ(NBMDL, 1);
  EXPECT_NE(MDLHANDLE[1], nullptr);
  EXPECT_EQ(governor_states("TGOV1"), 2);
}

// Each dispatcher hands every argument to its place in the entry point's
// list, with the current positions preset and read back.
TEST_F(ModelLibraries, ArgumentsReachTheirPlaces) {
  LogCapture log;
  // The ECHO models write their inputs back into their outputs, so each expected vector follows
  // the entry point's argument order.
  MODELING_mp_LOAD_MDL(copy_of(1, "echo.so"));
  const fchar<20> echo = name20("ECHO"), unit = name20("UNIT_1");
  {
    std::int32_t nbx = 0, nbz = 0, nbdata = 0, nbprm = 0;
    std::vector<fchar<10>> names;
    InjCurrentPos pos;
    // The injector at unit 9 and bus 12 asks for 6 states. Its current positions are preset and
    // read back as iy 1 and ix 5.
    DEF_EQ_INJ_MODEL(9, echo, 12, nbx, nbz, nbdata, nbprm, names, pos);
    ASSERT_EQ(nbx, 6);
    EXPECT_EQ(pos.iy, 1);
    EXPECT_EQ(pos.ix, 5);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "bus");

    std::vector<double> prm(2, 0.0), x = {0.3, -1, -1, -1, 0.4, 0}, eqtc(6, 1.0), f(6), obs(1);
    std::vector<std::int32_t> eqtyp(6, 0), z(1, 0);
    INI_STAT_INJ_MODEL(9, echo, unit, 12, pos, 1.01, -0.1, prm.data(), eqtyp.data(), eqtc.data(), x.data(), z.data(),
                       100.0);
    // x[0] and x[4] come back as the given values plus 20 and 10. The middle entries hold time 0,
    // speed 1 and the trailing argument 100.
    EXPECT_EQ(x, (std::vector<double>{20.3, 0.0, 1.0, 100.0, 10.4, 0}));  // t 0, nominal speed
    // prm[1] is the bus number 12, and z[0] comes back as 7.
    EXPECT_EQ(prm[1], 12.0);
    EXPECT_EQ(z[0], 7);
    EVAL_F_INJ_MODEL(9, echo, unit, 0.5, 12, 1.01, -0.1, 0.98, prm.data(), x.data(), z.data(), f.data(), 100.0);
    // The residuals repeat the time 0.5, the 0.98 argument, 100, bus 12, then 1.01 and -0.1.
    EXPECT_EQ(f, (std::vector<double>{0.5, 0.98, 100.0, 12.0, 1.01, -0.1}));
    EVAL_OBS_INJ_MODEL(9, echo, unit, 0.5, 12, 1.01, -0.1, 0.98, prm.data(), x.data(), z.data(), obs.data(), 100.0);
    // The single observable equals the unit number passed, 9.
    EXPECT_EQ(obs[0], 9.0);
  }
  {
    std::int32_t nbx = 0, nbz = 0, nbdata = 0, nbprm = 0;
    std::vector<fchar<10>> names;
    TwopCurrentPos pos;
    // The ends hold buses 3 and 4, then eight numbers.
    TwopEnds ends{3, 4, 1.0, 0.1, 0.9, -0.2, 0.99, 1.01, 100.0, 50.0};
    DEF_EQ_TWOP_MODEL(2, echo, ends, nbx, nbz, nbdata, nbprm, names, pos);
    // 11 states, with positions iy1 1, ix1 2, iy2 3 and ix2 6 preset and read back.
    ASSERT_EQ(nbx, 11);
    EXPECT_EQ(pos.iy1, 1);
    EXPECT_EQ(pos.ix1, 2);
    EXPECT_EQ(pos.iy2, 3);
    EXPECT_EQ(pos.ix2, 6);

    std::vector<double> x(11, 0.0), eqtc(11, 1.0), f(11);
    std::vector<std::int32_t> eqtyp(11, 0);
    INI_STAT_TWOP_MODEL(2, echo, unit, ends, pos, nullptr, eqtyp.data(), eqtc.data(), x.data(), nullptr);
    EXPECT_EQ(x, (std::vector<double>{2, 1, 4, 0, 0, 3, 0, 0, 0, 0, 0}));
    EVAL_F_TWOP_MODEL(2, echo, unit, 0.25, ends, nullptr, x.data(), nullptr, f.data());
    // f is the time 0.25, then the last four numbers of the ends, the two buses, and the first
    // four numbers.
    EXPECT_EQ(f, (std::vector<double>{0.25, 0.99, 1.01, 100.0, 50.0, 3, 4, 1.0, 0.1, 0.9, -0.2}));
  }
  {
    const fchar<20> fields[] = {name20("Alpha"), name20("Beta")};
    std::vector<double> w;
    std::vector<fchar<10>> wnames, obsnames;
    std::int32_t nbw = 0, nbobs = 0;
    DEF_EQ_DCTL_MODEL(5, echo, name20("Ctl"), fields, w, nbw, wnames);
    // w gets the field count 2, then the character codes of the first letters of the controller
    // name and of each field; four w values come with four names.
    EXPECT_EQ(w, (std::vector<double>{2, 'C', 'A', 'B'}));
    EXPECT_EQ(wnames.size(), 4u);
    DEF_OBS_DCTL_MODEL(5, echo, nbobs, obsnames);
    EXPECT_EQ(nbobs, 1);
    // The observable 5.5 equals the update time 2.5 plus the evaluation time 3.0.
    UPD_W_DCTL_MODEL(5, echo, 2.5, w.data());
    double obs = 0.0;
    EVAL_OBS_DCTL_MODEL(5, echo, 3.0, w.data(), &obs);
    EXPECT_EQ(obs, 5.5);
  }
  // None of the echo calls logs anything or raises the error flag.
  EXPECT_EQ(log.text(), "");
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
}
