// Modules RECORDS and COMMENT: every record of the data files as a keyword
// and its fields, and the comment lines, filled by LOADREC and read by every
// reader of the network, the equipment and the settings.
//
// Invariants after a load: RECSTART(1) = 1; the fields of record c are
// RECWORD(RECSTART(c)) .. RECWORD(RECSTART(c+1)-1), at least one; every
// field from RECSTART(NBREC+1) on reads as blank through record_field (the
// slots themselves are cleared only as far as they were ever used). A
// reader may append a record by the same rule.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/ftypes.hpp"

constexpr std::int32_t mxrecord = 1000000;
constexpr std::int32_t mxfield = 2000000;
constexpr std::int32_t mxcmt = 200;
// A new record may begin only while this many field slots remain.
constexpr std::int32_t min_free_fields = 66;

extern std::int32_t NBREC;
extern fchar<20> RECKEY[mxrecord + 1];
extern fchar<20> RECWORD[mxfield + 1];
extern std::int32_t RECSTART[mxrecord + 2];

extern std::int32_t NBCMT;
extern fchar<130> CMT[mxcmt + 1];

// Path of the base model library given by the `$BASE_MDL` record; kept
// across start-ups until another path is read.
extern fchar<256> BASE_MDL_FILE;

void INIT_RECORDS();
void INIT_COMMENTS();
void LOADREC();
void ADD_COMMENT(std::string_view text);

// Readers select their records through take_record, which marks each record
// it selects as taken; a record whose keyword only a dynamic library knows
// (an implicit injector record) is marked with mark_record_taken. Once every
// reader has walked the table, report_records_not_taken writes one warning
// line on the log for each keyword of records nobody took (a misspelled
// keyword), naming the file and the line of its first record.
bool take_record(std::int32_t c, std::string_view keyword);
void mark_record_taken(std::int32_t c);
void report_records_not_taken();

// Number of fields of record c.
inline std::int32_t record_field_count(std::int32_t c) { return RECSTART[c + 1] - RECSTART[c]; }

// Field k (1-based) of record c; fields past the table's end read as blank.
inline std::string_view record_field(std::int32_t c, std::int32_t k) {
  const std::int32_t i = RECSTART[c] + k - 1;
  if (i < 1 || i > mxfield || i >= RECSTART[NBREC + 1]) return std::string_view("                    ", 20);
  return RECWORD[i].view();
}
