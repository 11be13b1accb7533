// The program's one window: the drive report on top of the output pane, and the dummy-file fill controls.
#pragma once

#include "ui/widgets/widgets.h"

class TMainForm : public widgets::TForm {
public:
    TMainForm();

    // The designer's names; each control as the user meets it:
    widgets::TPanel* Panel2;                  // the top bar, which holds every control but the pane
    widgets::TPanel* Panel1;                  // the frame around the output pane, below the top bar
    widgets::TMemo* Memo1;                    // the output pane: the help text, then reports and fill lines
    widgets::TButton* Button2;                // the test button, "Test Free Space on Drive:"
    widgets::TDriveComboBox* DriveComboBox1;  // the drive selector beside it
    widgets::TButton* B_Fill;                 // the fill button, "Fill Dummy-File with:"
    widgets::TLabel* Label1;                  // "Filename", the label of the dummy file's name
    widgets::TEdit* Edit2;                    // the dummy file's name, set from the drive (disabled)
    widgets::TLabel* Label2;                  // "MByte:", the label of the number of MB
    widgets::TSpinEdit* SpinEdit1;            // the number of MB, that is of 1 MB chunks, to fill
    widgets::TButton* B_STOP;                 // the STOP button, enabled while a fill runs

    // The handlers that the layout names, control plus event:
    void FormCreate();            // allocates the fill chunk
    void Button2Click();          // the report on the selected drive
    void DriveComboBox1Change();  // the dummy file's name follows the drive
    void B_FillClick();           // a fill of SpinEdit1 chunks into Edit2's file
    void B_STOPClick();           // the fill ends after the chunk it is writing
};

extern TMainForm* MainForm;
