// Renders the main window into an image file, without a display, for the
// documentation: window_shot OUTPUT.png (run with QT_QPA_PLATFORM=offscreen).
#include <QImage>
#include <QPixmap>

#include <cstdio>

#include "gui/main_form.h"
#include "gui/vcl/forms.h"

int main(int argc, char* argv[]) {
  vcl::TApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  vcl::Application->Initialize();
  vcl::Application->SetTitle(kApplicationTitle);
  vcl::Application->CreateForm(Form1);
  Form1->show();
  QApplication::processEvents();
  if (!Form1->grab().save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
