/* The one error helper glibc's sinf and cosf call: an infinite argument gives NaN (errno EDOM). */
#include <errno.h>
#include <math.h>

float __math_invalidf(float x) {
  float y = (x - x) / (x - x);
  if (!isnan(x)) errno = EDOM;
  return y;
}
