// The value that crosses between the program and the spreadsheet engine,
// modelled on the OLE Automation VARIANT.
//
// A Variant is empty or holds exactly one of: a boolean, a whole number of
// one of the automation widths the workbook layer writes (VT_UI1, VT_I2,
// VT_I4, VT_UI4, VT_I8), a double (VT_R8), a date-and-time (VT_DATE: a
// double of days since 1899-12-30 00:00, the fraction being the time of
// day), a text (Unicode, held as UTF-8), a spreadsheet error value such as
// #N/A, or a one-row array of variants.
//
// Arrays are held by reference, as the row arrays of the workbook layer are
// shared with the engine for one call at a time: copying a Variant that
// holds an array copies the reference, not the elements. Clearing a Variant
// (assigning an empty one) releases what it held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace ole {

enum class VarType : uint8_t {
  Empty,
  Bool,
  UI1,
  I2,
  I4,
  UI4,
  I8,
  R8,
  Date,
  Str,
  Error,
  Array,
};

// Spreadsheet error values, numbered as the workbook file formats number
// them (the BIFF error codes).
enum class CellError : uint8_t {
  Null = 0x00,   // #NULL!
  Div0 = 0x07,   // #DIV/0!
  Value = 0x0F,  // #VALUE!
  Ref = 0x17,    // #REF!
  Name = 0x1D,   // #NAME?
  Num = 0x24,    // #NUM!
  NA = 0x2A,     // #N/A
  GettingData = 0x2B,  // #GETTING_DATA
};

// "#N/A" and its kin; "#ERR" for a code with no name.
const char* CellErrorText(CellError e);
// Parses "#N/A", "#DIV/0!" ...; false when the text names no error.
bool ParseCellError(const std::string& text, CellError& out);

class VarArray;

struct DateValue {
  double days;
  friend bool operator==(const DateValue&, const DateValue&) = default;
};

class Variant {
 public:
  Variant() = default;
  static Variant Bool(bool v);
  static Variant UI1(uint8_t v);
  static Variant I2(int16_t v);
  static Variant I4(int32_t v);
  static Variant UI4(uint32_t v);
  static Variant I8(int64_t v);
  static Variant R8(double v);
  static Variant Date(double days);
  static Variant Str(std::string utf8);
  static Variant Error(CellError e);
  static Variant Array(std::shared_ptr<VarArray> a);

  VarType type() const;
  bool IsEmpty() const { return type() == VarType::Empty; }
  void Clear() { v_ = std::monostate{}; }

  // Accessors for the held kind; calling one for another kind is a
  // programming error and throws std::bad_variant_access.
  bool AsBool() const { return std::get<bool>(v_); }
  uint8_t AsUI1() const { return std::get<uint8_t>(v_); }
  int16_t AsI2() const { return std::get<int16_t>(v_); }
  int32_t AsI4() const { return std::get<int32_t>(v_); }
  uint32_t AsUI4() const { return std::get<uint32_t>(v_); }
  int64_t AsI8() const { return std::get<int64_t>(v_); }
  double AsR8() const { return std::get<double>(v_); }
  double AsDate() const { return std::get<DateValue>(v_).days; }
  const std::string& AsStr() const { return std::get<std::string>(v_); }
  CellError AsError() const { return std::get<CellError>(v_); }
  const std::shared_ptr<VarArray>& AsArray() const {
    return std::get<std::shared_ptr<VarArray>>(v_);
  }

  // True for the whole-number kinds, R8 and Date.
  bool IsNumeric() const;
  // The number of a numeric kind as a double (a date gives its day count).
  double NumberValue() const;

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  using Storage = std::variant<std::monostate, bool, uint8_t, int16_t, int32_t,
                               uint32_t, int64_t, double, DateValue,
                               std::string, CellError,
                               std::shared_ptr<VarArray>>;
  Storage v_;
};

// Name of a kind for messages: "пусто", "VT_R8" ...
const char* VarTypeName(VarType t);

// A two-dimensional, 1-based array of variants as the automation calls use
// for a row of cells: bounds [1..rows] x [1..cols]. The workbook layer only
// ever makes one-row arrays.
class VarArray {
 public:
  VarArray(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // 1-based; out-of-range indices throw AutomationError. Every cell of a
  // row read or written goes through here, hence inline.
  Variant& at(int row, int col) {
    if (row < 1 || row > rows_ || col < 1 || col > cols_) OutOfRange(row, col);
    return cells_[static_cast<size_t>(row - 1) * static_cast<size_t>(cols_) +
                  static_cast<size_t>(col - 1)];
  }
  const Variant& at(int row, int col) const {
    return const_cast<VarArray*>(this)->at(row, col);
  }

 private:
  [[noreturn]] static void OutOfRange(int row, int col);

  int rows_;
  int cols_;
  std::vector<Variant> cells_;
};

// VarArrayCreate([1, rows, 1, cols], varVariant) wrapped in a Variant.
Variant VarArrayCreate(int rows, int cols);

}  // namespace ole
