/*
 * Tests the record loader. Each case passes data text through load_records, then reads back the
 * global record table and the comment list and checks them together with the error flag and the
 * captured log. The helpers table and comments copy those 1-based globals into plain vectors, so a
 * whole load can be compared in one EXPECT_EQ. The tests also check that a new load shows nothing
 * of an earlier one, whether that load was larger or stopped partway. They also check that records
 * no reader marked with take_record are reported once per keyword by report_records_not_taken.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/records.hpp"
#include "core/settings.hpp"
#include "core/units.hpp"
#include "support/log_capture.hpp"

using testsupport::LogCapture;
using testsupport::load_records;

namespace {

// One loaded record as the tests compare it: its keyword and its fields with trailing blanks
// removed. The defaulted == compares whole tables, and operator<< prints a mismatch as
// [KEY|f1|f2].
struct Record {
  std::string key;
  std::vector<std::string> fields;
  bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Record& r) {
  os << "[" << r.key;
  for (const auto& f : r.fields) os << "|" << f;
  return os << "]";
}

// Rebuilds the loaded table, walking c from 1 to NBREC. Each field is right-trimmed because
// record_field returns a blank-padded 20-character slot; the reload test shows an unused field
// reading as 20 blanks.
std::vector<Record> table() {
  std::vector<Record> out;
  for (std::int32_t c = 1; c <= NBREC; ++c) {
    Record r{RECKEY[c].str(), {}};
    for (std::int32_t k = 1; k <= record_field_count(c); ++k) r.fields.push_back(std::string(rtrim(record_field(c, k))));
    out.push_back(r);
  }
  return out;
}

// Copies the NBCMT kept comments from CMT, starting at index 1, in the order the loader stored
// them.
std::vector<std::string> comments() {
  std::vector<std::string> out;
  for (std::int32_t i = 1; i <= NBCMT; ++i) out.push_back(CMT[i].str());
  return out;
}

}  // namespace

TEST(RecordReader, Syntax) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<Record> records;
    std::vector<std::string> comments;
  };
  // In the ! case, the comment line keeps only the text before its semicolon, "! note", and the
  // record carries on to the next line. Keywords and fields longer than 20 characters keep their
  // first 20: the 25-letter keyword becomes ABCDEFGHIJKLMNOPQRST.
  const Case cases[] = {
      {"one record over three lines", {"LINE L1\n  B1 B2\n 0.1 0.2 ;\n"}, {{"LINE", {"L1", "B1", "B2", "0.1", "0.2"}}}, {}},
      {"text after the semicolon is ignored", {"BUS B1 400 ; BUS B2 400 ;\n"}, {{"BUS", {"B1", "400"}}}, {}},
      {"a lone semicolon closes the record", {"BUS B1 400\n;\nBUS B2 20 ;\n"},
       {{"BUS", {"B1", "400"}}, {"BUS", {"B2", "20"}}}, {}},
      {"# lines are ignored even with the record's semicolon", {"BUS B1\n# 400 ;\n 20 ;\n"}, {{"BUS", {"B1", "20"}}}, {}},
      {"a comment inside a record", {"BUS B1\n! note ; cut here\n400 ;\n"}, {{"BUS", {"B1", "400"}}}, {"! note"}},
      {"! and # later on a line are ordinary fields", {"BUS ! # ;\n"}, {{"BUS", {"!", "#"}}}, {}},
      {"quotes keep inner blanks", {"SUBNET 'north grid' \"a b\" ;\n"}, {{"SUBNET", {"north grid", "a b"}}}, {}},
      {"tabs are gaps", {"BUS\tB1\t\t400. ;\n"}, {{"BUS", {"B1", "400."}}}, {}},
      {"CRLF line ends", {"BUS B1 400\r\n 1.05 ;\r\n"}, {{"BUS", {"B1", "400", "1.05"}}}, {}},
      {"a 25-character keyword is truncated", {"ABCDEFGHIJKLMNOPQRSTUVWXY 1 ;\n"}, {{"ABCDEFGHIJKLMNOPQRST", {"1"}}}, {}},
      {"a long first token of a continuation line is truncated", {"BUS\nB1234567890123456789012345 400 ;\n"},
       {{"BUS", {"B1234567890123456789", "400"}}}, {}},
      {"a record goes on into the next file", {"BUS B1\n", "400 ;\nBUS B2 20 ;\n"},
       {{"BUS", {"B1", "400"}}, {"BUS", {"B2", "20"}}}, {}},
      {"the last record without semicolon is closed", {"BUS B1 400 ;\nBUS B2 20\n"},
       {{"BUS", {"B1", "400"}}, {"BUS", {"B2", "20"}}}, {}},
      {"blank and gap-only lines", {"\n   \n\t\nBUS B1 ;\n"}, {{"BUS", {"B1"}}}, {}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    load_records(log, c.files);
    EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << c.what << "\n" << log.text();
    EXPECT_EQ(table(), c.records) << c.what;
    EXPECT_EQ(comments(), c.comments) << c.what;
    // Record 1 starts at word 1 of RECWORD. The word that RECSTART[NBREC + 1] points at, one past
    // the last record, must be blank.
    EXPECT_EQ(RECSTART[1], 1) << c.what;
    EXPECT_TRUE(RECWORD[RECSTART[NBREC + 1]].is_blank()) << c.what;
  }
}

TEST(RecordReader, BaseModelPathIsKeptWhole) {
  LogCapture log;
  // 12 characters of prefix plus 48 make 60. BASE_MDL_FILE keeps the whole path, while the table's
  // field slot holds only the first 20 characters.
  const std::string path = "/opt/models/" + std::string(48, 'm');  // 60 characters
  load_records(log, {"$BASE_MDL " + path + " ;\n"});
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  EXPECT_EQ(BASE_MDL_FILE.str(), path);
  ASSERT_EQ(NBREC, 1);
  EXPECT_EQ(record_field(1, 1), path.substr(0, 20));
}

TEST(RecordReader, InteractiveCounts) {
  LogCapture log;
  // The final true makes the load interactive, so the loader prompts for each next file and prints
  // totals. Here that is 2 comments, 3 records (A, B, C) and 7 fields (2 + 4 + 1).
  load_records(log, {"! first\nA 1 2 ;\n! second\nB 1 2 3 4 ;\nC 1 ;\n"}, true);
  const std::string text = log.text();
  EXPECT_NE(text.find("\nNext DATA file (<return> to end) : "), std::string::npos);
  EXPECT_NE(text.find("        2 comments read\n        3 records read\n        7 fields read\n"), std::string::npos)
      << text;
}

TEST(RecordReader, SkipsCommentAnswers) {
  LogCapture log;
  auto p = log.dir().write("a.dat", "BUS B1 400 ;\n");
  // The answers to the file prompt are read from CMDBUF one per line. The answer starting with #
  // is passed over rather than opened, the path loads one record, and the empty line ends the
  // list.
  CMDBUF.assign("#not-a-file\n" + p.string() + "\n\n");
  IN_BUFFER = 1;
  UNITS_mp_DI = 0;
  INIT_RECORDS();
  INIT_COMMENTS();
  LOADREC();
  EXPECT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  EXPECT_EQ(NBREC, 1);
}

TEST(RecordReader, Failures) {
  struct Case {
    std::vector<std::string> files;
    std::string detail;
  };
  // Each failure writes exactly the stop head, an empty line, then the detail. A lone ; gives a
  // record with an empty keyword, and the 21-digit field is one over the 20-character limit.
  const Case cases[] = {
      {{"BUS B1 400 ;\nBUS ;\n"}, "Record :BUS has only the type and no fields..."},
      {{";\n"}, "Record : has only the type and no fields..."},
      {{"BUS B1 123456789012345678901 ;\n"}, "fields with more than 20 characters in the following record:BUS B1 123456789012345678901"},
      {{}, "At least one data file must be read !"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    load_records(log, c.files);
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
    EXPECT_EQ(log.text(), "STOP CALL FROM Load records: \n\n" + c.detail + "\n");
  }
}

TEST(RecordReader, MissingFileAndTooManyComments) {
  {
    LogCapture log;
    CMDBUF.assign("/nonexistent/x.dat\n\n");
    IN_BUFFER = 1;
    UNITS_mp_DI = 0;
    INIT_RECORDS();
    INIT_COMMENTS();
    LOADREC();
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
    EXPECT_NE(log.text().find("Cannot open file /nonexistent/x.dat\n"), std::string::npos);
  }
  {
    LogCapture log;
    std::string text;
    // 201 comments against room for 200: the 201st stops the load with NBCMT left at 200.
    for (int i = 0; i < 201; ++i) text += "! comment " + std::to_string(i) + "\n";
    load_records(log, {text});
    EXPECT_TRUE(SETTINGS_mp_ERROR_FLAG);
    EXPECT_EQ(NBCMT, 200);
    EXPECT_NE(log.text().find("not enough space for comments : increase mxcmt"), std::string::npos);
  }
}

// A start-up clears the record table over the part earlier loads used, not
// over its whole capacity; what the readers see is as if all of it had
// been cleared: every field slot a larger earlier load or a load that
// stopped inside a record wrote is blank again, and fields past the end of
// the table read as blank.
TEST(RecordReader, ReloadLeavesNothingOfEarlierLoads) {
  std::string big;
  for (int i = 1; i <= 300; ++i) big += "BUS B" + std::to_string(i) + " 400. 1 2 3 4 ;\n";
  const std::vector<std::vector<std::string>> earlier = {
      {big},
      {big + "BUS X1 400 123456789012345678901 ;\n"},  // stops inside its last record
  };
  // 300 records of six fields each fill 1800 field slots, and 10 more cover the record the second
  // load stopped inside.
  const std::int32_t used = 300 * 6 + 10;  // slots the earlier loads wrote, and some
  for (const std::vector<std::string>& files : earlier) {
    {
      LogCapture earlier_log;
      load_records(earlier_log, files);
    }
    LogCapture log;
    load_records(log, {"LINE L1 A B ;\n"});
    ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
    ASSERT_EQ(table(), (std::vector<Record>{{"LINE", {"L1", "A", "B"}}}));
    // Everything from where a second record would begin up to the slots the earlier load used must
    // read as blank.
    for (std::int32_t i = RECSTART[2]; i <= used; ++i) ASSERT_TRUE(RECWORD[i].is_blank()) << i;
    // The single record has three fields, so fields 4 to 10 lie beyond it and must still read as
    // 20 blanks.
    for (std::int32_t k = 4; k <= 10; ++k) EXPECT_EQ(record_field(1, k), std::string(20, ' ')) << k;
  }
}

// The records no reader took are told once per keyword, at the file and
// line where the first of them begins (a record over several lines, or one
// running on from the previous file, begins where its keyword is).
TEST(RecordReader, RecordsNotTakenAreToldAtTheirFirstLine) {
  LogCapture log;
  load_records(log, {"! note\nBUS B1 400 ;\nLNE L1\n  B1 B2 ;\nBUS B2 400 ;\nXX a",
                     "  b ;\n\n# skipped\nLNE L2 B2 B1 ;\n"});
  ASSERT_FALSE(SETTINGS_mp_ERROR_FLAG) << log.text();
  // Only BUS records are marked as taken, so LNE and XX remain to be reported.
  for (std::int32_t c = 1; c <= NBREC; ++c) take_record(c, "BUS");
  const std::size_t before = log.text().size();
  report_records_not_taken();
  const std::string dir = log.dir().path().string();
  EXPECT_EQ(log.text().substr(before),
            "***Warning: Records of type LNE are not known, thus skipped (first one at line 3 of " + dir +
                "/data1.dat)***\n"
                "***Warning: Records of type XX are not known, thus skipped (first one at line 6 of " + dir +
                "/data1.dat)***\n");

  // A new load starts with nothing taken.
  load_records(log, {"BUS B1 400 ;\n"});
  const std::size_t again = log.text().size();
  report_records_not_taken();
  EXPECT_EQ(log.text().substr(again),
            "***Warning: Records of type BUS are not known, thus skipped (first one at line 1 of " + dir +
                "/data1.dat)***\n");
}
