// A new workbook in the built-in engine for the row tests, with helpers to
// put any value into a cell and to read a cell back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ole/automation.h"
#include "ole/variant.h"
#include "workbook/testing/test_support.h"
#include "base/cp1251.h"
#include "workbook/excel_book.h"

namespace testing_support {

class RowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(workbook::CreateExcelBook());
    ASSERT_TRUE(messages.boxes.empty());
  }
  void TearDown() override { ForgetWorkbook(); }

  static std::shared_ptr<ole::Worksheet> Sheet(int n) {
    const auto state = workbook::internal::State();
    return n == 1 ? state.GoodsSheet
                  : n == 2 ? state.GroupsSheet : state.DiscountsSheet;
  }
  static void Put(int sheet, uint32_t row, int col, const ole::Variant& v) {
    Sheet(sheet)->Cells()->Item(static_cast<int>(row), col)->SetValue(v);
  }
  static ole::Variant Get(int sheet, uint32_t row, int col) {
    return Sheet(sheet)->Cells()->Item(static_cast<int>(row), col)->Value();
  }
  static ole::Variant Text(const std::string& utf8) {
    return ole::Variant::Str(utf8);
  }
  // A Windows-1251 text from a UTF-8 literal.
  static std::string Cp(const std::string& utf8) {
    return base::cp1251::FromUtf8(utf8);
  }

  MessageRecorder messages;
};

}  // namespace testing_support
