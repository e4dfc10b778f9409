// Leaks of system libraries that the leak checker of the sanitizer build must not count. It asks
// the program for this list by this name when it starts; other builds never call it.
//
// libp11-kit (pulled in by libcurl) builds a locale in its load-time constructor and never frees
// it; glibc then leaks the locale path list (built by __argz_add_sep) whenever LOCPATH is set, as
// the tests set it. The fast unwinder often stops inside glibc, so both frames are named.
extern "C" const char* __lsan_default_suppressions();  // NOLINT: the sanitizer's own name

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libp11-kit\n"
           "leak:__argz_add_sep\n";
}
