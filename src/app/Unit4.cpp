#include "Unit4.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout) : TForm(window, layout)
{
    SetStoredPosition(193, 369);
}
