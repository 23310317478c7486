#include "gui/vcl/forms.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QShowEvent>
#include <QTranslator>

#include <algorithm>
#include <clocale>
#include <stdexcept>

#include "gui/vcl/dialogs.h"
#include "gui/vcl/sysutils.h"

namespace vcl {

TApplication* Application = nullptr;

// ---- TForm ----

TForm::TForm(QWidget* Owner) : QWidget(Owner, Qt::Window) {
  ApplyWindowFlags();
}

TForm::~TForm() = default;

void TForm::SetCaption(const std::string& Caption) {
  setWindowTitle(QString::fromStdString(Caption));
}

std::string TForm::Caption() const { return windowTitle().toStdString(); }

void TForm::SetClientSize(int ClientWidth, int ClientHeight) {
  client_width_ = ClientWidth;
  client_height_ = ClientHeight;
  ApplyGeometry();
}

void TForm::SetPosition(TPosition Position) { position_ = Position; }

void TForm::SetBorderStyle(TFormBorderStyle BorderStyle) {
  border_style_ = BorderStyle;
  ApplyGeometry();
  ApplyWindowFlags();
}

void TForm::SetBorderIcons(const TBorderIcons& BorderIcons) {
  border_icons_ = BorderIcons;
  ApplyWindowFlags();
}

void TForm::SetFont(const QStringList& Families, int PointSize) {
  QFont font;
  font.setFamilies(Families);
  font.setPointSize(PointSize);
  setFont(font);
}

void TForm::ApplyGeometry() {
  if (border_style_ == TFormBorderStyle::bsSingle) {
    setFixedSize(client_width_, client_height_);
  } else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(client_width_, client_height_);
  }
}

void TForm::ApplyWindowFlags() {
  // A customised frame shows only the buttons asked for; a fixed-size
  // window offers no maximise button even when one was asked for.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (border_icons_.biSystemMenu) flags |= Qt::WindowSystemMenuHint;
  if (border_icons_.biMinimize) flags |= Qt::WindowMinimizeButtonHint;
  if (border_icons_.biMaximize &&
      border_style_ == TFormBorderStyle::bsSizeable) {
    flags |= Qt::WindowMaximizeButtonHint;
  }
  const bool visible = isVisible();
  setWindowFlags(flags);
  if (visible) show();  // setWindowFlags hides a shown window
}

void TForm::CentreOnScreen() {
  const QScreen* target = screen();
  if (target == nullptr) return;
  QRect frame = frameGeometry();
  frame.moveCenter(target->availableGeometry().center());
  move(frame.topLeft());
}

std::vector<TButton*> TForm::Controls() const {
  // TButton adds no meta-object of its own, so Qt's casts cannot tell it
  // from any other push button; the language's can.
  std::vector<TButton*> controls;
  for (QObject* child : children()) {
    if (auto* button = dynamic_cast<TButton*>(child)) controls.push_back(button);
  }
  return controls;
}

void TForm::UpdateTabOrder() {
  std::vector<TButton*> controls = Controls();
  std::stable_sort(controls.begin(), controls.end(),
                   [](const TButton* a, const TButton* b) {
                     return a->TabOrder() < b->TabOrder();
                   });
  for (std::size_t i = 1; i < controls.size(); ++i) {
    QWidget::setTabOrder(controls[i - 1], controls[i]);
  }
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_once_ || event->spontaneous()) return;
  shown_once_ = true;
  if (position_ == TPosition::poScreenCenter && isWindow()) CentreOnScreen();
  UpdateTabOrder();
  const std::vector<TButton*> buttons = Controls();
  const auto first = std::min_element(
      buttons.begin(), buttons.end(), [](const TButton* a, const TButton* b) {
        return a->TabOrder() < b->TabOrder();
      });
  if (first != buttons.end()) (*first)->setFocus(Qt::OtherFocusReason);
}

// ---- TButton ----

TButton::TButton(TForm* Owner) : QPushButton(Owner), owner_(Owner) {
  setFocusPolicy(Qt::StrongFocus);
  // Exceptions must not cross Qt's event loop: the framework's handling of
  // errors in event handlers shows them here and the window carries on.
  QObject::connect(this, &QPushButton::clicked, this, [this] { Click(); });
}

void TButton::SetBounds(int Left, int Top, int Width, int Height) {
  setGeometry(Left, Top, Width, Height);
}

void TButton::SetCaption(const std::string& Caption) {
  setText(QString::fromStdString(Caption));
}

std::string TButton::Caption() const { return text().toStdString(); }

void TButton::SetTabOrder(int TabOrder) {
  tab_order_ = TabOrder;
  if (owner_ != nullptr) owner_->UpdateTabOrder();
}

void TButton::Click() {
  if (!OnClick) return;
  try {
    OnClick(this);
  } catch (...) {
    if (Application != nullptr) {
      Application->HandleException();
    } else {
      ShowErrorBox("", ErrorDisplayText(""));
    }
  }
}

// ---- TWaitCursor ----

TWaitCursor::TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

TWaitCursor::~TWaitCursor() { QApplication::restoreOverrideCursor(); }

// ---- TApplication ----

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  Application = this;
}

TApplication::~TApplication() {
  // Forms go while Qt is still there to take their windows down.
  forms_.clear();
  main_form_ = nullptr;
  if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
  std::setlocale(LC_NUMERIC, "C");
  InstallMessageDlg();
  LoadQtTranslations();
}

void TApplication::LoadQtTranslations() {
  if (qt_translator_) return;
  // QLocale::system() follows the environment (LANGUAGE, LC_ALL,
  // LC_MESSAGES, LANG), not the C library's locale, so keeping LC_NUMERIC
  // at "C" does not change the language. Loading by locale tries each of
  // the user's languages and their shorter forms (uk_UA, then uk).
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QLocale::system(), QStringLiteral("qtbase"),
                        QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    return;
  }
  installTranslator(translator.get());
  qt_translator_ = std::move(translator);
}

void TApplication::SetTitle(const std::string& Title) {
  QCoreApplication::setApplicationName(QString::fromStdString(Title));
}

std::string TApplication::Title() const {
  return QCoreApplication::applicationName().toStdString();
}

void TApplication::Run() {
  if (main_form_ != nullptr) main_form_->show();
  exec();
}

void TApplication::ShowException(const std::exception& E) {
  ShowErrorBox(Title(), ErrorDisplayText(E.what()));
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    ShowException(std::runtime_error(""));
  }
}

}  // namespace vcl
