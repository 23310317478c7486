#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz_inputs.h"
#include "messages/message_dlg.h"
#include "workbook/excel_book.h"

namespace fuzzing {

void RunWorkbookInput(const uint8_t* data, size_t size) {
  // Boxes would only fill the log; what matters is that nothing crashes.
  static const bool kQuiet = [] {
    messages::SetMessageHandler([](const messages::MessageBox&) {});
    return true;
  }();
  (void)kQuiet;

  // An in-memory file, opened by name like any workbook.
  int fd = memfd_create("workbook", 0);
  if (fd < 0) return;
  size_t written = 0;
  while (written < size) {
    ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  if (workbook::OpenExcelBook(path)) {
    uint32_t status = 0;
    uint8_t group = 0, tax = 0, weighed = 0, control = 0, noPayout = 0, kind = 0, discount = 0;
    int64_t code = 0, barcode = 0;
    uint32_t batch = 0, stock = 0, price = 0;
    char name[257];
    // The goods table has no row bound of its own; a fuzzed sheet is cut at
    // a few thousand rows to keep each input quick.
    for (uint32_t row = 2; row < 4000; ++row) {
      if (!workbook::LoadGoodFromExcelBook(row, status, group, code, batch, barcode, tax, weighed,
                                      control, noPayout, kind, stock, price, discount, name, 256) ||
          status == 1) {
        break;
      }
    }
    for (uint32_t row = 2; row <= 101; ++row) {
      if (!workbook::LoadGroupFromExcelBook(row, status, group, name, 256)) break;
    }
    uint16_t percent = 0;
    int64_t minCard = 0, maxCard = 0;
    uint8_t flags[10] = {};
    double start = 0, end = 0, from = 0, to = 0;
    for (uint32_t row = 2; row <= 21; ++row) {
      if (!workbook::LoadDiscountFromExcelBook(row, status, group, percent, minCard, maxCard, flags[0],
                                          flags[1], flags[2], start, end, from, to, flags[3],
                                          flags[4], flags[5], flags[6], flags[7], flags[8],
                                          flags[9])) {
        break;
      }
    }
  }
  workbook::CloseExcelBook();
  close(fd);
}

}  // namespace fuzzing
