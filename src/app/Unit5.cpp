#include "Unit5.h"

TForm5* Form5 = nullptr;

TForm5::TForm5(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout) : TForm(window, layout)
{
    SetStoredPosition(332, 288);
}
