/* Preloaded into the GUI tests of the sanitizer build: OpenGL drivers stay loaded until the process
   ends, so the leak report can name the driver's own allocations and the suppressions match them. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
