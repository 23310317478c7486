// Renders the main window into an image file, without a display, for the
// documentation: window_shot OUTPUT.png (run with QT_QPA_PLATFORM=offscreen).
// A headless platform draws no window frame, so the window is shown inside
// a frame that Qt's style draws itself (a sub-window with the same caption
// and frame buttons), active, with the keyboard focus where it opens.
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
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

  QMdiArea area;
  area.setBackground(QColor(0xd0, 0xd6, 0xdc));
  auto* form = new TForm1(nullptr);
  const Qt::WindowFlags frameButtons = form->windowFlags();
  form->setWindowFlags(Qt::Widget);
  QMdiSubWindow* frame = area.addSubWindow(form, frameButtons);
  QPixmap no_icon(16, 16);
  no_icon.fill(Qt::transparent);
  frame->setWindowIcon(QIcon(no_icon));
  area.show();
  form->show();
  frame->show();
  const QSize outer = frame->size();
  area.resize(outer + QSize(24, 24));
  frame->move(12, 12);
  area.setActiveSubWindow(frame);
  QApplication::setActiveWindow(&area);
  QApplication::processEvents();
  form->BtnXlsToBin->setFocus();
  QApplication::processEvents();

  if (!area.grab().save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
