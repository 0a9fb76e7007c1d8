// SDL's X11 video start, done once per process, keeps a few allocations of its own and of the
// D-Bus library it loads without a pointer LeakSanitizer can see. Read only by LeakSanitizer.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libSDL2-2.0.so\nleak:libdbus-1.so\n";
}
