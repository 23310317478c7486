// The desktop program: the application object, the main window, the
// message loop. An error escaping them is shown by the error display; the
// program ends with exit code 0 in every case.
#include "gui/main_form.h"
#include "gui/vcl/forms.h"

int main(int argc, char* argv[]) {
  vcl::TApplication application(argc, argv);
  try {
    vcl::Application->Initialize();
    vcl::Application->SetTitle(kApplicationTitle);
    vcl::Application->CreateForm(Form1);
    vcl::Application->Run();
  } catch (...) {
    vcl::Application->HandleException();
  }
  return 0;
}
