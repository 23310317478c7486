// One record between the database file's bytes and one sheet row.
//
// DecodeRecord takes the record that the reading driver put at byte 0 of
// dbfile::RecordBuffer and writes it as one row through the workbook layer:
// goods one after another from row 2 (GoodsCount counts them), groups and
// discounts at row number + 2. It shows no box of its own: it returns false
// for a record type other than 0..2 and when the row operation failed
// (which has shown its box).
//
// Each encoder reads one row through the workbook layer and builds its
// record at byte 256 of RecordBuffer, its length in that byte. True when the
// row could be read, whatever its RowStatus, which goes to Status; the
// record is only valid for status 0. False when the row could not be read:
// the row operation has shown its box, and Status and the output half are
// left alone.
//
// Needs an open workbook (CreateExcelBook for decoding, OpenExcelBook for
// encoding); one conversion at a time, on one thread.
#pragma once

#include <cstdint>

namespace convert {

// Goods records decoded in the current database-to-workbook conversion.
extern uint32_t GoodsCount;

bool DecodeRecord();

bool EncodeGoodRecord(uint32_t Row, uint32_t& Status);
bool EncodeGroupRecord(uint32_t Row, uint32_t& Status);
bool EncodeDiscountRecord(uint32_t Row, uint32_t& Status);

}  // namespace convert
