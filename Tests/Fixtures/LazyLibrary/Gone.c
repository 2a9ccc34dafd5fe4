/* Linked under a soname that names no file: binding to it fails at the first call. */
int lazygone_value(void) { return 7; }
