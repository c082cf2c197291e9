// Run-time curves: the prompt loop, the data-file lines, the plot script,
// and the pipe to the plotting program.
#include <gtest/gtest.h>

#include <csignal>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "components/sync.hpp"
#include "core/fileio.hpp"
#include "core/run_files.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "events/disturb.hpp"
#include "events/gnuplot.hpp"
#include "network/voltage.hpp"
#include "observ_test_support.hpp"

using testsupport::LogCapture;

namespace {

// The curve files are written in the working folder: the test's own.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& p) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(p);
  }
  ~InFolder() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

// The fixture case with a STOP time of 5 s and the plotting settings given
// ($CALL_GP, $GP_MODE), the curves answered by `answers`.
void set_up_curves(LogCapture& log, bool call_gp, const char* gp_mode, const std::string& answers) {
  trajtest::build_observ_case(log);
  CALL_GP = call_gp ? 1 : 0;
  GP_MODE.assign(gp_mode);
  NBDIST = 1;
  TDIST.assign(2, 0.0);
  TDIST[1] = 5.0;
  CMDBUF.assign(answers);
  IN_BUFFER = 1;
  UNITS_mp_DI = 0;
  KALMIR_ip_SETUP_RUNTIME_OBSERVABLES();
  // The data file is created with the run's other outputs, and takes its
  // place with them.
  if (NBCURVE >= 1 && !SETTINGS_mp_ERROR_FLAG && open_display_file()) run_files::commit_outputs();
}

void close_curves() {
  gnuplot_close();
  fio::close(UNITS_mp_DISPLAY);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

// A comment, a labelled bus curve, an unknown type, a phase-plane curve, an
// unknown injector and the wall-time curve: three curves in columns 2, 3-4
// and 5; the data lines in ES13.6; the script with the panels' lines.
TEST(RuntimeCurves, AnswersGiveColumnsDataLinesAndTheScript) {
  LogCapture log;
  InFolder here(log.dir().path());
  set_up_curves(log, false, "term",
                "# a comment\n"
                     "BV B1 / set yrange [0:2] / 'set label 1 \"a/b\" at 1,1'\n"
                     "XX B1\n"
                     "o-d G1\n"
                     "ON G1 P\n"
                     "RT\n"
                     "\n");
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  ASSERT_EQ(NBCURVE, 3);
  EXPECT_EQ(CURVE_COL[1], 2);
  EXPECT_EQ(CURVE_COL[2], 3);
  EXPECT_EQ(CURVE_COL[3], 5);
  EXPECT_EQ(CURVE_COL[4], 6);
  const std::string said = log.text();
  for (const char* part : {"**Curve to display during simulation : unknown type of output XX**",
                           "MESSAGE FROM setup_runtime_observables: \nCurve to display during simulation : unknown "
                           "injector G1\n",
                           "\n**Special Display**\n", "**Run-time observable refresh rate:     1.00s**\n"})
    EXPECT_NE(said.find(part), std::string::npos) << part << "\n" << said;

  const double delta = XSYNC_H[3][ADXSYNC[1] + 8], speed = XSYNC_H[3][ADXSYNC[1] + 9];
  write_curve_line(0.0, {0.25, 0, nullptr});
  write_curve_line(0.1, {0.5, 0, nullptr});
  fio::flush(UNITS_mp_DISPLAY);
  CALL_GNUPLOT();
  CALL_GNUPLOT();  // the script is written once
  close_curves();

  const std::vector<std::string> cur = lines_of(testsupport::read_file(log.dir() / "temp_display.cur"));
  ASSERT_EQ(cur.size(), 2u);
  const double expected[2][5] = {{0.0, 1.02, speed, delta, 0.25}, {0.1, 1.02, speed, delta, 0.5}};
  for (int r = 0; r < 2; ++r) {
    ASSERT_EQ(cur[r].size(), 5u * 14u) << cur[r];
    for (int f = 0; f < 5; ++f) {
      const std::string field = cur[r].substr(14 * f, 14);
      EXPECT_EQ(field[9], 'E') << field;  // d.ddddddE+xx in 13 columns and a blank
      EXPECT_EQ(field[13], ' ') << field;
      EXPECT_NEAR(std::stod(field), expected[r][f], 5e-7 * std::max(1.0, std::abs(expected[r][f]))) << field;
    }
  }

  const std::string plt = testsupport::read_file(log.dir() / "temp_display.plt");
  EXPECT_EQ(plt,
            "reset\n"
            "set terminal dumb\n"
            "set style data lines\n"
            "set xtics\n"
            "set border\n"
            "set grid\n"
            "set multiplot layout  3,1 rowsfirst \n"
            "set xrange [0 :        5.000 ]\n"
            "set xlabel 't (s)'\n"
            "set ylabel 'V (pu)'\n"
            "set title 'BUS B1\n"
            "set yrange [0:2]\n"
            "set label 1 \"a/b\" at 1,1\n"
            "plot 'temp_display.cur' using 1: 2 notitle\n"
            "set ylabel 'omega (pu)'\n"
            "set xlabel 'delta (pu)'\n"
            "plot 'temp_display.cur' using  4: 3 notitle\n"
            "set xrange [0 :        5.000 ]\n"
            "set title 'Simulated VS Real time'\n"
            "set ylabel 'elapsed time (s)'\n"
            "set xlabel 'simulation time (s)'\n"
            "plot 'temp_display.cur' using 1: 5 notitle, 'temp_display.cur' using 1:1 notitle\n"
            "unset multiplot\n");
}

// "png" exactly asks for the image; any other spelling for the terminal.
// With the plotting program running, the image is drawn.
TEST(RuntimeCurves, PngModeDrawsTheImage) {
  for (const char* mode : {"PNG", "png"}) {
    LogCapture log;
    InFolder here(log.dir().path());
    const bool png = std::string(mode) == "png";
    set_up_curves(log, png, mode, "MS G1\nBPO T1\n\n");
    ASSERT_EQ(NBCURVE, 2);
    for (int k = 0; k < 3; ++k) write_curve_line(0.1 * k, {});
    fio::flush(UNITS_mp_DISPLAY);
    CALL_GNUPLOT();
    close_curves();
    const std::vector<std::string> plt = lines_of(testsupport::read_file(log.dir() / "temp_display.plt"));
    ASSERT_GE(plt.size(), 3u);
    if (png) {
      EXPECT_EQ(plt[1], "set term pngcairo");
      EXPECT_EQ(plt[2], "set output 'temp.png'");
      EXPECT_TRUE(std::filesystem::exists(log.dir() / "temp.png")) << log.text();
      EXPECT_GT(std::filesystem::file_size(log.dir() / "temp.png"), 0u);
    } else {
      EXPECT_EQ(plt[1], "set terminal dumb");
    }
    EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  }
}

TEST(RuntimeCurves, FifteenCurvesAtMost) {
  std::string fifteen;
  for (int k = 0; k < 15; ++k) fifteen += "BV B" + std::to_string(k % 3 + 1) + "\n";
  {
    LogCapture log;
    InFolder here(log.dir().path());
    set_up_curves(log, false, "term", fifteen + "\n");
    EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    EXPECT_EQ(NBCURVE, 15);
    EXPECT_EQ(CURVE_COL[16], 17);
    close_curves();
  }
  LogCapture log;
  InFolder here(log.dir().path());
  set_up_curves(log, false, "term", fifteen + "RT\n\n");
  EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
  EXPECT_NE(log.text().find("STOP CALL FROM setup_runtime_observables: \nYou have declared more observables than "
                            "allowed. Increase mxruntimeobs."),
            std::string::npos)
      << log.text();
}

// A plotting program that cannot be started ends nothing: the sends fail,
// the curves are reported off once and the pipe is closed. The process's
// own disposition of SIGPIPE (an embedding program's) is left as it was:
// here the default, which would end the process if the signal got through.
TEST(RuntimeCurves, MissingPlottingProgramTurnsTheCurvesOff) {
  struct sigaction host {}, before {}, after {};
  host.sa_handler = SIG_DFL;
  sigemptyset(&host.sa_mask);
  sigaction(SIGPIPE, &host, &before);
  LogCapture log;
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", log.dir().path().c_str(), 1);
  gnuplot_open();
  setenv("PATH", path.c_str(), 1);
  for (int k = 0; k < 50 && GNUPLOT_PIPE != nullptr; ++k) {
    gnuplot_send(" load 'temp_display.plt'");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(GNUPLOT_PIPE, nullptr);
  gnuplot_send(" load 'temp_display.plt'");
  const std::string said = log.text();
  const std::string off = "run-time curves are off";
  ASSERT_NE(said.find(off), std::string::npos) << said;
  EXPECT_EQ(said.find(off), said.rfind(off));
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG);
  sigaction(SIGPIPE, &before, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}
