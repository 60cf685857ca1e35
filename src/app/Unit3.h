/*
 * Declares the broadcasting-help dialog, whose control pointers the constructor fills by name from
 * the layout. One label, Label11, opens a mail address when clicked.
 */
#pragma once

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

// Broadcasting-help dialog.
class TForm3 : public toolkit::TForm {
public:
    TForm3();

    toolkit::TLabel* lang_017;
    toolkit::TLabel* lang_018;
    toolkit::TLabel* lang_019;
    toolkit::TLabel* lang_020;
    toolkit::TLabel* lang_021;
    toolkit::TLabel* lang_022;
    toolkit::TLabel* lang_023;
    toolkit::TLabel* lang_024;
    toolkit::TLabel* lang_025;
    toolkit::TLabel* Label11;
    toolkit::TImage* Image1;

    void Label11Click(toolkit::TObject* Sender);

    void FormCreate(toolkit::TObject* Sender);
};

// Null until the dialog has been created; ApplyBroadcastHelpLanguage reads it.
extern TForm3* Form3;

// The broadcasting-help dialog's caption and texts in the stored language.
void ApplyBroadcastHelpLanguage();
