#include <cstdio>

#include "record_ops.h"
#include "dbfile/db_reader.h"
#include "fuzz_inputs.h"
#include "messages/message_dlg.h"
#include "workbook/excel_book.h"

namespace fuzzing {

void RunDatabaseInput(const uint8_t* data, size_t size) {
  static const bool kQuiet = [] {
    messages::SetMessageHandler([](const messages::MessageBox&) {});
    return true;
  }();
  (void)kQuiet;

  // fmemopen refuses an empty buffer; an empty file is a short header.
  static const uint8_t kNothing = 0;
  std::FILE* stream = fmemopen(const_cast<uint8_t*>(size ? data : &kNothing), size ? size : 1, "rb");
  if (stream == nullptr) return;
  if (size == 0) std::fgetc(stream);

  // The same walk as the database-to-workbook conversion, without saving.
  if (workbook::CreateExcelBook()) {
    convert::GoodsCount = 0;
    dbfile::DbReader reader(stream);
    if (reader.ReadHeader() == dbfile::HeaderStatus::Ok) {
      while (reader.ReadRecord() == dbfile::RecordStatus::Record && convert::DecodeRecord()) {
      }
    }
    workbook::CloseExcelBook();
  }
  std::fclose(stream);
}

}  // namespace fuzzing
