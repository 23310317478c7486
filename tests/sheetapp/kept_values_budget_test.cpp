// Everything a reader keeps from a file's attributes (sheet names,
// relationship targets, format codes, cell, column and data styles, column
// settings) counts against the book's memory bound as cell texts do, and is
// no longer than a cell's text: a book past either is refused, naming what
// grew and in which part, before it is held.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ods/reader_parts.h"
#include "ole/automation_error.h"
#include "sheetapp/testing/ods_fixtures.h"
#include "sheetapp/testing/xlsx_reader_fixtures.h"
#include "store/read_budget.h"
#include "xlsx/reader_parts.h"

namespace {

using ::testing::HasSubstr;
using sheetapp::ReadLimits;
using testing_support::BuildZip;
using testing_support::Package;
using testing_support::ScratchDir;

// 40 values of 30,000 bytes make 1.2 MB. That is over the 1 MB bound of the small limits and under
// the 4 MB of the roomy ones.
constexpr size_t kValueBytes = 30000;  // below the longest value kept
constexpr int kValues = 40;            // 1.2 MB of them
// kLongest is exactly the longest length a kept value may have, and kTooLong is one byte more.
// Both are ASCII, so their bytes equal their characters, and the refusal for kTooLong must cite
// 32767 characters.
const std::string kLongest(sheetapp::kMaxKeptValueBytes, 'v');
const std::string kTooLong(sheetapp::kMaxKeptValueBytes + 1, 'v');

// The value numbered `i`, `bytes` long.
std::string Value(int i, size_t bytes = kValueBytes) {
  // The numeric prefix keeps the values different from one another, since they serve as names and
  // ids. resize then pads the value with 'x' up to exactly `bytes`.
  std::string v = std::to_string(i) + "_";
  v.resize(bytes, 'x');
  return v;
}

// The error reading `bytes` (an .xlsx or, by `file`'s name, an .ods)
// raises within `limits`; "" when it reads.
std::string ErrorOf(const std::string& bytes, const std::string& file,
                    const ReadLimits& limits) {
  ScratchDir dir;
  const std::string path = dir.Write(file, bytes);
  try {
    // The reader is chosen by the file name's extension alone. Any name that does not end in .ods
    // is read as .xlsx.
    if (file.ends_with(".ods")) {
      sheetapp::ods::ReadOdsWithin(path, limits);
    } else {
      sheetapp::xlsx::ReadXlsxWithin(path, limits);
    }
  } catch (const ole::AutomationError& e) {
    return e.what();
  }
  return "";
}

// --- .xlsx: each part with `values` in the place under test ---

Package OneSheet() {
  Package p;
  p.sheets = {{"Товари", testing_support::SheetXml(
                             "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")}};
  return p;
}

// The book keeps the first sheet and adds one sheet per name, each with a copy of the first
// sheet's XML, so it holds names.size() + 1 sheets.
std::string XlsxSheetNames(const std::vector<std::string>& names) {
  Package p = OneSheet();
  for (const std::string& n : names) p.sheets.push_back({n, p.sheets[0].second});
  return BuildZip(p.Entries());
}

// The workbook relationships part is rebuilt to keep rId1 for the worksheet. It then adds one
// external hyperlink relationship per target, with ids rL0, rL1 and so on.
std::string XlsxTargets(const std::vector<std::string>& targets) {
  std::vector<testing_support::ZipEntry> entries = OneSheet().Entries();
  std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships\"><Relationship Id=\"rId1\" Type=\"" +
      std::string(testing_support::kRelNs) +
      "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  for (size_t i = 0; i < targets.size(); ++i) {
    rels += "<Relationship Id=\"rL" + std::to_string(i) + "\" Type=\"" +
            testing_support::kRelNs +
            "/hyperlink\" TargetMode=\"External\" Target=\"" + targets[i] +
            "\"/>";
  }
  rels += "</Relationships>";
  for (auto& e : entries) {
    if (e.name == "xl/_rels/workbook.xml.rels") e.data = rels;
  }
  return BuildZip(entries);
}

std::string XlsxFormatCodes(const std::vector<std::string>& codes) {
  std::string formats;
  for (size_t i = 0; i < codes.size(); ++i) {
    // Custom format ids start at 164, the first id without a built-in code, and rise by one per
    // code.
    formats += "<numFmt numFmtId=\"" + std::to_string(164 + i) +
               "\" formatCode=\"" + codes[i] + "\"/>";
  }
  Package p = OneSheet();
  p.styles = testing_support::StylesXml(formats, "<xf numFmtId=\"0\"/>");
  return BuildZip(p.Entries());
}

// Each of the `count` cell formats is the same short xf, so size grows with the count alone.
std::string XlsxCellStyles(int count) {
  std::string xfs;
  for (int i = 0; i < count; ++i) xfs += "<xf numFmtId=\"0\"/>";
  Package p = OneSheet();
  p.styles = testing_support::StylesXml("", xfs);
  return BuildZip(p.Entries());
}

// A single col element covers columns 1 to `columns` and points them at style 1, whose format is
// 164 with `code`. The reader keeps one copy of the setting for each column, so one short element
// becomes thousands of kept settings.
std::string XlsxColumnFormats(const std::string& code, int columns) {
  Package p = OneSheet();
  p.styles = testing_support::StylesXml(
      "<numFmt numFmtId=\"164\" formatCode=\"" + code + "\"/>",
      "<xf numFmtId=\"0\"/><xf numFmtId=\"164\"/>");
  p.sheets[0].second = testing_support::SheetXml(
      "", "<cols><col min=\"1\" max=\"" + std::to_string(columns) +
              "\" width=\"10\" style=\"1\"/></cols>");
  return BuildZip(p.Entries());
}

// --- .ods ---

std::string OdsStyles(const std::string& styles) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document-styles"
         " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
         " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
         " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:"
         "1.0\"><office:styles>" +
         styles + "</office:styles></office:document-styles>";
}

// The one numeric cell keeps the table from being empty, so only the name and the column runs
// vary.
std::string OdsTable(const std::string& name, const std::string& columns = "") {
  return "<table:table table:name=\"" + name + "\">" + columns +
         "<table:table-row><table:table-cell office:value-type=\"float\" "
         "office:value=\"1\"/></table:table-row></table:table>";
}

// The mimetype entry comes first in the archive, as the OpenDocument package layout requires.
std::string Ods(const std::string& tables, const std::string& automatic = "",
                const std::string& styles = "") {
  return BuildZip(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
       {"styles.xml", OdsStyles(styles)},
       {"content.xml", testing_support::OdsContent(tables, automatic)}});
}

std::string OdsSheetNames(const std::vector<std::string>& names) {
  std::string tables;
  for (const std::string& n : names) tables += OdsTable(n);
  return Ods(tables);
}

// These are named table-cell styles. The Ods call decides whether they land in styles.xml or among
// content.xml's automatic styles.
std::string CellStyles(const std::vector<std::string>& names) {
  std::string styles;
  for (const std::string& n : names) {
    styles += "<style:style style:name=\"" + n +
              "\" style:family=\"table-cell\"/>";
  }
  return styles;
}

std::string DataStyles(const std::vector<std::string>& names) {
  std::string styles;
  for (const std::string& n : names) {
    styles += "<number:number-style style:name=\"" + n +
              "\"><number:number number:decimal-places=\"2\"/>"
              "</number:number-style>";
  }
  return styles;
}

std::string ColumnStyles(const std::vector<std::string>& names) {
  std::string styles;
  for (const std::string& n : names) {
    styles += "<style:style style:name=\"" + n +
              "\" style:family=\"table-column\"><style:table-column-"
              "properties style:column-width=\"1in\"/></style:style>";
  }
  return styles;
}

// Each column names a default cell style that no style defines. What counts against the budget is
// the name string the reader keeps for each column.
std::string ColumnRuns(const std::vector<std::string>& styles) {
  std::string columns;
  for (const std::string& s : styles) {
    columns += "<table:table-column table:default-cell-style-name=\"" + s +
               "\"/>";
  }
  return columns;
}

std::vector<std::string> Values(int count = kValues,
                                size_t bytes = kValueBytes) {
  std::vector<std::string> values;
  for (int i = 0; i < count; ++i) values.push_back(Value(i, bytes));
  return values;
}

struct Case {
  const char* name;
  const char* file;
  // The book with `values` where the case keeps them.
  std::function<std::string(const std::vector<std::string>& values)> make;
  const char* grown;  // what the refusal says grew, and where
  const char* too_long;  // what it says of one value too long
};

const Case kCases[] = {
    {"xlsx sheet names", "b.xlsx", XlsxSheetNames,
     "имён листов (часть xl/workbook.xml)", "имя листа длиннее"},
    {"xlsx relationship targets", "b.xlsx", XlsxTargets,
     "связей между частями (часть xl/_rels/workbook.xml.rels)",
     "цель связи длиннее"},
    {"xlsx format codes", "b.xlsx", XlsxFormatCodes,
     "форматов чисел (часть xl/styles.xml)", "формат числа длиннее"},
    {"ods sheet names", "b.ods", OdsSheetNames,
     "имён листов (часть content.xml)", "имя листа длиннее"},
    {"ods cell styles", "b.ods",
     [](const std::vector<std::string>& v) {
       return Ods(OdsTable("S"), "", CellStyles(v));
     },
     "стилей ячеек (часть styles.xml)", "имя стиля длиннее"},
    {"ods automatic cell styles", "b.ods",
     [](const std::vector<std::string>& v) {
       return Ods(OdsTable("S"), CellStyles(v));
     },
     "стилей ячеек (часть content.xml)", "имя стиля длиннее"},
    {"ods data styles", "b.ods",
     [](const std::vector<std::string>& v) {
       return Ods(OdsTable("S"), "", DataStyles(v));
     },
     "числовых форматов (часть styles.xml)", "имя числового формата длиннее"},
    {"ods column styles", "b.ods",
     [](const std::vector<std::string>& v) {
       return Ods(OdsTable("S"), ColumnStyles(v));
     },
     "стилей столбцов (часть content.xml)", "имя стиля столбца длиннее"},
    {"ods columns' default styles", "b.ods",
     [](const std::vector<std::string>& v) {
       return Ods(OdsTable("S", ColumnRuns(v)));
     },
     "настроек столбцов (лист \"S\")", "имя стиля столбца длиннее"},
};

TEST(KeptValuesBudget, CountAgainstTheBooksMemory) {
  ReadLimits small;
  // 1 << 20 is 1,048,576 bytes, which is the 1 MB the expected message states. The roomy limit, 4
  // << 20, is four times that.
  small.book_bytes = 1 << 20;
  ReadLimits roomy;
  roomy.book_bytes = 4 << 20;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same book must read under the roomy limit and be refused under the small one. The
    // refusal therefore comes from the total kept, not from any one value.
    const std::string book = c.make(Values());
    EXPECT_EQ(ErrorOf(book, c.file, roomy), "");
    const std::string error = ErrorOf(book, c.file, small);
    EXPECT_THAT(error, HasSubstr("не открыт: данные книги заняли бы больше 1 "
                                 "МБ памяти при чтении " +
                                 std::string(c.grown)));
  }
}

TEST(KeptValuesBudget, EachValueIsNoLongerThanACellsText) {
  ReadLimits roomy;
  roomy.book_bytes = 4 << 20;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A single value of exactly the maximum length reads. One more byte is refused as damage, and
    // the message cites the part and the limit.
    EXPECT_EQ(ErrorOf(c.make({kLongest}), c.file, roomy), "");
    const std::string error = ErrorOf(c.make({kTooLong}), c.file, roomy);
    EXPECT_THAT(error, HasSubstr("повреждён: часть "));
    EXPECT_THAT(error, HasSubstr(std::string(c.too_long) + " 32767 знаков"));
  }
}

TEST(KeptValuesBudget, CellStylesAndColumnSettingsCountToo) {
  ReadLimits small;
  small.book_bytes = 1 << 20;
  // 40,000 cell styles of some 32 bytes each.
  EXPECT_THAT(ErrorOf(XlsxCellStyles(40000), "b.xlsx", small),
              HasSubstr("при чтении стилей ячеек (часть xl/styles.xml)"));
  EXPECT_EQ(ErrorOf(XlsxCellStyles(20000), "b.xlsx", small), "");
  // Every column of the grid with its own copy of a 60-byte code.
  EXPECT_THAT(
      ErrorOf(XlsxColumnFormats(std::string(60, '0'), 16384), "b.xlsx", small),
      HasSubstr("при чтении настроек столбцов (лист \"Товари\")"));
  // 8192 columns sharing a one-character code stay under the bound. That shows the refusal above
  // depends on columns times code length, not on the column count alone.
  EXPECT_EQ(ErrorOf(XlsxColumnFormats("0", 8192), "b.xlsx", small), "");
}

}  // namespace
