// Image resolution in the units users know.

#ifndef QX_DESKTOP_CORE_UTIL_IMAGEUTIL_H
#define QX_DESKTOP_CORE_UTIL_IMAGEUTIL_H

class CoreImageUtil {
 public:
  // Dots per metre as dots per inch, truncated.
  static int ToDPI(int dotsPerMetre) { return static_cast<int>(dotsPerMetre / 39.3700787); }
};

#endif
