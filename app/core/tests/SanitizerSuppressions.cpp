// Findings in system libraries the test programs load, not in our code. The runtimes find these
// hooks in the program's dynamic symbols (see qt_test_main.cmake).
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_suppressions()
{
    // xkbcommon's X11 keymap reader calls strndup with a length past short strings' ends, which
    // strict_string_checks reports while QApplication connects to the X server.
    return "interceptor_via_lib:libxkbcommon-x11.so.0\n";
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    // A queued signal posted by another thread while its receiver is being destroyed keeps the
    // connection's slot object alive inside Qt (one per race, tested on purpose at the list's
    // tear-down).
    // SDL's X11 video start (the engine's mirror-back player), done once per process, keeps a
    // few allocations of its own and of the D-Bus library it loads.
    return "leak:devicelistPresenter::devicelistPresenter\n"
           "leak:libSDL2-2.0.so\n"
           "leak:libdbus-1.so\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options()
{
    // Qt is not built for the thread sanitizer: its locks and event queues hand data between
    // threads unseen (every queued signal's arguments). Its own accesses are left out.
    return "ignore_noninstrumented_modules=1";
}
#endif
