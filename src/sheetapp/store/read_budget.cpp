/*
 * Implements the reading bounds. Each counting method adds to the running totals, grants the
 * element allowance room for what it counted, and raises through ThrowTooBig once book_bytes,
 * shared_strings or stored_cells is passed. A sheet's own bytes come from SheetData::ApproxBytes
 * and join held_bytes_ only at FinishSheet; until then they are checked on top of held_bytes_
 * without being added.
 */
#include "store/read_budget.h"

#include <algorithm>
#include <cstring>

#include "io/file_error.h"
#include "io/xml_stream.h"
#include "ole/automation_error.h"

namespace sheetapp {

void ThrowTooBig(const std::string& file, const std::string& what) {
  throw ole::AutomationError(io::UnopenedFileText(
      file, what + "; такой файл не может быть обычной книгой"));
}

std::string TooManySheetsWords() {
  return "больше " + std::to_string(kMaxBookSheets) + " листов";
}

std::string TooLongTextWords() {
  return "длиннее " + std::to_string(kMaxCellTextChars) + " знаков";
}

size_t KeptValueLength(const char* value, const char* what) {
  // strnlen looks at most one byte past the bound, enough to tell a value is too long without
  // scanning the rest of it.
  const size_t length = strnlen(value, kMaxKeptValueBytes + 1);
  if (length > kMaxKeptValueBytes) {
    throw io::XmlContentError(std::string(what) + " " + TooLongTextWords());
  }
  return length;
}

void ReadBudget::AddBookBytes(uint64_t bytes, Kept kept) {
  // The check comes before held_bytes_ grows, so a refused addition leaves the count as it was,
  // and the message is built only on refusal.
  if (held_bytes_ + bytes > limits_.book_bytes) {
    std::string growing(kept.what);
    if (!kept.place.empty()) {
      growing += " (";
      growing += kept.place;
      growing += ")";
    }
    CheckBytes(held_bytes_ + bytes, growing);
  }
  held_bytes_ += bytes;
  // One element is granted per kKeptBytesPerXmlElement bytes: 10 bytes grant 2, and the remainder
  // grants none.
  elements_.Grant(bytes / kKeptBytesPerXmlElement);
}

void ReadBudget::CheckSharedStrings(uint64_t entries) const {
  if (entries > limits_.shared_strings) {
    ThrowTooBig(file_, "в таблице строк больше " +
                           std::to_string(limits_.shared_strings) + " строк");
  }
}

void ReadBudget::CountCells(const SheetData& sheet, uint64_t cells) {
  cells_ += cells;
  // The cells are counted and their elements granted before the check, so 3 cells grant 12
  // elements even when the third is refused.
  elements_.Grant(cells * kXmlElementsPerCell);
  if (cells_ > limits_.stored_cells) {
    ThrowTooBig(file_, "в книге больше " +
                           std::to_string(limits_.stored_cells) + " ячеек");
  }
  CheckSheetBytes(sheet, held_bytes_ + sheet.ApproxBytes());
}

void ReadBudget::CheckWaiting(const SheetData& sheet, uint64_t waiting) const {
  CheckSheetBytes(sheet, held_bytes_ + sheet.ApproxBytes() + waiting);
}

void ReadBudget::FinishSheet(const SheetData& sheet) {
  held_bytes_ += sheet.ApproxBytes();
}

void ReadBudget::ForgetSheet(uint64_t cells, uint64_t finished_bytes) {
  // std::min keeps the unsigned counters from wrapping below zero if more is forgotten than was
  // counted.
  cells_ -= std::min(cells_, cells);
  held_bytes_ -= std::min(held_bytes_, finished_bytes);
}

void ReadBudget::CheckSheetBytes(const SheetData& sheet, uint64_t bytes) const {
  if (bytes > limits_.book_bytes) {
    CheckBytes(bytes, "ячеек листа \"" + sheet.name() + "\"");
  }
}

void ReadBudget::CheckBytes(uint64_t bytes, std::string_view growing) const {
  if (bytes > limits_.book_bytes) {
    // The limit is shown in whole MB: the default 768 << 20 bytes shifts back to 768.
    ThrowTooBig(file_, "данные книги заняли бы больше " +
                           std::to_string(limits_.book_bytes >> 20) +
                           " МБ памяти при чтении " + std::string(growing));
  }
}

}  // namespace sheetapp
