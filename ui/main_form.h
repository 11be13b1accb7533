// The program's one window: the drive report on top of the output pane, and the dummy-file fill controls.
#pragma once

#include "ui/widgets/widgets.h"

class TMainForm : public widgets::TForm {
public:
    TMainForm();

    widgets::TPanel* Panel2;
    widgets::TPanel* Panel1;
    widgets::TMemo* Memo1;
    widgets::TButton* Button2;
    widgets::TDriveComboBox* DriveComboBox1;
    widgets::TButton* B_Fill;
    widgets::TLabel* Label1;
    widgets::TEdit* Edit2;
    widgets::TLabel* Label2;
    widgets::TSpinEdit* SpinEdit1;
    widgets::TButton* B_STOP;

    void FormCreate();
    void Button2Click();
    void DriveComboBox1Change();
    void B_FillClick();
    void B_STOPClick();
};

extern TMainForm* MainForm;
