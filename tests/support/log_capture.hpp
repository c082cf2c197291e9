// In-process capture of the log: the log unit is pointed at a scratch file
// for the life of the object, and the run flags are lowered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace testsupport {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();

  // Everything written to the log so far.
  std::string text();
  const ScratchDir& dir() const { return dir_; }
  std::int32_t unit() const { return unit_; }

 private:
  ScratchDir dir_;
  std::int32_t unit_ = 0;
  std::int32_t saved_log_ = 0;
};

// Runs the record reader on data files given as texts: the files are written
// in the capture's folder and their names handed over as a command text
// (blank answer at the end). With `interactive` the questions and the counts
// are written to the log as for typed answers.
void load_records(LogCapture& log, const std::vector<std::string>& file_texts, bool interactive = false);

}  // namespace testsupport
