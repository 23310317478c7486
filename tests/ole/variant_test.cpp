// The variant and its row arrays, where a slip would corrupt a row: kinds,
// equality across kinds, shared arrays and their bounds.
#include "ole/variant.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ole/automation_error.h"

namespace {

using ole::CellError;
using ole::Variant;
using ole::VarType;

// Each row gives the kind a factory must report and the number NumberValue must return. Bool, Str,
// Error, Empty and the array count as non-numeric and give 0. Date counts as numeric and gives its
// serial value.
TEST(Variant, EachFactoryMakesItsKind) {
  struct KindCase {
    Variant v;
    VarType type;
    bool numeric;
    double number;
  };
  const std::vector<KindCase> cases = {
      {Variant(), VarType::Empty, false, 0},
      {Variant::Bool(true), VarType::Bool, false, 0},
      {Variant::UI1(200), VarType::UI1, true, 200},
      {Variant::I2(-300), VarType::I2, true, -300},
      {Variant::I4(-70000), VarType::I4, true, -70000},
      {Variant::UI4(4000000000u), VarType::UI4, true, 4000000000.0},
      {Variant::I8(-5000000000LL), VarType::I8, true, -5000000000.0},
      {Variant::R8(2.5), VarType::R8, true, 2.5},
      {Variant::Date(36892.25), VarType::Date, true, 36892.25},
      {Variant::Str("Товар"), VarType::Str, false, 0},
      {Variant::Error(CellError::NA), VarType::Error, false, 0},
      {ole::VarArrayCreate(1, 2), VarType::Array, false, 0},
  };
  // SCOPED_TRACE puts the kind's name on any failure inside the loop, so a broken row names
  // itself.
  for (const KindCase& c : cases) {
    SCOPED_TRACE(ole::VarTypeName(c.type));
    EXPECT_EQ(c.v.type(), c.type);
    EXPECT_EQ(c.v.IsEmpty(), c.type == VarType::Empty);
    EXPECT_EQ(c.v.IsNumeric(), c.numeric);
    // The doubles are compared exactly. Every expected number, such as 36892.25 or -5000000000.0,
    // is exactly representable as a double.
    EXPECT_EQ(c.v.NumberValue(), c.number);
  }
}

// Equality checks the kind before the value. I4(1) against UI4(1), R8(1.5) against Date(1.5) and
// Bool(false) against I4(0) all differ even though their numbers match. An empty string is not
// Empty either.
TEST(Variant, EqualityNeedsTheSameKindAndValue) {
  EXPECT_EQ(Variant::I4(1), Variant::I4(1));
  EXPECT_EQ(Variant::Str("a"), Variant::Str("a"));
  EXPECT_EQ(Variant::Date(1.5), Variant::Date(1.5));
  EXPECT_EQ(Variant(), Variant());
  EXPECT_NE(Variant::I4(1), Variant::UI4(1));
  EXPECT_NE(Variant::I8(1), Variant::I4(1));
  EXPECT_NE(Variant::R8(1.5), Variant::Date(1.5));
  EXPECT_NE(Variant::Str(""), Variant());
  EXPECT_NE(Variant::Bool(false), Variant::I4(0));
  EXPECT_NE(Variant::Error(CellError::NA), Variant::Error(CellError::Div0));
}

// Copying a Variant that holds an array shares one VarArray instead of cloning it. A write through
// the copy shows up in the original.
TEST(Variant, CopiesShareTheArrayAndClearReleasesIt) {
  Variant row = ole::VarArrayCreate(1, 3);
  Variant copy = row;
  EXPECT_EQ(copy, row);
  copy.AsArray()->at(1, 2) = Variant::Str("x");
  EXPECT_EQ(row.AsArray()->at(1, 2), Variant::Str("x"));
  // Another array with the same cells is another array.
  Variant other = ole::VarArrayCreate(1, 3);
  other.AsArray()->at(1, 2) = Variant::Str("x");
  EXPECT_NE(other, row);

  // The weak_ptr watches the array's lifetime without holding it. The array lives until the last
  // Variant holding it is cleared or reassigned.
  std::weak_ptr<ole::VarArray> watch = row.AsArray();
  row.Clear();
  EXPECT_TRUE(row.IsEmpty());
  EXPECT_FALSE(watch.expired());  // the copy still holds it
  copy = Variant();
  EXPECT_TRUE(watch.expired());
}

// Cells are 1-based. Each cell gets r*100+c, so row 3, column 5 holds 305, and a cell stored in
// the wrong slot reads back a different number.
TEST(VarArray, EveryCellIsItsOwnAndOutsideIsAnError) {
  for (auto [rows, cols] :
       {std::pair{1, 1}, std::pair{1, 13}, std::pair{1, 18}, std::pair{3, 5}}) {
    SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(cols));
    ole::VarArray a(rows, cols);
    EXPECT_EQ(a.rows(), rows);
    EXPECT_EQ(a.cols(), cols);
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) a.at(r, c) = Variant::I4(r * 100 + c);
    }
    // A const reference reaches the const overload of at, which keeps its own bounds check.
    const ole::VarArray& ca = a;
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c)
        EXPECT_EQ(ca.at(r, c), Variant::I4(r * 100 + c));
    }
    // Probes cover index 0, one past each bound, and negatives. Every one must throw on both
    // overloads.
    for (auto [r, c] :
         {std::pair{0, 1}, std::pair{1, 0}, std::pair{rows + 1, 1},
          std::pair{1, cols + 1}, std::pair{-1, -1}}) {
      EXPECT_THROW(a.at(r, c), ole::AutomationError) << r << "," << c;
      EXPECT_THROW(ca.at(r, c), ole::AutomationError) << r << "," << c;
    }
  }
  // A zero or negative dimension is refused when the array is constructed.
  for (auto [rows, cols] :
       {std::pair{0, 3}, std::pair{1, 0}, std::pair{-1, 2}}) {
    EXPECT_THROW(ole::VarArray(rows, cols), ole::AutomationError);
  }
}

TEST(CellErrors, TextsParseBack) {
  const CellError all[] = {CellError::Null,  CellError::Div0,
                           CellError::Value, CellError::Ref,
                           CellError::Name,  CellError::Num,
                           CellError::NA,    CellError::GettingData};
  for (CellError e : all) {
    CellError parsed = CellError::Null;
    const std::string text = ole::CellErrorText(e);
    EXPECT_TRUE(ole::ParseCellError(text, parsed)) << text;
    EXPECT_EQ(parsed, e) << text;
  }
  // A failed parse must leave its output untouched, which the Ref sentinel shows. Matching is
  // strict about case and trailing spaces.
  CellError untouched = CellError::Ref;
  for (const char* text : {"", "#n/a", "N/A", "#N/A ", "#ERR"}) {
    EXPECT_FALSE(ole::ParseCellError(text, untouched)) << text;
    EXPECT_EQ(untouched, CellError::Ref);
  }
  // A value cast from a raw integer prints as "#ERR". That text is among the rejected inputs
  // above, so it does not parse back.
  EXPECT_STREQ(ole::CellErrorText(static_cast<CellError>(0x01)), "#ERR");
}

}  // namespace
