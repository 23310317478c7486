// What the fuzz targets do with one input, shared by the libFuzzer programs
// and by the regression test that replays every input a fuzzer once broke.
// Each returns quietly when the input is refused as the product refuses
// it; any other exception escapes, for the fuzzer to report.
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

// Reads the bytes as the "Workbook" stream of an .xls file (BIFF8 records,
// without the compound file around them) into a book.
void RunBiffInput(const uint8_t* data, size_t size);

// Reads the bytes as the XML of one .xlsx worksheet part, with a small
// fixed table of shared strings (0-3) and cell styles (0-5, a date among
// them).
void RunXlsxSheetInput(const uint8_t* data, size_t size);

// Reads the bytes as an OpenDocument spreadsheet's styles.xml, a NUL byte
// and its content.xml (no NUL: content.xml alone), without the package.
void RunOdsInput(const uint8_t* data, size_t size);

// Checks the bytes as a compound file (io::CheckCompoundFile), as the .xls
// reader does before libgsf sees a file. fuzz_compound_file runs the same
// check in a program that links io alone.
void RunCompoundFileInput(const uint8_t* data, size_t size);

}  // namespace fuzzing
