// Sanitizer options of the test programs that load the voice plug-in as a host does.
//
// The leak checker of this toolchain misreads the dynamic TLS entries of a plug-in loaded and
// unloaded again (its per-thread generator state) with this C library, and stops at exit with
// "Tracer caught signal 11" — whether it does depends on nothing but the heap's layout. Not
// following __tls_get_addr avoids that; leaks are still checked. ASAN_OPTIONS from the
// environment still apply on top.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif
