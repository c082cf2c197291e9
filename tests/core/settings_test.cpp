/*
 * Tests GET_SETTINGS. It reads the setting records from the loaded record table into globals,
 * checks each value against its allowed range, puts back defaults for anything not given, and
 * writes a report to the log. read_settings loads the data, checks the load succeeded, and returns
 * only what GET_SETTINGS wrote. The cases cover defaults replacing earlier values, Fortran-style
 * numbers and logicals, values forced by the integrated scheme, tolerance defaults, an unknown
 * keyword, and errors. Some errors stop reading before the report is written, others only after
 * it.
 */
#include <gtest/gtest.h>

#include <string>

#include "run/get_settings.hpp"
#include "core/records.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "support/log_capture.hpp"
#include "support/settings_report.hpp"

using testsupport::LogCapture;
using testsupport::load_records;

namespace {

// Loads the records and reads the settings; returns what the settings
// reader wrote on the log.
std::string read_settings(LogCapture& log, const std::string& data) {
  load_records(log, {data});
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  // Remembers how much the load wrote, so only what the settings reader adds is returned.
  const std::size_t before = log.text().size();
  GET_SETTINGS();
  return log.text().substr(before);
}

}  // namespace

TEST(Settings, DefaultsAndReport) {
  LogCapture log;
  // Settings of an earlier start-up must not survive a new one.
  SBASE = 7.0;
  SCHEME.assign("IN");
  // "NB_THREADS 3" lacks the leading $, so it is not read as a setting and NB_THREADS keeps its
  // default of 0.
  const std::string out = read_settings(log, "BUS B1 400 ;\nNB_THREADS 3 ;\n");
  EXPECT_EQ(out, testsupport::default_settings_report);
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_EQ(SBASE, 100.0);
  EXPECT_EQ(NB_THREADS, 0);
  EXPECT_TRUE(SCHEME == "DE");
  EXPECT_TRUE(SPARSE_SOLVER == "ma41");
  EXPECT_TRUE(INT_SCHEME == "BD");
  EXPECT_EQ(hbar, 0.01);
  EXPECT_EQ(hmin, 0.001);
  EXPECT_EQ(LAT_TCONST, 5.0);
  EXPECT_TRUE(CALL_GP);
  EXPECT_TRUE(GP_MODE == "term");
  EXPECT_TRUE(OMP_SCHEDULE == "DYN");
}

TEST(Settings, ValuesTaken) {
  LogCapture log;
  // 1.0D-6 uses a D exponent and .5e-5 has no leading digit. .TRUE., f and T are read as logicals,
  // COIX is taken as COI, and $OMP sets both the schedule and the chunk.
  const std::string out = read_settings(log,
                                        "$S_BASE 250. ;\n"
                                        "$FIN_DIFFER 1.0D-6 .5e-5 ;\n"
                                        "$NB_THREADS 4 ;\n"
                                        "$OMP STA 10 ;\n"
                                        "$DISP_PROF .TRUE. ;\n"
                                        "$CALL_GP f ;\n"
                                        "$GP_MODE png ;\n"
                                        "$OMEGA_REF COIX ;\n"
                                        "$SPARSE_SOLVER KLU ;\n"
                                        "$NET_FREQ_UPD T ;\n"
                                        "$LATENCY 2.5 T ;\n"
                                        "$PLOT_STEP 0.05 ;\n"
                                        "$PLOT_STEP 0.02 ;\n"
                                        "$MAX_FAULT 1e6 ;\n"
                                        "$ZMIN 1e-4 ;\n");
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << out;
  EXPECT_EQ(SBASE, 250.0);
  EXPECT_EQ(FIN_DIFFER[1], 1e-6);
  EXPECT_EQ(FIN_DIFFER[2], 0.5e-5);
  EXPECT_EQ(NB_THREADS, 4);
  EXPECT_TRUE(OMP_SCHEDULE == "STA");
  EXPECT_EQ(CHUNK_INJS, 10);
  EXPECT_TRUE(DISP_PROF);
  EXPECT_FALSE(CALL_GP);
  EXPECT_TRUE(GP_MODE == "png");
  EXPECT_TRUE(SETTINGS_mp_OMEGA_REF == "COI");
  EXPECT_EQ(LAT_TCONST, 2.5);
  EXPECT_TRUE(LAT_STOP_ALL);
  EXPECT_EQ(PLOT_STEP, 0.02);  // the later record wins
  EXPECT_EQ(MAXFAULT, 1e6);
  EXPECT_EQ(ZMIN, 1e-4);
  EXPECT_NE(out.find("   Updating network elements according to COI speed\n   Using the KLU sparse solver\n"
                     "   Variation of x in Jacobian computation : max( 0.1000E-05 |x|, 0.5000E-05)\n"),
            std::string::npos)
      << out;
}

TEST(Settings, IntegratedSchemeForcesUpdatesAndNoSkipping) {
  LogCapture log;
  // The integrated scheme overrides both records, giving SKIP_CONV false and FULL_UPDATE true, and
  // reports the forced Newton solution. The lower-case klu leads to no KLU line in the report.
  const std::string out = read_settings(log, "$SKIP_CONV T ;\n$FULL_UPDATE F ;\n$SCHEME IN ;\n$SPARSE_SOLVER klu ;\n");
  EXPECT_FALSE(SKIP_CONV);
  EXPECT_TRUE(FULL_UPDATE);
  EXPECT_NE(out.find("   Using fully integrated Scheme\n   Updating Jacobian entirely\n"
                     "   Forcing Newton solution of each component, even if converged\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("KLU"), std::string::npos);
}

TEST(Settings, NonPositiveTolerancesTakeTheirDefaults) {
  LogCapture log;
  // 0 and -1 are nonpositive. The network tolerance takes its default of 1e-3, and both injector
  // tolerances take 5e-4, including the valid 1e-4 given in field 2. The two notices open the
  // output.
  const std::string out = read_settings(log, "$NEWTON_TOLER 0 1e-4 -1 ;\n");
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_EQ(NETTOL, 1e-3);
  EXPECT_EQ(SETTINGS_mp_BLOCKTOL1, 5e-4);
  EXPECT_EQ(SETTINGS_mp_BLOCKTOL2, 5e-4);
  EXPECT_EQ(out.rfind("\nTolerance on network equations is nonpositive: tolerance set to default\n"
                      "\nOne or both tolerances on injector equations are nonpositive: tolerances set to default\n",
                      0),
            0u)
      << out;
}

TEST(Settings, NotValidKeywordIsSkipped) {
  LogCapture log;
  // Keywords are matched with their case, so $s_base only draws a warning, SBASE stays at 100, and
  // the full default report follows.
  const std::string out = read_settings(log, "$s_base 50 ;\n");
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_EQ(SBASE, 100.0);
  EXPECT_EQ(out, "***Warning: Record of type $s_base is not valid, thus skipped***\n" + testsupport::default_settings_report);
}

TEST(Settings, Errors) {
  struct Case {
    const char* data;
    const char* detail;   // line written after the stop message
    bool report_written;  // reading went on to the report
  };
  // Values that cannot be read stop reading before the report. A wrong field count or a negative
  // latency is reported, and the settings report is still written afterwards.
  const Case cases[] = {
      {"$CALL_GP no ;\n", "$CALL_GP record has incompatible values!", false},
      {"$S_BASE abc ;\n", "$S_BASE record has incompatible values!", false},
      {"$NB_THREADS 1.5 ;\n", "$NB_THREADS record has incompatible values!", false},
      {"$OMP STA x ;\n", "$OMP record has incompatible values!", false},
      {"$S_BASE 100 200 ;\n", "$S_BASE record has not 1 fields", true},
      {"$LATENCY -1 F ;\n$S_BASE 50 ;\n", "$LATENCY record cannot have negative values!", true},
      // Too few fields: the missing one is looked for after the record's end.
      {"$NEWTON_TOLER 1e-4 ;\n", "$NEWTON_TOLER record has not 3 fields", false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const std::string out = read_settings(log, c.data);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG) << c.data;
    EXPECT_EQ(out.rfind("STOP CALL FROM Get Settings: \n\n" + std::string(c.detail) + "\n", 0), 0u) << out;
    EXPECT_EQ(out.find("SOLVER SETTINGS :") != std::string::npos, c.report_written) << out;
  }
}

TEST(Settings, NegativeLatencyKeepsItsValueAndTheRestIsRead) {
  LogCapture log;
  // The negative latency is kept as given, and the following $S_BASE record is still read.
  read_settings(log, "$LATENCY -1 F ;\n$S_BASE 50 ;\n");
  EXPECT_EQ(LAT_TCONST, -1.0);
  EXPECT_EQ(SBASE, 50.0);
}

// A value outside the range its use allows is refused as its record is
// read, naming the setting and the value as written; the start-up stops
// before the report. The values at the edges of each range are taken.
TEST(Settings, ValuesOutsideTheirRangeAreRefused) {
  struct Case {
    const char* record;
    const char* detail;
  };
  // 1e-320 is too small to count as anything but 0, so it is refused as a smallest step. Each
  // message repeats the value exactly as it was written, for example "-2." and "0.".
  const Case refused[] = {
      {"$FIN_DIFFER 0 0", "$FIN_DIFFER record: the smallest step (field 2) must be above 0 and below 1, not 0"},
      {"$FIN_DIFFER 1e-5 1e-320",
       "$FIN_DIFFER record: the smallest step (field 2) must be above 0 and below 1, not 1e-320, which counts as 0"},
      {"$FIN_DIFFER 1e-5 -1e-5", "$FIN_DIFFER record: the smallest step (field 2) must be above 0 and below 1, not -1e-5"},
      {"$FIN_DIFFER -1e-5 1e-5", "$FIN_DIFFER record: the relative step (field 1) must be at least 0 and below 1, not -1e-5"},
      {"$FIN_DIFFER 1 1e-5", "$FIN_DIFFER record: the relative step (field 1) must be at least 0 and below 1, not 1"},
      {"$FIN_DIFFER 1e-5 1e308", "$FIN_DIFFER record: the smallest step (field 2) must be above 0 and below 1, not 1e308"},
      {"$T_LOAD_REST 0", "$T_LOAD_REST record: the load restoration time constant (field 1) must be above 0, not 0"},
      {"$T_LOAD_REST -2.", "$T_LOAD_REST record: the load restoration time constant (field 1) must be above 0, not -2."},
      {"$S_BASE 0", "$S_BASE record: the system base power (field 1) must be above 0, not 0"},
      {"$S_BASE -100.", "$S_BASE record: the system base power (field 1) must be above 0, not -100."},
      {"$ZMIN 0.", "$ZMIN record: the smallest branch impedance (field 1) must be above 0, not 0."},
      {"$MAX_FAULT 0", "$MAX_FAULT record: the solid-fault admittance (field 1) must be above 0 and at most 1e307, not 0"},
      {"$MAX_FAULT 1e308",
       "$MAX_FAULT record: the solid-fault admittance (field 1) must be above 0 and at most 1e307, not 1e308"},
      {"$NEWTON_TOLER 1e308 5e-4 5e-4", "$NEWTON_TOLER record: the network tolerance (field 1) must be below 1, not 1e308"},
      {"$NEWTON_TOLER 1e-3 1. 5e-4",
       "$NEWTON_TOLER record: the absolute injector tolerance (field 2) must be below 1, not 1."},
      {"$NEWTON_TOLER 1e-3 5e-4 2",
       "$NEWTON_TOLER record: the relative injector tolerance (field 3) must be below 1, not 2"},
      {"$PLOT_STEP -0.01", "$PLOT_STEP record: the plot step (field 1) must be at least 0, not -0.01"},
      {"$GP_REFRESH_RATE -1", "$GP_REFRESH_RATE record: the refresh period (field 1) must be at least 0, not -1"},
      {"$OBS_BUFFER_SIZE -0.5", "$OBS_BUFFER_SIZE record: the buffer size (field 1) must be between 0 and 1e9, not -0.5"},
      {"$OBS_BUFFER_SIZE 1e11", "$OBS_BUFFER_SIZE record: the buffer size (field 1) must be between 0 and 1e9, not 1e11"},
      {"$OMP DYN -3", "$OMP record: the chunk (field 2) must be at least 0, not -3"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.record);
    LogCapture log;
    const std::string out = read_settings(log, std::string(c.record) + " ;\n");
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
    EXPECT_EQ(out, "STOP CALL FROM Get Settings: \n\n" + std::string(c.detail) + "\n");
  }

  // The edges that have a meaning: no relative step, a refresh at every
  // step, a record at every step, the smallest buffer, a computed chunk,
  // every processor; tolerances not above 0 take their defaults.
  LogCapture log;
  // Values at the accepted edges: a smallest step of 2.3e-308, zero refresh and plot steps, a zero
  // buffer and chunk, NB_THREADS -4, and 1e307. The 1e-320 injector tolerance falls back to its
  // default instead of being refused.
  const std::string out = read_settings(log,
                                        "$FIN_DIFFER 0 2.3e-308 ;\n$GP_REFRESH_RATE 0 ;\n$PLOT_STEP 0. ;\n"
                                        "$OBS_BUFFER_SIZE 0 ;\n$OMP DYN 0 ;\n$NB_THREADS -4 ;\n$MAX_FAULT 1e307 ;\n"
                                        "$LATENCY 0 F ;\n$NEWTON_TOLER 0.999 1e-320 0.999 ;\n");
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << out;
  EXPECT_EQ(FIN_DIFFER[2], 2.3e-308);
  EXPECT_EQ(NB_THREADS, -4);
  EXPECT_EQ(NETTOL, 0.999);
  EXPECT_EQ(SETTINGS_mp_BLOCKTOL1, 5e-4);  // 1e-320 is 0 to the engines
  EXPECT_NE(out.find("One or both tolerances on injector equations are nonpositive"), std::string::npos) << out;
}
