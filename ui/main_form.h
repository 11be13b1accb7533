// The program's one window: the drive report on top of the output pane, and the dummy-file fill controls.
#pragma once

#include "ui/widgets.h"

class TMainForm : public vcl::TForm {
public:
    TMainForm();

    vcl::TPanel* Panel2;
    vcl::TPanel* Panel1;
    vcl::TMemo* Memo1;
    vcl::TButton* Button2;
    vcl::TDriveComboBox* DriveComboBox1;
    vcl::TButton* B_Fill;
    vcl::TLabel* Label1;
    vcl::TEdit* Edit2;
    vcl::TLabel* Label2;
    vcl::TSpinEdit* SpinEdit1;
    vcl::TButton* B_STOP;

    void FormCreate();
    void Button2Click();
    void DriveComboBox1Change();
    void B_FillClick();
    void B_STOPClick();
};

extern TMainForm* MainForm;
