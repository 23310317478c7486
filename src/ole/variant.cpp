/*
 * Variant's factory functions, its kind query, numeric widening and equality, together with the
 * text spellings of cell error values and the bounds-checked storage of VarArray. Each factory
 * starts from an empty Variant and assigns one alternative to its std::variant storage, so type()
 * reads the kind straight from the alternative's index. CellErrorText and ParseCellError share one
 * spelling table, so a text parses back to exactly the error that prints it. A VarArray keeps its
 * cells row by row in one vector and refuses non-positive bounds when it is built.
 */
#include "ole/variant.h"

#include <string>
#include <utility>

#include "ole/automation_error.h"

namespace ole {

const char* CellErrorText(CellError e) {
  switch (e) {
    case CellError::Null: return "#NULL!";
    case CellError::Div0: return "#DIV/0!";
    case CellError::Value: return "#VALUE!";
    case CellError::Ref: return "#REF!";
    case CellError::Name: return "#NAME?";
    case CellError::Num: return "#NUM!";
    case CellError::NA: return "#N/A";
    case CellError::GettingData: return "#GETTING_DATA";
  }
  // Reached only for a CellError value that is none of the named enumerators, such as a code cast
  // from a file byte.
  return "#ERR";
}

// Exact, case-sensitive match against CellErrorText's spellings; "#ERR" never parses, since no
// listed code prints it.
bool ParseCellError(const std::string& text, CellError& out) {
  static const CellError kAll[] = {CellError::Null, CellError::Div0,
                                   CellError::Value, CellError::Ref,
                                   CellError::Name, CellError::Num,
                                   CellError::NA, CellError::GettingData};
  for (CellError e : kAll) {
    if (text == CellErrorText(e)) {
      out = e;
      return true;
    }
  }
  return false;
}

Variant Variant::Bool(bool v) { Variant r; r.v_ = v; return r; }
Variant Variant::UI1(uint8_t v) { Variant r; r.v_ = v; return r; }
Variant Variant::I2(int16_t v) { Variant r; r.v_ = v; return r; }
Variant Variant::I4(int32_t v) { Variant r; r.v_ = v; return r; }
Variant Variant::UI4(uint32_t v) { Variant r; r.v_ = v; return r; }
Variant Variant::I8(int64_t v) { Variant r; r.v_ = v; return r; }
Variant Variant::R8(double v) { Variant r; r.v_ = v; return r; }
Variant Variant::Date(double days) { Variant r; r.v_ = DateValue{days}; return r; }
Variant Variant::Str(std::string utf8) { Variant r; r.v_ = std::move(utf8); return r; }
Variant Variant::Error(CellError e) { Variant r; r.v_ = e; return r; }
Variant Variant::Array(std::shared_ptr<VarArray> a) {
  Variant r;
  r.v_ = std::move(a);
  return r;
}

VarType Variant::type() const {
  // The order of Storage's alternatives follows VarType.
  return static_cast<VarType>(v_.index());
}

bool Variant::IsNumeric() const {
  switch (type()) {
    case VarType::UI1: case VarType::I2: case VarType::I4: case VarType::UI4:
    case VarType::I8: case VarType::R8: case VarType::Date:
      return true;
    default:
      return false;
  }
}

double Variant::NumberValue() const {
  switch (type()) {
    case VarType::UI1: return AsUI1();
    case VarType::I2: return AsI2();
    case VarType::I4: return AsI4();
    case VarType::UI4: return AsUI4();
    // Magnitudes beyond 2^53 round to the nearest double.
    case VarType::I8: return static_cast<double>(AsI8());
    case VarType::R8: return AsR8();
    case VarType::Date: return AsDate();
    // Bool, Str, Error, Array and Empty all land here as 0.0, so only IsNumeric tells a real zero
    // from a non-number.
    default: return 0.0;
  }
}

// Different kinds are never equal, so I4 5 and R8 5.0 compare unequal; R8 and Date NaN are unequal
// even to themselves.
bool operator==(const Variant& a, const Variant& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case VarType::Empty: return true;
    case VarType::Date: return a.AsDate() == b.AsDate();
    // Arrays compare by identity: two distinct arrays with equal elements are unequal.
    case VarType::Array: return a.AsArray() == b.AsArray();
    default: return a.v_ == b.v_;
  }
}

const char* VarTypeName(VarType t) {
  switch (t) {
    case VarType::Empty: return "VT_EMPTY";
    case VarType::Bool: return "VT_BOOL";
    case VarType::UI1: return "VT_UI1";
    case VarType::I2: return "VT_I2";
    case VarType::I4: return "VT_I4";
    case VarType::UI4: return "VT_UI4";
    case VarType::I8: return "VT_I8";
    case VarType::R8: return "VT_R8";
    case VarType::Date: return "VT_DATE";
    case VarType::Str: return "VT_BSTR";
    case VarType::Error: return "VT_ERROR";
    case VarType::Array: return "VT_ARRAY|VT_VARIANT";
  }
  return "VT_UNKNOWN";
}

// With a non-positive bound the vector is sized 0, so a negative count is never cast to a huge
// size_t before the body throws.
VarArray::VarArray(int rows, int cols)
    : rows_(rows), cols_(cols),
      cells_(rows > 0 && cols > 0
                 ? static_cast<size_t>(rows) * static_cast<size_t>(cols)
                 : 0) {
  if (rows <= 0 || cols <= 0) {
    throw AutomationError("Недопустимые границы массива");
  }
}

void VarArray::OutOfRange(int row, int col) {
  throw AutomationError("Индекс массива [" + std::to_string(row) + ", " +
                        std::to_string(col) + "] вне границ");
}

Variant VarArrayCreate(int rows, int cols) {
  return Variant::Array(std::make_shared<VarArray>(rows, cols));
}

}  // namespace ole
