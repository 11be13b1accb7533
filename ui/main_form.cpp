// The main window's handlers: the report, the file name that follows the drive, and the fill with its STOP.
#include "ui/main_form.h"

#include "core/dummy_file_filler.h"
#include "core/free_space_probes.h"
#include "core/free_space_report.h"
#include "ui/main_form_layout.h"

// Ties the stored layout to the program's work: the constructor builds the controls, looks them up
// by name and binds the handlers, which hand the controls' values to the report and the fill. The
// fill and STOP handlers share FillRunning, since a STOP click is delivered while FillDummyFile
// lets events through.
TMainForm* MainForm = nullptr;

// The base class is built first, so every control exists when Find runs; a misspelt name or a
// wrong kind throws instead of leaving a null pointer.
TMainForm::TMainForm()
    : widgets::TForm(ui::MainFormLayout()),
      Panel2(Find<widgets::TPanel>("Panel2")),
      Panel1(Find<widgets::TPanel>("Panel1")),
      Memo1(Find<widgets::TMemo>("Memo1")),
      Button2(Find<widgets::TButton>("Button2")),
      DriveComboBox1(Find<widgets::TDriveComboBox>("DriveComboBox1")),
      B_Fill(Find<widgets::TButton>("B_Fill")),
      Label1(Find<widgets::TLabel>("Label1")),
      Edit2(Find<widgets::TEdit>("Edit2")),
      Label2(Find<widgets::TLabel>("Label2")),
      SpinEdit1(Find<widgets::TSpinEdit>("SpinEdit1")),
      B_STOP(Find<widgets::TButton>("B_STOP")) {
    BindHandler("FormCreate", [this] { FormCreate(); });
    BindHandler("Button2Click", [this] { Button2Click(); });
    BindHandler("DriveComboBox1Change", [this] { DriveComboBox1Change(); });
    BindHandler("B_FillClick", [this] { B_FillClick(); });
    BindHandler("B_STOPClick", [this] { B_STOPClick(); });
}

void TMainForm::FormCreate() { AllocFillBuffer(); }

void TMainForm::Button2Click() { ReportFreeSpace(DriveComboBox1->Drive(), Memo1->Lines()); }

void TMainForm::DriveComboBox1Change() { Edit2->SetText(RootPath(DriveComboBox1->Drive()) + "X.BIN"); }

void TMainForm::B_FillClick() {
    widgets::Screen.SetCursor(widgets::crHourGlass);
    FillRunning = true;
    B_STOP->SetEnabled(true);
    // Events are handled during the fill, so an enabled button could start a second fill inside
    // this one.
    B_Fill->SetEnabled(false);
    // Read once: a drive or count changed during the fill applies to the next one.
    const std::string fileName = Edit2->Text();
    const int32_t count = SpinEdit1->Value();
    FillDummyFile(fileName, count, Memo1->Lines());
    FillRunning = false;
    B_STOP->SetEnabled(false);
    B_Fill->SetEnabled(true);
    widgets::Screen.SetCursor(widgets::crDefault);
}

// Only clears the flag; B_FillClick resets the buttons and the cursor once FillDummyFile returns.
void TMainForm::B_STOPClick() { FillRunning = false; }
