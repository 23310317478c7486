// What the fuzz targets do with one input, shared by the libFuzzer programs
// and by the regression test that replays every input a fuzzer once broke.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing {

// Reads the bytes as a database file through the conversion's framing and
// decodes every record into an in-memory workbook.
void RunDatabaseInput(const uint8_t* data, size_t size);

// Opens the bytes as a workbook file (.xlsx or .xls, told by content) and
// reads every row the workbook-to-database conversion would read.
void RunWorkbookInput(const uint8_t* data, size_t size);

}  // namespace fuzzing
