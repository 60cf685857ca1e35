/*
 * Declares the About dialog, whose control pointers the constructor fills by looking up each name
 * in the layout. Four of the labels act as links through their click handlers.
 */
#pragma once

#include "toolkit/Controls.h"
#include "toolkit/Form.h"

// About dialog.
class TForm2 : public toolkit::TForm {
public:
    TForm2();

    toolkit::TLabel* Label2;
    toolkit::TLabel* Label3;
    toolkit::TLabel* Label4;
    toolkit::TLabel* Label5;
    toolkit::TLabel* Label6;
    toolkit::TLabel* Label7;
    toolkit::TImage* Image1;
    toolkit::TLabel* Label1;
    toolkit::TLabel* Label8;
    toolkit::TLabel* Label9;

    void Label7Click(toolkit::TObject* Sender);
    void Label1Click(toolkit::TObject* Sender);
    void Label9Click(toolkit::TObject* Sender);
    void Label6Click(toolkit::TObject* Sender);

    void FormCreate(toolkit::TObject* Sender);
};

// Null until the dialog has been created; ApplyAboutLanguage reads it.
extern TForm2* Form2;

// The About dialog's caption in the stored language.
void ApplyAboutLanguage();
