// On Windows the layouts are tables and the pictures are linked in by the
// resource compiler: there is no bundle to register.
extern "C" void kalmeo_register_resource(void) {}
