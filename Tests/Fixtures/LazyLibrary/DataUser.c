/* Reads a variable of a library: binding that library on first call must refuse. */
extern const int lazytest_table[4];

int LazyTableFirst(void) { return lazytest_table[0]; }
