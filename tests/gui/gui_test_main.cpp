// The window's tests need the application object before any widget: this
// main makes it as the program does (same initialisation and title), on
// the headless platform, then runs the tests.
#include <QtGlobal>

#include <gtest/gtest.h>

#include "gui/main_form.h"
#include "gui/vcl/forms.h"

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  vcl::TApplication application(argc, argv);
  vcl::Application->Initialize();
  vcl::Application->SetTitle(kApplicationTitle);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
