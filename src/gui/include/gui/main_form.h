// The converter's main window: two buttons, one per direction. Each command
// asks for the source in the open dialog and for the target in the save
// dialog, proposing the source's name with the target's extension, and
// hands both names to the conversion driver, which reports every outcome
// itself. Cancelling a dialog ends the command silently.
#pragma once

#include "gui/vcl/dialogs.h"
#include "gui/vcl/forms.h"

// The application's title, the caption of its error display.
inline constexpr char kApplicationTitle[] = "Z347 DB Converter";

class TForm1 : public vcl::TForm {
 public:
  explicit TForm1(QWidget* Owner);
  ~TForm1() override;

  vcl::TButton* BtnBinToXls;
  vcl::TOpenDialog* OpenDialog1;
  vcl::TSaveDialog* SaveDialog1;
  vcl::TButton* BtnXlsToBin;

  // "Bin --> Xls": database file to a new workbook.
  void BtnBinToXlsClick(QObject* Sender);
  // "Xls --> Bin": workbook to a database file.
  void BtnXlsToBinClick(QObject* Sender);
};

// The main window, once the application has created it.
extern TForm1* Form1;
