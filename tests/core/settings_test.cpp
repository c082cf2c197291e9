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
  read_settings(log, "$LATENCY -1 F ;\n$S_BASE 50 ;\n");
  EXPECT_EQ(LAT_TCONST, -1.0);
  EXPECT_EQ(SBASE, 50.0);
}
