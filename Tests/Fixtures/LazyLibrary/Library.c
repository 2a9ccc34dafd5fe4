/* A small shared library that the tests bind on first call. */
#include <stdarg.h>
#include <stdio.h>

/* Formats into out: a variadic function, its doubles passed in vector registers and on the stack. */
int lazytest_format(char* out, size_t size, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(out, size, format, arguments);
    va_end(arguments);
    return length;
}

/* Eight integers (six in registers, two on the stack) and two doubles. */
long lazytest_mix(long a, long b, long c, long d, long e, long f, long g, long h, double x, double y)
{
    return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + (long)(x * 10) + (long)(y * 100);
}

long lazytest_twice(long value) { return 2 * value; }

/* Calls back: an exception thrown by the callback unwinds through here. */
int lazytest_call(int (*callback)(void*), void* data) { return callback(data) + 1; }

/* A variable: no trampoline can stand for it. */
const int lazytest_table[4] = {1, 2, 3, 4};
