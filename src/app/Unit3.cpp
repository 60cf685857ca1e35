#include "Unit3.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(BaseObjectType* window, const Glib::RefPtr<Gtk::Builder>& layout) : TForm(window, layout)
{
    SetStoredPosition(200, 261);
}
