// Small .ods packages for the reader's tests: a content.xml laid out over
// many lines as LibreOffice's pretty printing lays it (its root start tag
// too), and a book whose tables hold what a table can: header rows, row
// groups, repeated rows full and empty, covered cells, column runs up to
// the grid's end.
#pragma once

#include <string>

#include "sheetapp/testing/xlsx_reader_fixtures.h"

namespace testing_support {

inline std::string OdsContent(const std::string& tables,
                              const std::string& automatic_styles = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document-content\n"
         " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"\n"
         " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\"\n"
         " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"\n"
         " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"\n"
         " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:"
         "1.0\"\n"
         " office:version=\"1.3\">\n"
         "<office:automatic-styles>\n" +
         automatic_styles +
         "</office:automatic-styles>\n<office:body>\n<office:spreadsheet>\n" +
         tables + "</office:spreadsheet>\n</office:body>\n"
                  "</office:document-content>\n";
}

inline std::string OdsPackage(const std::string& content) {
  return BuildZip(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
       {"content.xml", content}});
}

// A row of `cells` repeated `repeat` times, on a line of its own.
inline std::string OdsRow(const std::string& cells, int repeat = 1) {
  return "<table:table-row" +
         (repeat > 1 ? " table:number-rows-repeated=\"" +
                           std::to_string(repeat) + "\""
                     : std::string()) +
         ">" + cells + "</table:table-row>\n";
}

inline std::string OdsNumber(double v, const std::string& style = "") {
  return "<table:table-cell" +
         (style.empty() ? std::string()
                        : " table:style-name=\"" + style + "\"") +
         " office:value-type=\"float\" office:value=\"" + std::to_string(v) +
         "\"/>";
}

inline std::string OdsText(const std::string& text) {
  return "<table:table-cell office:value-type=\"string\"><text:p>" + text +
         "</text:p></table:table-cell>";
}

// Column C and the columns from D to the grid's end show dates; column C
// is 1.2 inches wide. "ce1" is a date style, "Plain" a style the file
// does not define, which shows General.
inline std::string CraftedOdsStyles() {
  return "<style:style style:name=\"co1\" style:family=\"table-column\">"
         "<style:table-column-properties style:column-width=\"1.2in\"/>"
         "</style:style>\n"
         "<number:date-style style:name=\"N1\"><number:day/><number:text>."
         "</number:text><number:month/><number:text>.</number:text>"
         "<number:year/></number:date-style>\n"
         "<style:style style:name=\"ce1\" style:family=\"table-cell\" "
         "style:data-style-name=\"N1\"/>\n";
}

// Row r of "Товари" (1..300): a text, a number, a number that its
// column shows as a date, and either a merged text over D:E (every
// seventh row) or a bool and a number of a style showing General, which
// the tail of the columns shows as a date. Rows 100..149 are one row
// repeated, rows 200..209 empty and repeated, rows 1..2 header rows and
// rows 3..40 a row group; the grid's remaining rows follow empty.
inline std::string CraftedOdsGoodsRow(int r) {
  const std::string n = std::to_string(r);
  std::string cells = OdsText("рядок<text:s text:c=\"2\"/>" + n) +
                      OdsNumber(r + 0.25) + OdsNumber(45000 + r);
  if (r % 7 == 0) {
    cells += "<table:table-cell table:number-columns-spanned=\"2\" "
             "office:value-type=\"string\"><text:p>об'єднана " + n +
             "</text:p></table:table-cell><table:covered-table-cell/>";
  } else {
    cells += "<table:table-cell office:value-type=\"boolean\" "
             "office:boolean-value=\"true\"/>" +
             OdsNumber(44000 + r, "Plain");
  }
  return OdsRow(cells);
}

inline std::string CraftedOdsTables() {
  std::string goods =
      "<table:table table:name=\"Товари\">\n"
      "<table:table-column table:number-columns-repeated=\"2\"/>\n"
      "<table:table-column table:style-name=\"co1\" "
      "table:default-cell-style-name=\"ce1\"/>\n"
      "<table:table-column table:number-columns-repeated=\"16381\" "
      "table:default-cell-style-name=\"ce1\"/>\n"
      "<table:table-header-rows>\n" +
      CraftedOdsGoodsRow(1) + CraftedOdsGoodsRow(2) +
      "</table:table-header-rows>\n<table:table-row-group>\n";
  for (int r = 3; r <= 40; ++r) goods += CraftedOdsGoodsRow(r);
  goods += "</table:table-row-group>\n";
  for (int r = 41; r <= 99; ++r) goods += CraftedOdsGoodsRow(r);
  goods += OdsRow(OdsText("повтор") + OdsNumber(7), 50);
  for (int r = 150; r <= 199; ++r) goods += CraftedOdsGoodsRow(r);
  goods += OdsRow("<table:table-cell table:number-columns-repeated=\"6\"/>",
                  10);
  for (int r = 210; r <= 300; ++r) goods += CraftedOdsGoodsRow(r);
  goods += OdsRow("<table:table-cell table:number-columns-repeated=\"1024\"/>",
                  1048576 - 300) +
           "</table:table>\n";
  std::string groups = "<table:table table:name=\"Групи\">\n";
  for (int r = 1; r <= 45; ++r) {
    groups += OdsRow(OdsNumber(r) + OdsText("Група " + std::to_string(r)));
  }
  groups += "</table:table>\n";
  const std::string discounts = "<table:table table:name=\"Знижки\">\n" +
                                OdsRow(OdsNumber(5) + OdsText("знижка")) +
                                "</table:table>\n";
  return goods + groups + discounts;
}

inline std::string CraftedOdsContent() {
  return OdsContent(CraftedOdsTables(), CraftedOdsStyles());
}

}  // namespace testing_support
