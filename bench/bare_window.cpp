// The floor for start-up figures: an empty gtkmm window of the player's size.
#include <gtkmm/main.h>
#include <gtkmm/window.h>

int main(int argc, char** argv)
{
    Gtk::Main kit(argc, argv);
    Gtk::Window window;
    window.set_title("Bare Window");
    window.set_default_size(490, 252);
    window.set_resizable(false);
    kit.run(window);
    return 0;
}
