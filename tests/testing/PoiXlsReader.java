// Excel 97-2003 workbooks as Apache POI's HSSF reads them, printed in the
// lines testing/independent_reader.h reads from its Python readers:
//
//   book  <file> poi <1 when dates count from 1904>
//   sheet <file> <name> <active> <selected>
//   cell  <file> <sheet> <row> <col> <kind> <value> <format> <date> 1
//   fail  <file> <why>
//
// Texts travel as hex of their UTF-8 bytes and numbers as exact hex
// floats. The build compiles it (tests/CMakeLists.txt); it runs with
// poi.jar and what POI needs on the class path, the files as arguments.
import java.io.FileInputStream;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.Calendar;
import java.util.Locale;
import java.util.TimeZone;

import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.ss.usermodel.Cell;
import org.apache.poi.ss.usermodel.CellType;
import org.apache.poi.ss.usermodel.DateUtil;
import org.apache.poi.ss.usermodel.FormulaError;
import org.apache.poi.ss.usermodel.Row;
import org.apache.poi.ss.usermodel.Sheet;

public class PoiXlsReader {
  public static void main(String[] args) {
    for (int n = 0; n < args.length; ++n) {
      try (InputStream in = new FileInputStream(args[n]);
           HSSFWorkbook book = new HSSFWorkbook(in)) {
        printBook(n, book);
      } catch (Exception | LinkageError e) {
        say("fail", n, hex(e.toString()));
      }
    }
    System.out.flush();
  }

  static void printBook(int n, HSSFWorkbook book) {
    final boolean mac = book.getInternalWorkbook().isUsing1904DateWindowing();
    say("book", n, "poi", mac ? 1 : 0);
    for (int si = 0; si < book.getNumberOfSheets(); ++si) {
      Sheet sheet = book.getSheetAt(si);
      say("sheet", n, hex(book.getSheetName(si)),
          si == book.getActiveSheetIndex() ? 1 : 0, sheet.isSelected() ? 1 : 0);
      for (Row row : sheet) {
        for (Cell cell : row) printCell(n, si, cell, mac);
      }
    }
  }

  // A formula shows its last value, as xlrd gives it.
  static void printCell(int n, int si, Cell cell, boolean mac) {
    String kind, value, date = "";
    CellType type = cell.getCellType();
    if (type == CellType.FORMULA) type = cell.getCachedFormulaResultType();
    switch (type) {
      case NUMERIC:
        final double v = cell.getNumericCellValue();
        value = Double.toHexString(v);
        if (DateUtil.isCellDateFormatted(cell)) {
          kind = "date";
          date = clock(v, mac);
        } else {
          kind = "number";
        }
        break;
      case STRING:
        kind = "text";
        value = hex(cell.getStringCellValue());
        break;
      case BOOLEAN:
        kind = "bool";
        value = cell.getBooleanCellValue() ? "1" : "0";
        break;
      case ERROR:
        kind = "error";
        value = hex(FormulaError.forInt(cell.getErrorCellValue()).getString());
        break;
      case BLANK:
        kind = "blank";
        value = "";
        break;
      default:
        kind = type.toString();  // refused by the test as no known kind
        value = "";
    }
    say("cell", n, si, cell.getRowIndex() + 1, cell.getColumnIndex() + 1, kind,
        value, hex(cell.getCellStyle().getDataFormatString()), date, 1);
  }

  // POI's own reading of a serial as a clock, to the nearest second; a
  // serial below 1 names no day.
  static String clock(double serial, boolean mac) {
    if (!DateUtil.isValidExcelDate(serial)) return "?";
    final Calendar c = DateUtil.getJavaCalendar(
        serial, mac, TimeZone.getTimeZone("UTC"), true);
    if (c == null) return "?";
    final String day = serial >= 0 && serial < 1
        ? "0000-00-00"
        : String.format(Locale.ROOT, "%04d-%02d-%02d", c.get(Calendar.YEAR),
                        c.get(Calendar.MONTH) + 1, c.get(Calendar.DAY_OF_MONTH));
    return String.format(Locale.ROOT, "%s %02d:%02d:%02d", day,
                         c.get(Calendar.HOUR_OF_DAY), c.get(Calendar.MINUTE),
                         c.get(Calendar.SECOND));
  }

  static String hex(String text) {
    StringBuilder out = new StringBuilder();
    for (byte b : text.getBytes(StandardCharsets.UTF_8)) {
      out.append(String.format(Locale.ROOT, "%02x", b & 0xFF));
    }
    return out.toString();
  }

  static void say(Object... fields) {
    StringBuilder line = new StringBuilder();
    for (int i = 0; i < fields.length; ++i) {
      if (i > 0) line.append('\t');
      line.append(fields[i]);
    }
    System.out.println(line);
  }
}
