// Linked into every program of the sanitized build, so that programs the tests
// start (with an environment of their own) behave like the tests themselves.

extern "C" {

// libgit2 1.5 with its PCRE2 back end never frees the match data of the
// regular expressions it runs for remote lookups; the leak is in the library,
// not in calls of ours. The system libraries have no frame pointers, so the
// fast unwinder sees only PCRE2's frame: both are named. (Our own PCRE2 use is
// one wrapper that frees what it creates in the same function.)
const char* __lsan_default_suppressions() { return "leak:libgit2.so\nleak:libpcre2-8.so\n"; }

// The list of suppressions used would otherwise end standard error, which the
// end-to-end tests compare.
const char* __lsan_default_options() { return "print_suppressions=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

const char* __asan_default_options() { return "detect_stack_use_after_return=0"; }

}
