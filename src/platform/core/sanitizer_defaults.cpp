// Defaults for sanitizer builds, so that a plain run of a test or of the game behaves as
// under ./test; the environment's ASAN_OPTIONS still wins.

#if defined(__SANITIZE_ADDRESS__)
// Mesa and SDL keep a few allocations for the life of the process, so leaks are not checked.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif
