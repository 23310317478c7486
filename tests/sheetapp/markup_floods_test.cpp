// Parts full of elements that carry nothing are refused once the file's
// elements pass what its content grants (io::XmlElementAllowance, granted
// by ReadBudget), wherever they stand and however they are spread over the
// parts; a book whose elements hold cells reads however many it has.
// Small allowances stand in for the engine's sixteen million.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ods/reader_parts.h"
#include "ole/automation_error.h"
#include "sheetapp/testing/ods_fixtures.h"
#include "sheetapp/testing/xlsx_reader_fixtures.h"
#include "xlsx/reader_parts.h"

namespace {

using ::testing::HasSubstr;
using sheetapp::ReadLimits;
using testing_support::BuildZip;
using testing_support::Package;
using testing_support::ScratchDir;

// kFree is the number of elements any file may hold before its content has to grant more.
constexpr int kFree = 2000;
const char* const kRefused = "элементов разметки XML несоразмерно много";

// Each empty element costs one element of the allowance and grants nothing back.
std::string Empties(int count) {
  std::string xml;
  for (int i = 0; i < count; ++i) xml += "<a/>";
  return xml;
}

// `rows` rows of ten numbers.
std::string Rows(int rows) {
  std::string xml;
  for (int r = 1; r <= rows; ++r) {
    xml += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 10; ++c) xml += "<c><v>" + std::to_string(c) + "</v></c>";
    xml += "</row>";
  }
  return xml;
}

// Only the free element count is lowered. Every other limit keeps its default value.
std::string ErrorOf(const std::string& bytes, const std::string& file) {
  ScratchDir dir;
  const std::string path = dir.Write(file, bytes);
  ReadLimits limits;
  limits.free_xml_elements = kFree;
  try {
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

Package Book(const std::string& sheet_data) {
  Package p;
  p.sheets = {{"Товари", testing_support::SheetXml(sheet_data)}};
  return p;
}

// The entry with the given name gets new data. When no entry has that name, the package is built
// unchanged.
std::string WithPart(const Package& p, const std::string& name,
                     const std::string& xml) {
  std::vector<testing_support::ZipEntry> entries = p.Entries();
  for (auto& e : entries) {
    if (e.name == name) e.data = xml;
  }
  return BuildZip(entries);
}

std::string Ods(const std::string& table_content,
                const std::string& styles = "") {
  return BuildZip(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
       {"styles.xml",
        "<office:document-styles xmlns:office=\"urn:oasis:names:tc:"
        "opendocument:xmlns:office:1.0\"><office:styles>" +
            styles + "</office:styles></office:document-styles>"},
       {"content.xml",
        testing_support::OdsContent("<table:table table:name=\"S\">" +
                                    table_content + "</table:table>")}});
}

// Each row is 21 elements, like an .xlsx row: the row, ten cells and ten text:p paragraphs.
std::string OdsValueRows(int rows) {
  std::string xml;
  for (int r = 0; r < rows; ++r) {
    xml += "<table:table-row>";
    for (int c = 0; c < 10; ++c) {
      xml += "<table:table-cell office:value-type=\"float\" office:value=\"" +
             std::to_string(c) + "\"><text:p>" + std::to_string(c) +
             "</text:p></table:table-cell>";
    }
    xml += "</table:table-row>";
  }
  return xml;
}

TEST(MarkupFloods, EmptyElementsAreRefusedInEveryPart) {
  struct Case {
    const char* name;
    std::string book;
    const char* file;
    const char* place;
  };
  // Past the free elements and what the rest of each book grants.
  const std::string flood = Empties(4 * kFree);
  Package styled = Book(Rows(1));
  // A single xf gives the book a styles part that the flood can later replace.
  styled.styles = testing_support::StylesXml("", "<xf numFmtId=\"0\"/>");
  // Each half within what the book grants, both together not.
  Package styled_half = Book(Rows(1) + Empties(kFree * 3 / 4));
  styled_half.styles = styled.styles;
  Package strings = Book(Rows(1));
  strings.shared_strings = testing_support::SharedStringsXml("<si><t>a</t></si>");
  // Each case puts the flood in a different place, and the refusal must cite that place. In the
  // split case the refusal names the sheet rather than the styles part.
  const Case cases[] = {
      {"after the sheet's rows", BuildZip(Book(Rows(1) + flood).Entries()),
       "b.xlsx", "лист \"Товари\""},
      {"between a sheet's cells",
       BuildZip(Book("<row>" + flood + "<c><v>1</v></c></row>").Entries()),
       "b.xlsx", "лист \"Товари\""},
      {"in the styles",
       WithPart(styled, "xl/styles.xml",
                testing_support::StylesXml("", "<xf numFmtId=\"0\"/>" + flood)),
       "b.xlsx", "часть xl/styles.xml"},
      // The table's first block of memory, 1 MB, and the first piece of
      // its index grant some 400,000.
      {"in the shared strings",
       WithPart(strings, "xl/sharedStrings.xml",
                testing_support::SharedStringsXml("<si><t>a</t></si>" +
                                                  Empties(500000))),
       "b.xlsx", "часть xl/sharedStrings.xml"},
      {"in the relationships",
       WithPart(Book(Rows(1)), "xl/_rels/workbook.xml.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/"
                "package/2006/relationships\"><Relationship Id=\"rId1\" "
                "Type=\"" + std::string(testing_support::kRelNs) +
                    "/worksheet\" Target=\"worksheets/sheet1.xml\"/>" + flood +
                    "</Relationships>"),
       "b.xlsx", "часть xl/_rels/workbook.xml.rels"},
      {"half in the styles, half in the sheet",
       WithPart(styled_half, "xl/styles.xml",
                testing_support::StylesXml("",
                                           "<xf numFmtId=\"0\"/>" +
                                               Empties(kFree * 3 / 4))),
       "b.xlsx", "лист \"Товари\""},
      {"in a table", Ods(OdsValueRows(1) + "<table:table-row>" + flood +
                         "</table:table-row>"),
       "b.ods", "часть content.xml"},
      {"in a table's cell",
       Ods("<table:table-row><table:table-cell office:value-type=\"string\">"
           "<text:p>" + flood + "</text:p></table:table-cell>"
           "</table:table-row>"),
       "b.ods", "часть content.xml"},
      {"in the named styles", Ods(OdsValueRows(1), flood), "b.ods",
       "часть styles.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = ErrorOf(c.book, c.file);
    // Both the damage prefix with the place and the excess-elements wording must appear in the
    // message.
    EXPECT_THAT(error, HasSubstr(std::string("повреждён: ") + c.place));
    EXPECT_THAT(error, HasSubstr(kRefused));
  }
}

TEST(MarkupFloods, ElementsThatHoldCellsReadHoweverManyTheyAre) {
  // Twenty times the free allowance in rows, cells and values.
  EXPECT_EQ(ErrorOf(BuildZip(Book(Rows(2000)).Entries()), "b.xlsx"), "");
  EXPECT_EQ(ErrorOf(Ods(OdsValueRows(2000)), "b.ods"), "");
  Package strings = Book("<row><c t=\"s\"><v>0</v></c></row>");
  std::string items;
  // 20,000 shared-string items of two elements each read fine, though the sheet uses only item 0.
  for (int i = 0; i < 20000; ++i) items += "<si><t>" + std::to_string(i) + "</t></si>";
  strings.shared_strings = testing_support::SharedStringsXml(items);
  EXPECT_EQ(ErrorOf(BuildZip(strings.Entries()), "b.xlsx"), "");
}

}  // namespace
