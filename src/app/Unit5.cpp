/*
 * Shows the stored theme and language as two groups of three radio buttons and stores a new choice
 * as soon as it is clicked. The numbers 0 to 2 link a button's place in its group with the stored
 * setting. A theme click also updates CurrentTheme, while a language click relabels all five
 * windows. Showing the form reads the settings back, and selecting a button there can run the same
 * click handlers.
 */
#include "Unit5.h"

#include "Language.h"
#include "SettingsStore.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"

TForm5* Form5 = nullptr;

TForm5::TForm5()
    : TForm("Unit5.ui", "Form5", toolkit::TLayoutBuild::OnFirstUse),
      GroupBox1(Control<toolkit::TGroupBox>("GroupBox1")),
      lang_031(Control<toolkit::TLabel>("lang_031")),
      Image1(Control<toolkit::TImage>("Image1")),
      ttt(Control<toolkit::TLabel>("ttt")),
      tecka_1(Control<toolkit::TRadioButton>("tecka_1")),
      tecka_2(Control<toolkit::TRadioButton>("tecka_2")),
      tecka_3(Control<toolkit::TRadioButton>("tecka_3")),
      GroupBox2(Control<toolkit::TGroupBox>("GroupBox2")),
      Image3(Control<toolkit::TImage>("Image3")),
      Image4(Control<toolkit::TImage>("Image4")),
      Image2(Control<toolkit::TImage>("Image2")),
      LangB1(Control<toolkit::TRadioButton>("LangB1")),
      LangB2(Control<toolkit::TRadioButton>("LangB2")),
      LangB3(Control<toolkit::TRadioButton>("LangB3"))
{
    SetStoredPosition(332, 288);
    Image3->LoadJpegPicture("flag-cz.jpg");
    Image4->LoadJpegPicture("flag-uk.jpg");
    Image2->LoadJpegPicture("flag-sk.jpg");
    for (toolkit::TRadioButton* button : {tecka_1, tecka_2, tecka_3, LangB1, LangB2, LangB3})
        button->SetCursor(toolkit::TCursor::crHandPoint);

    OnShow = Handler(&TForm5::FormShow);
    tecka_1->OnClick = Handler(&TForm5::tecka_1Click);
    tecka_2->OnClick = Handler(&TForm5::tecka_2Click);
    tecka_3->OnClick = Handler(&TForm5::tecka_3Click);
    LangB1->OnClick = Handler(&TForm5::LangB1Click);
    LangB2->OnClick = Handler(&TForm5::LangB2Click);
    LangB2->OnDblClick = Handler(&TForm5::tecka_2Click);
    LangB3->OnClick = Handler(&TForm5::LangB3Click);
}

void TForm5::FormShow(toolkit::TObject*)
{
    ApplySettingsLanguage();
    EnsureSettings();
    // An unavailable key counts as theme 0 and language 0.
    const std::int32_t theme = ReadSetting("theme").value_or(0);
    const std::int32_t language = ReadSetting("lang").value_or(0);
    // Selecting a button that was not selected runs its click handler, which
    // stores the same number again: on the first show, and whenever the
    // stored number has changed since the button was picked.
    SelectButtonOf({tecka_1, tecka_2, tecka_3}, theme);
    // When this selects a new button, its click handler relabels all the windows, so showing this
    // form can touch the other four as well.
    SelectButtonOf({LangB1, LangB2, LangB3}, language);
}

void TForm5::SelectButtonOf(const std::array<toolkit::TRadioButton*, 3>& buttons, std::int32_t number)
{
    // A stored 3 or -1 has no button and is passed over. The size is cast so that the comparison
    // stays signed.
    if (number < 0 || number >= static_cast<std::int32_t>(buttons.size()))
        return;
    // For number 2 the first two buttons are cleared before the third is set; for 0 the first is
    // set before the others are cleared.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->SetChecked(static_cast<std::int32_t>(i) == number);
}

void TForm5::tecka_1Click(toolkit::TObject*)
{
    WriteSetting("theme", 0);
    // Station addresses built with CurrentTheme from now on carry this number; a string already
    // built keeps its old one.
    CurrentTheme = 0;
}

void TForm5::tecka_2Click(toolkit::TObject*)
{
    WriteSetting("theme", 1);
    CurrentTheme = 1;
}

void TForm5::tecka_3Click(toolkit::TObject*)
{
    WriteSetting("theme", 2);
    CurrentTheme = 2;
}

void TForm5::LangB1Click(toolkit::TObject*)
{
    // Stored first because ApplyLanguageToAllForms takes the language from the settings; the other
    // order would show the previous one.
    WriteSetting("lang", 0);
    ApplyLanguageToAllForms();
}

void TForm5::LangB2Click(toolkit::TObject*)
{
    WriteSetting("lang", 1);
    ApplyLanguageToAllForms();
}

void TForm5::LangB3Click(toolkit::TObject*)
{
    WriteSetting("lang", 2);
    ApplyLanguageToAllForms();
}

void ApplySettingsLanguage()
{
    ApplyLanguage({Form5}, LanguageRead::EnsuredWithCzechFallback);
}

void ApplyLanguageToAllForms()
{
    ApplyLanguage({Form1, Form2, Form3, Form4, Form5}, LanguageRead::StoredOnly);
}
