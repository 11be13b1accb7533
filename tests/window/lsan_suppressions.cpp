// What the leak checker of the sanitizer build is to ignore in the window tests.
// fontconfig, which Qt's font lookup uses, keeps its caches until the process ends; so do Qt's own desktop
// services (Qt 6.8) with what their constructor allocated.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:QGenericUnixServices\n"; }
