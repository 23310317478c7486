#include "gui/main_form.h"

#include <cstdint>
#include <string>

#include "convert/converter.h"
#include "gui/vcl/sysutils.h"

TForm1* Form1 = nullptr;

namespace {

constexpr char kDatabaseFilter[] = "БД Z347 (*.bin)|*.bin";
// Every workbook the conversion reads, together.
constexpr char kOpenWorkbookFilter[] =
    "Книга Excel или OpenDocument (*.xls,*.xlsx,*.ods)|*.xls;*.xlsx;*.ods";
// A new workbook is saved in the format its name's extension says; the
// dialog puts the first extension of a filter the user switches to in
// place of the typed one.
constexpr char kSaveWorkbookFilter[] =
    "Книга Excel (*.xls,*.xlsx)|*.xls;*.xlsx|"
    "Таблица OpenDocument (*.ods)|*.ods";

}  // namespace

// The form description: what the window is, at 96 dots per inch.
TForm1::TForm1(QWidget* Owner)
    : vcl::TForm(Owner),
      BtnBinToXls(new vcl::TButton(this)),
      OpenDialog1(new vcl::TOpenDialog(this)),
      SaveDialog1(new vcl::TSaveDialog(this)),
      BtnXlsToBin(new vcl::TButton(this)) {
  SetCaption("Z347 DB Converter v.1.0.0.1");
  SetBorderStyle(vcl::TFormBorderStyle::bsSingle);
  SetBorderIcons({.biSystemMenu = true, .biMinimize = true,
                  .biMaximize = false});
  SetClientSize(362, 150);
  SetPosition(vcl::TPosition::poScreenCenter);
  SetFont({"Tahoma", "Liberation Sans", "DejaVu Sans"}, 8);

  BtnXlsToBin->SetBounds(140, 24, 75, 25);
  BtnXlsToBin->SetCaption("Xls --> Bin");
  BtnXlsToBin->SetTabOrder(0);
  BtnXlsToBin->OnClick = [this](QObject* Sender) { BtnXlsToBinClick(Sender); };

  BtnBinToXls->SetBounds(140, 85, 75, 25);
  BtnBinToXls->SetCaption("Bin --> Xls");
  BtnBinToXls->SetTabOrder(1);
  BtnBinToXls->OnClick = [this](QObject* Sender) { BtnBinToXlsClick(Sender); };

  using vcl::TOpenOption;
  OpenDialog1->Options = {TOpenOption::ofHideReadOnly,
                          TOpenOption::ofPathMustExist,
                          TOpenOption::ofFileMustExist,
                          TOpenOption::ofEnableSizing};
  SaveDialog1->Options = {TOpenOption::ofOverwritePrompt,
                          TOpenOption::ofHideReadOnly,
                          TOpenOption::ofEnableSizing};
}

TForm1::~TForm1() = default;

void TForm1::BtnBinToXlsClick(QObject* /*Sender*/) {
  OpenDialog1->FileName = "";
  OpenDialog1->Filter = kDatabaseFilter;
  SaveDialog1->Filter = kSaveWorkbookFilter;
  SaveDialog1->DefaultExt = "";
  if (!OpenDialog1->Execute()) return;

  uint32_t version = 0;
  {
    // Starting the spreadsheet application may take a while; a failure to
    // start it leaves this handler for the error display.
    vcl::TWaitCursor busy;
    version = convert::GetExcelVersion();
  }
  const std::string extension = version > 11 ? ".xlsx" : ".xls";
  SaveDialog1->FileName = vcl::ChangeFileExt(OpenDialog1->FileName, extension);
  if (!SaveDialog1->Execute()) return;

  vcl::TWaitCursor busy;
  convert::ConvertBinToXls(OpenDialog1->FileName, SaveDialog1->FileName);
}

void TForm1::BtnXlsToBinClick(QObject* /*Sender*/) {
  OpenDialog1->FileName = "";
  OpenDialog1->Filter = kOpenWorkbookFilter;
  SaveDialog1->Filter = kDatabaseFilter;
  SaveDialog1->DefaultExt = "bin";
  if (!OpenDialog1->Execute()) return;

  SaveDialog1->FileName = vcl::ChangeFileExt(OpenDialog1->FileName, ".bin");
  if (!SaveDialog1->Execute()) return;

  vcl::TWaitCursor busy;
  convert::ConvertXlsToBin(OpenDialog1->FileName, SaveDialog1->FileName);
}
