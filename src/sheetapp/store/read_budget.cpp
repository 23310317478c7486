#include "store/read_budget.h"

#include <algorithm>

#include "io/file_error.h"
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

void ReadBudget::AddBookBytes(uint64_t bytes) {
  held_bytes_ += bytes;
  CheckBytes(held_bytes_);
}

void ReadBudget::CheckSharedStrings(uint64_t entries) const {
  if (entries > limits_.shared_strings) {
    ThrowTooBig(file_, "в таблице строк больше " +
                           std::to_string(limits_.shared_strings) + " строк");
  }
}

void ReadBudget::CountCells(const SheetData& sheet, uint64_t cells) {
  cells_ += cells;
  if (cells_ > limits_.stored_cells) {
    ThrowTooBig(file_, "в книге больше " +
                           std::to_string(limits_.stored_cells) + " ячеек");
  }
  CheckBytes(held_bytes_ + sheet.ApproxBytes());
}

void ReadBudget::CheckWaiting(const SheetData& sheet, uint64_t waiting) const {
  CheckBytes(held_bytes_ + sheet.ApproxBytes() + waiting);
}

void ReadBudget::FinishSheet(const SheetData& sheet) {
  held_bytes_ += sheet.ApproxBytes();
}

void ReadBudget::ForgetSheet(uint64_t cells, uint64_t finished_bytes) {
  cells_ -= std::min(cells_, cells);
  held_bytes_ -= std::min(held_bytes_, finished_bytes);
}

void ReadBudget::CheckBytes(uint64_t bytes) const {
  if (bytes > limits_.book_bytes) {
    ThrowTooBig(file_, "данные книги занимают больше " +
                           std::to_string(limits_.book_bytes >> 20) +
                           " МБ памяти");
  }
}

}  // namespace sheetapp
