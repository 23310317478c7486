// Starting an application by its ProgID: the registry picks the factory,
// and every way a start can fail ends in AutomationError.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ole/automation.h"
#include "ole/automation_error.h"

namespace {

using ::testing::HasSubstr;

// An application that answers only its version.
class VersionOnly : public ole::Application {
 public:
  // Keeps the text that Version reports, for example "12.0".
  explicit VersionOnly(std::string version) : version_(std::move(version)) {}
  void SetVisible(bool) override {}
  void SetDisplayAlerts(bool) override {}
  ole::Variant Version() override { return ole::Variant::Str(version_); }
  // Asking this application for its workbooks raises AutomationError, so these tests can use
  // Version only.
  std::shared_ptr<ole::Workbooks> Workbooks() override {
    throw ole::AutomationError("no workbooks here");
  }
  void Quit() override {}

 private:
  std::string version_;
};

// Restores what was registered under a ProgID when the test ends.
class Registration {
 public:
  // progId_ is declared before old_, so it is already set when RegisterOleServer runs. old_ keeps
  // the factory that was replaced, which is empty when none was registered.
  Registration(std::string progId, ole::ApplicationFactory factory)
      : progId_(std::move(progId)),
        old_(ole::RegisterOleServer(progId_, std::move(factory))) {}
  // Puts the former factory back. When old_ is empty this removes the ProgID again, as the last
  // test shows by passing nullptr.
  ~Registration() { ole::RegisterOleServer(progId_, old_); }
  // Copies are deleted so that the restore runs only once per registration.
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  std::string progId_;
  ole::ApplicationFactory old_;
};

TEST(OleRegistry, StartsTheRegisteredApplicationEachTime) {
  int starts = 0;
  // The factory counts its calls by reference. Two CreateOleObject calls must run it twice and
  // give two distinct objects, so nothing is cached between starts.
  Registration reg("Test.Application", [&starts] {
    ++starts;
    return std::make_shared<VersionOnly>("12.0");
  });
  auto a = ole::CreateOleObject("Test.Application");
  auto b = ole::CreateOleObject("Test.Application");
  EXPECT_EQ(starts, 2);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->Version(), ole::Variant::Str("12.0"));
}

TEST(OleRegistry, FailedStartsAreAutomationErrors) {
  struct FailCase {
    const char* progId;
    ole::ApplicationFactory factory;
    const char* messagePart;
  };
  // Three ways a start fails: no factory at all, a factory that returns null, and a factory that
  // throws. The first two must name the ProgID in the message; the third must carry the thrown
  // message through.
  const FailCase cases[] = {
      {"Test.Unknown", nullptr, "Test.Unknown"},
      {"Test.Null", [] { return std::shared_ptr<ole::Application>(); },
       "Test.Null"},
      {"Test.Refuses",
       []() -> std::shared_ptr<ole::Application> {
         throw ole::AutomationError("Сервер не отвечает");
       },
       "Сервер не отвечает"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.progId);
    // A fresh Registration in each pass restores the ProgID at the end of the loop body, so the
    // cases do not leak into one another.
    Registration reg(c.progId, c.factory);
    try {
      ole::CreateOleObject(c.progId);
      ADD_FAILURE() << "started";
    } catch (const ole::AutomationError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.messagePart));
    }
  }
}

TEST(OleRegistry, RegisteringReturnsTheFormerFactoryAndEmptyRemoves) {
  auto v11 = [] { return std::make_shared<VersionOnly>("11.0"); };
  auto v16 = [] { return std::make_shared<VersionOnly>("16.0"); };
  // Test.Swap was never registered, so the first call returns an empty factory.
  ole::ApplicationFactory before = ole::RegisterOleServer("Test.Swap", v11);
  EXPECT_FALSE(before);
  ole::ApplicationFactory replaced = ole::RegisterOleServer("Test.Swap", v16);
  ASSERT_TRUE(replaced);
  // Calling the returned factory directly shows that it is the one given first, v11.
  EXPECT_EQ(replaced()->Version(), ole::Variant::Str("11.0"));
  EXPECT_EQ(ole::CreateOleObject("Test.Swap")->Version(),
            ole::Variant::Str("16.0"));
  ole::ApplicationFactory removed =
      ole::RegisterOleServer("Test.Swap", nullptr);
  ASSERT_TRUE(removed);
  EXPECT_THROW(ole::CreateOleObject("Test.Swap"), ole::AutomationError);
}

}  // namespace
