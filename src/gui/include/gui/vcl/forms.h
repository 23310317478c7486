// The window's framework layer: an application object, forms and push
// buttons over Qt Widgets, shaped after the components the window is
// described with (caption, client size, position, border; button bounds,
// caption, tab order, OnClick).
//
// Errors that escape a click handler never reach Qt's event loop: the
// button catches them and hands them to Application->HandleException(),
// which shows them in the error display and leaves the window usable.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QShowEvent;
class QTranslator;

namespace vcl {

// A click handler; the sender is the component that was clicked.
using TNotifyEvent = std::function<void(QObject* Sender)>;

enum class TPosition { poDesigned, poScreenCenter };
// bsSingle: a frame of fixed size; bsSizeable: the user may resize.
enum class TFormBorderStyle { bsSizeable, bsSingle };

struct TBorderIcons {
  bool biSystemMenu = true;
  bool biMinimize = true;
  bool biMaximize = true;
};

class TButton;

// A top-level window. Its size is the client area; with bsSingle the
// window cannot be resized. On first showing it is centred (poScreenCenter)
// and the control first in tab order takes the keyboard focus.
class TForm : public QWidget {
 public:
  explicit TForm(QWidget* Owner);
  ~TForm() override;

  void SetCaption(const std::string& Caption);
  std::string Caption() const;
  void SetClientSize(int ClientWidth, int ClientHeight);
  void SetPosition(TPosition Position);
  void SetBorderStyle(TFormBorderStyle BorderStyle);
  void SetBorderIcons(const TBorderIcons& BorderIcons);
  // The first family that the system has is used; the others follow it
  // as fallbacks.
  void SetFont(const QStringList& Families, int PointSize);

  // Chains the buttons of this form into Qt's focus chain by TabOrder.
  void UpdateTabOrder();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<TButton*> Controls() const;  // in creation order
  void ApplyGeometry();
  void ApplyWindowFlags();
  void CentreOnScreen();

  int client_width_ = 0;
  int client_height_ = 0;
  TPosition position_ = TPosition::poDesigned;
  TFormBorderStyle border_style_ = TFormBorderStyle::bsSizeable;
  TBorderIcons border_icons_;
  bool shown_once_ = false;
};

// A push button on a form. OnClick runs when the button is clicked (by
// mouse, or by the space bar while it has the focus).
class TButton : public QPushButton {
 public:
  explicit TButton(TForm* Owner);

  void SetBounds(int Left, int Top, int Width, int Height);
  void SetCaption(const std::string& Caption);
  std::string Caption() const;
  // Position in the owner's focus chain, 0 first.
  void SetTabOrder(int TabOrder);
  int TabOrder() const { return tab_order_; }

  TNotifyEvent OnClick;

 private:
  void Click();

  TForm* owner_;
  int tab_order_ = 0;
};

// The busy cursor for the lifetime of the object, restored on every path.
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// The application object. One per process; Application points at it.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // Readies the process for the window: Qt has set the process locale from
  // the environment, but every number this program formats into a file
  // (the workbook writers, the C library's printf family) must use "." as
  // decimal separator, so LC_NUMERIC goes back to "C". Numbers typed as
  // text in a workbook are read under the user's separator by their own
  // lookup, which this does not touch. Also routes messages::MessageDlg to Qt
  // message boxes, and loads Qt's own translations for the user's
  // language (see LoadQtTranslations).
  void Initialize();

  // The application's title: the caption of the error display.
  void SetTitle(const std::string& Title);
  std::string Title() const;

  // Creates a form owned by the application; the first one created becomes
  // the main form.
  template <class FormClass>
  void CreateForm(FormClass*& Reference) {
    auto form = std::make_unique<FormClass>(nullptr);
    Reference = form.get();
    if (main_form_ == nullptr) main_form_ = form.get();
    forms_.push_back(std::move(form));
  }
  QWidget* MainForm() const { return main_form_; }

  // Shows the main form and runs the message loop until it is closed.
  void Run();

  // The error display: the error's text with a full stop appended unless it
  // ends in one, the error icon, the title as caption, a single OK button.
  void ShowException(const std::exception& E);
  // Inside a catch block: shows the error being handled. An error that is
  // no std::exception is shown with an empty text.
  void HandleException();

 private:
  // Qt's stock texts (the file dialogs' labels and buttons) in the
  // language the environment asks for, from Qt's installed translations
  // (qtbase_<language>.qm); without a translation for it they stay
  // English. The window's own texts are not translated.
  void LoadQtTranslations();

  std::vector<std::unique_ptr<QWidget>> forms_;
  QWidget* main_form_ = nullptr;
  std::unique_ptr<QTranslator> qt_translator_;
};

extern TApplication* Application;

}  // namespace vcl
