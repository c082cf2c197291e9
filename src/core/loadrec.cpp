// The data-record reader: asks for the data files one after the other and
// stores every record (keyword, fields, ';') in the record table and every
// comment line in the comment store. It interprets nothing but the syntax.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/fformat.hpp"
#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/prompts.hpp"
#include "core/records.hpp"
#include "core/reuse.hpp"
#include "core/run_files.hpp"
#include "core/settings.hpp"
#include "core/tokenize.hpp"
#include "core/units.hpp"

std::int32_t NBREC = 0;
fchar<20> RECKEY[mxrecord + 1];
fchar<20> RECWORD[mxfield + 1];
std::int32_t RECSTART[mxrecord + 2] = {0, 1};
std::int32_t NBCMT = 0;
fchar<130> CMT[mxcmt + 1];
fchar<256> BASE_MDL_FILE = make_fchar<256>("");

namespace {

// Highest field slot written since the table was last cleared. Besides the
// records (up to RECSTART(NBREC+1) - 1), a load that stopped inside a
// record leaves fields beyond its last complete record.
std::int32_t fields_written = 0;

// Where each record begins (`file` indexes the names of the files loaded,
// from 1; 0 for a record a reader appended) and whether a reader took it.
// Only the entries up to NBREC are meaningful.
struct RecordMark {
  std::int32_t file = 0;
  std::int32_t line = 0;
  bool taken = false;
};
RecordMark record_marks[mxrecord + 1];
std::vector<std::string> loaded_files;

constexpr std::string_view tag = "Load records";
constexpr std::size_t field_len = 20;

// Reports a failure of the reader: the stop under its tag, then the detail line.
void stop(const std::string& detail) {
  write_msg_and_stop_detail(tag, detail);
}

// State carried from line to line and from file to file: a record whose
// semicolon is missing at the end of a file goes on in the next file.
struct Reader {
  TOKENIZER tok{};
  std::int32_t file = 0;  // in loaded_files
  std::int32_t line = 0;  // of the file being read
  std::int32_t next_field = 1;
  bool at_record_start = true;
  bool base_mdl = false;  // the record in progress is a `$BASE_MDL` record

  // Stores one token as the next field; false when the table is full.
  bool store_field(std::string_view token) {
    if (next_field > mxfield) {
      stop("not enough space for fields : increase mxfield");
      return false;
    }
    RECWORD[next_field].assign(token.substr(0, field_len));
    fields_written = std::max(fields_written, next_field);
    ++next_field;
    return true;
  }

  bool begin_record(std::string_view keyword) {
    if (NBREC >= mxrecord) {
      stop("not enough space for records : increase mxrecord");
      return false;
    }
    ++NBREC;
    if (next_field > mxfield - min_free_fields + 1) {
      stop("not enough space for fields : increase mxfield");
      return false;
    }
    RECSTART[NBREC] = next_field;
    RECKEY[NBREC].assign(keyword.substr(0, field_len));
    record_marks[NBREC] = {file, line, false};
    base_mdl = RECKEY[NBREC] == "$BASE_MDL";
    at_record_start = false;
    return true;
  }

  bool end_record(std::string_view line) {
    RECSTART[NBREC + 1] = next_field;
    at_record_start = true;
    if (RECSTART[NBREC + 1] == RECSTART[NBREC]) {
      stop("Record :" + std::string(rtrim(line)) + " has only the type and no fields...");
      return false;
    }
    return true;
  }

  // One line of a data file; false when the reader must stop.
  bool take_line(std::string& line) {
    if (is_blank(line)) return true;
    const std::size_t semi = line.find(';');
    const bool ends_record = semi != std::string::npos;
    if (ends_record) std::fill(line.begin() + static_cast<std::ptrdiff_t>(semi), line.end(), ' ');

    std::int32_t len = 0;
    std::string_view first = TOKENIZE_mp_FIRST_TOKEN(tok, line, len);
    if (len < 0) {
      if (!ends_record) return true;
      first = std::string_view();
    }
    if (!first.empty() && first.front() == '#') return true;
    if (!first.empty() && first.front() == '!') {
      ADD_COMMENT(line);
      return !SETTINGS_mp_ERROR_FLAG;
    }

    if (at_record_start) {
      if (!begin_record(first)) return false;
    } else if (len >= 0 && !store_field(first)) {
      // A line holding only the semicolon closes the record in progress
      // without adding a field to it.
      return false;
    }

    for (;;) {
      std::string_view token = TOKENIZE_mp_NEXT_TOKEN(tok, line, len);
      if (len < 0) break;
      if (!store_field(token)) return false;
      if (base_mdl) {
        if (!token.empty()) {
          BASE_MDL_FILE.assign(token.substr(0, BASE_MDL_FILE.size()));
          std::string echo = ff::list_str(token.substr(0, BASE_MDL_FILE.size())) +
                             ff::list_int(static_cast<long long>(token.size()));
          fio::write_line(fio::STDOUT_UNIT, echo);
        }
      } else if (token.size() > field_len) {
        stop("fields with more than 20 characters in the following record:" + std::string(rtrim(line)));
        return false;
      }
    }
    return ends_record ? end_record(line) : true;
  }

  // Reads one data file whole; false when the reader must stop.
  bool take_file(std::int32_t unit) {
    std::string text;
    line = 0;
    while (fio::read_line(unit, text)) {
      ++line;
      if (!take_line(text)) return false;
    }
    return true;
  }

  // A record still open when the input ends is closed at its last field, so
  // that every user of the table finds its end pointer.
  void close_open_record() {
    if (!at_record_start && NBREC > 0) end_record(RECKEY[NBREC].view());
  }
};

}  // namespace

// Only the slots a load or an appended record may have written are
// blanked: the capacity is far above what a case uses, and the slots above
// were never written (record_field reads everything past the table's end
// as blank, whatever the slots hold).
void INIT_RECORDS() {
  std::int32_t used = std::max(fields_written, RECSTART[NBREC + 1] - 1);
  if (!REUSE.table_extent) used = mxfield;
  used = std::clamp(used, 0, mxfield);
  for (std::int32_t i = 1; i <= used; ++i) RECWORD[i].blank();
  // Records appended by a reader after the last load are counted in NBREC.
  std::fill(record_marks, record_marks + std::clamp(NBREC, 0, mxrecord) + 1, RecordMark{});
  loaded_files.clear();
  fields_written = 0;
  NBREC = 0;
  RECSTART[1] = 1;
}

void INIT_COMMENTS() { NBCMT = 0; }

void ADD_COMMENT(std::string_view text) {
  if (NBCMT >= mxcmt) {
    stop("not enough space for comments : increase mxcmt");
    return;
  }
  ++NBCMT;
  CMT[NBCMT].assign(text.substr(0, CMT[NBCMT].size()));
}

void LOADREC() {
  Reader r;
  TOKENIZE_mp_SET_TOKENIZER(r.tok, " \t", "", "\"'");
  r.next_field = RECSTART[1];
  std::int32_t files_opened = 0;
  run_files::clear_data_files();

  for (;;) {
    std::string answer;
    if (!take_optional_answer("Next DATA file (<return> to end) : ", answer)) {
      stop("Error reading data filename");
      return;
    }
    if (is_blank(answer)) break;
    if (answer.front() == '#') continue;

    const std::string name(rtrim(answer));
    if (const std::string clash = run_files::refusal_for_input(name); !clash.empty()) {
      stop(clash);
      return;
    }
    const std::int32_t unit = fio::open(name, fio::Status::Old, fio::Action::Read);
    if (unit == 0) {
      stop("Cannot open file " + name);
      return;
    }
    run_files::claim_data_file(name);
    ++files_opened;
    loaded_files.push_back(name);
    r.file = static_cast<std::int32_t>(loaded_files.size());
    const bool ok = r.take_file(unit);
    fio::close(unit);
    if (!ok || SETTINGS_mp_ERROR_FLAG) return;
  }

  if (files_opened == 0) {
    stop("At least one data file must be read !");
    return;
  }
  r.close_open_record();
  if (SETTINGS_mp_ERROR_FLAG) return;
  if (UNITS_mp_DI) {
    fio::write_line(UNITS_mp_LOG, ff::I(NBCMT, 9) + " comments read");
    fio::write_line(UNITS_mp_LOG, ff::I(NBREC, 9) + " records read");
    fio::write_line(UNITS_mp_LOG, ff::I(RECSTART[NBREC + 1] - 1, 9) + " fields read");
  }
}

bool take_record(std::int32_t c, std::string_view keyword) {
  if (!(RECKEY[c] == keyword)) return false;
  mark_record_taken(c);
  return true;
}

void mark_record_taken(std::int32_t c) {
  if (c >= 1 && c <= mxrecord) record_marks[c].taken = true;
}

// The record stays in the table and the run goes on without it, as the
// readers leave it: a misspelled keyword (LNE for LINE) would otherwise
// drop its equipment without a word.
void report_records_not_taken() {
  std::set<std::string, std::less<>> told;
  for (std::int32_t c = 1; c <= NBREC; ++c) {
    const RecordMark& m = record_marks[c];
    if (m.taken) continue;
    const std::string keyword(RECKEY[c].trim());
    if (!told.insert(keyword).second) continue;
    std::string where;
    if (m.file >= 1 && m.file <= static_cast<std::int32_t>(loaded_files.size()))
      where = " (first one at line " + std::to_string(m.line) + " of " + loaded_files[m.file - 1] + ")";
    fio::write_line(UNITS_mp_LOG,
                    "***Warning: Records of type " + keyword + " are not known, thus skipped" + where + "***");
  }
}
