/*
 * Moves one record at a time between the dbfile layer's shared record structs and one workbook
 * row. Decoding dispatches on the type byte at RecordBuffer[1], unpacks the record into its
 * per-type struct with the matching Read call, and passes the fields to the workbook's Save call.
 * Encoding works the other way: a Load call fills locals, which are packed into the per-type
 * struct and emitted by the matching Write call. GoodsCount is the one variable defined here, and
 * it carries over from one goods record to the next.
 */
#include "record_ops.h"

#include "dbfile/db_format.h"
#include "dbfile/record_codec.h"
#include "dbfile/record_fields.h"
#include "dbfile/time_conv.h"
#include "workbook/excel_book.h"

namespace convert {

using namespace dbfile;

// It is not reset here; ConvertBinToXls sets it to zero before reading a database.
uint32_t GoodsCount = 0;

namespace {

// Room for the longest name a row operation copies, and its zero byte.
constexpr uint32_t kNameSize = 256;

bool DecodeGood() {
  // The count is raised before it is used, so the first goods record goes to row 2 (GoodsCount 1,
  // plus 1), the second to row 3, and row 1 is never written here.
  ++GoodsCount;
  ReadGoodRecord();
  const TGoodRecord& r = GoodRecord;
  // The packed flags byte is split so that each flag fills its own column.
  const GoodFlags f = UnpackGoodFlags(r.Flags);
  // Code and Barcode stay below 2^48, so they are never negative.
  return workbook::SaveGoodToExcelBook(
      GoodsCount + 1, r.Group, static_cast<int64_t>(CodeOf(r.CodeBatch)),
      BatchOf(r.CodeBatch), static_cast<int64_t>(r.Barcode), f.TaxGroup,
      f.Weighed, f.StockControl, f.NoPayout, f.Kind, r.Stock, r.Price,
      r.DiscountGroup, r.Name);
}

bool DecodeGroup() {
  ReadGroupRecord();
  const TGroupRecord& r = GroupRecord;
  // Group number n lands on row n + 2: group 0 on row 2, group 255 on row 257.
  return workbook::SaveGroupToExcelBook(uint32_t{r.Group} + 2, r.Group, r.Name);
}

bool DecodeDiscount() {
  ReadDiscountRecord();
  const TDiscountRecord& r = DiscountRecord;
  const DiscountConditions c = UnpackConditions(r.Conditions);
  // The seven weekday flags are passed as separate columns in array order, d[0] first.
  const WeekdayFlags d = UnpackWeekdays(r.Weekdays);
  // Card numbers of 2^63 and above arrive as negative numbers.
  return workbook::SaveDiscountToExcelBook(
      uint32_t{r.Group} + 2, r.Group, r.Percent,
      static_cast<int64_t>(r.MinCard), static_cast<int64_t>(r.MaxCard),
      c.ByDates, c.ByTime, c.ByWeekdays, SecondsToDateTime(r.StartSeconds),
      SecondsToDateTime(r.EndSeconds), MinutesToTime(r.FromMinutes),
      MinutesToTime(r.ToMinutes), d[0], d[1], d[2], d[3], d[4], d[5], d[6]);
}

}  // namespace

// An unknown type returns false without a box; ReadAllRecords tells that case apart by looking at
// the type byte again.
bool DecodeRecord() {
  switch (RecordBuffer[1]) {
    case kGoodType:
      return DecodeGood();
    case kGroupType:
      return DecodeGroup();
    case kDiscountType:
      return DecodeDiscount();
    default:
      return false;
  }
}

bool EncodeGoodRecord(uint32_t Row, uint32_t& Status) {
  uint32_t RowStatus = 0;
  uint8_t Group = 0, TaxGroup = 0, Weighed = 0, StockControl = 0,
          NoPayout = 0, Kind = 0, DiscountGroup = 0;
  int64_t Code = 0, Barcode = 0;
  uint32_t Batch = 0, Stock = 0, Price = 0;
  // Zero-filled, so a name the loader writes shorter than the buffer is still terminated.
  char Name[kNameSize + 1] = {};
  if (!workbook::LoadGoodFromExcelBook(Row, RowStatus, Group, Code, Batch, Barcode,
                                  TaxGroup, Weighed, StockControl, NoPayout,
                                  Kind, Stock, Price, DiscountGroup, Name,
                                  kNameSize)) {
    return false;
  }
  Status = RowStatus;
  TGoodRecord& r = GoodRecord;
  r.Type = kGoodType;
  r.Reserved = kGoodReserved;
  r.Group = Group;
  // The signed cell values are cast bit for bit to unsigned, so a negative cell value becomes a
  // large unsigned one.
  r.CodeBatch = PackCodeBatch(static_cast<uint64_t>(Code), Batch);
  r.Barcode = static_cast<uint64_t>(Barcode);
  r.Flags = PackGoodFlags({TaxGroup, Weighed, StockControl, NoPayout, Kind});
  r.Stock = Stock;
  r.Price = Price;
  r.DiscountGroup = DiscountGroup;
  SetGoodName(Name);
  WriteGoodRecord();
  return true;
}

bool EncodeGroupRecord(uint32_t Row, uint32_t& Status) {
  uint32_t RowStatus = 0;
  uint8_t Group = 0;
  char Name[kNameSize + 1] = {};
  if (!workbook::LoadGroupFromExcelBook(Row, RowStatus, Group, Name, kNameSize)) {
    return false;
  }
  Status = RowStatus;
  GroupRecord.Type = kGroupType;
  GroupRecord.Group = Group;
  SetGroupName(Name);
  WriteGroupRecord();
  return true;
}

bool EncodeDiscountRecord(uint32_t Row, uint32_t& Status) {
  uint32_t RowStatus = 0;
  uint8_t Group = 0, ByDates = 0, ByTime = 0, ByWeekdays = 0;
  uint16_t Percent = 0;
  int64_t MinCard = 0, MaxCard = 0;
  double StartDateTime = 0, EndDateTime = 0, TimeFrom = 0, TimeTo = 0;
  WeekdayFlags Days{};
  if (!workbook::LoadDiscountFromExcelBook(
          Row, RowStatus, Group, Percent, MinCard, MaxCard, ByDates, ByTime,
          ByWeekdays, StartDateTime, EndDateTime, TimeFrom, TimeTo, Days[0],
          Days[1], Days[2], Days[3], Days[4], Days[5], Days[6])) {
    return false;
  }
  Status = RowStatus;
  TDiscountRecord& r = DiscountRecord;
  // The record's length byte is set from kDiscountSize, narrowed to one byte.
  r.Length = static_cast<uint8_t>(kDiscountSize);
  r.Type = kDiscountType;
  r.Group = Group;
  r.Percent = Percent;
  r.MinCard = static_cast<uint64_t>(MinCard);
  r.MaxCard = static_cast<uint64_t>(MaxCard);
  r.Conditions = PackConditions({ByDates, ByTime, ByWeekdays});
  // The date and time cells arrive as day-based doubles and are turned into seconds and minutes by
  // the dbfile time conversions. These are the counterparts of SecondsToDateTime and MinutesToTime
  // in DecodeDiscount.
  r.StartSeconds = DateTimeToSeconds(StartDateTime);
  r.EndSeconds = DateTimeToSeconds(EndDateTime);
  r.FromMinutes = TimeToMinutes(TimeFrom);
  r.ToMinutes = TimeToMinutes(TimeTo);
  r.Weekdays = PackWeekdays(Days);
  WriteDiscountRecord();
  return true;
}

}  // namespace convert
