#pragma once

#include "toolkit/Controls.h"
#include "toolkit/Form.h"
#include "toolkit/RadioButton.h"

#include <array>
#include <cstdint>

// Settings dialog: the theme and the language, each stored the moment it is
// picked. Created once at start-up; closing only hides it, so the buttons'
// selection lasts from one show to the next.
class TForm5 : public toolkit::TForm {
public:
    TForm5();

    toolkit::TGroupBox* GroupBox1;
    toolkit::TLabel* lang_031;
    toolkit::TImage* Image1;
    toolkit::TLabel* ttt;
    toolkit::TRadioButton* tecka_1;
    toolkit::TRadioButton* tecka_2;
    toolkit::TRadioButton* tecka_3;
    toolkit::TGroupBox* GroupBox2;
    toolkit::TImage* Image3;
    toolkit::TImage* Image4;
    toolkit::TImage* Image2;
    toolkit::TRadioButton* LangB1;
    toolkit::TRadioButton* LangB2;
    toolkit::TRadioButton* LangB3;

    void FormShow(toolkit::TObject* Sender);
    void tecka_1Click(toolkit::TObject* Sender);
    void tecka_2Click(toolkit::TObject* Sender);
    void tecka_3Click(toolkit::TObject* Sender);
    void LangB1Click(toolkit::TObject* Sender);
    void LangB2Click(toolkit::TObject* Sender);
    void LangB3Click(toolkit::TObject* Sender);

private:
    // Selects the button of `number` and clears the others, in order; a
    // number without a button leaves them all as they are.
    static void SelectButtonOf(const std::array<toolkit::TRadioButton*, 3>& buttons, std::int32_t number);
};

extern TForm5* Form5;

// The settings dialog's own texts in the stored language.
void ApplySettingsLanguage();

// All five windows in the stored language, right after it has been stored.
void ApplyLanguageToAllForms();
