#include "Unit2.h"

TForm2* Form2 = nullptr;

TForm2::TForm2(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout) : TForm(window, layout)
{
    SetStoredPosition(530, 360);
}
