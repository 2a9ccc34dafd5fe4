/* The calls that the tests make into the libraries, bound on first call. */
#include <stddef.h>

int lazytest_format(char* out, size_t size, const char* format, ...);
long lazytest_mix(long a, long b, long c, long d, long e, long f, long g, long h, double x, double y);
long lazytest_twice(long value);
int lazytest_call(int (*callback)(void*), void* data);
int lazygone_value(void);

int LazyFormat(char* out, size_t size)
{
    return lazytest_format(out, size, "%d %ld %s %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f %c", 1, 2L, "three",
                           4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.5, 'z');
}

long LazyMix(void) { return lazytest_mix(1, 2, 3, 4, 5, 6, 7, 8, 0.5, 0.25); }

long LazyTwice(long value) { return lazytest_twice(value); }

int LazyCall(int (*callback)(void*), void* data) { return lazytest_call(callback, data); }

/* The trampoline's own address, as the program sees it. */
void* LazyTwiceAddress(void) { return (void*)&lazytest_twice; }

int LazyGone(void) { return lazygone_value(); }
