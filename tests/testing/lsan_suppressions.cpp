// Leaks that LeakSanitizer must not report, built into every test and fuzz
// program (an environment variable would not reach tests that ctest starts
// with a list of variables).
//
// libgsf gives up on a malformed OLE2 directory (its "ole_dirent_new:
// assertion 'entry < seen_before->len' failed" path) without freeing the
// entries it made. The memory is glib's, allocated inside libgsf; none of
// it is ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgsf-1.so\n";
}
