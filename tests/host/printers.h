// Lets GoogleTest show the host's value types in failure messages instead of their bytes.
#pragma once

#include <ostream>

#include "sdk/interval.h"
#include "sdk/matrix3.h"
#include "sdk/quat.h"

inline void PrintTo(const Point3& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ", " << p.z << ")"; }

inline void PrintTo(const Matrix3& m, std::ostream* os) {
  *os << "[";
  for (int r = 0; r < 4; ++r) {
    if (r > 0) *os << " ";
    PrintTo(m[r], os);
  }
  *os << "]";
}

inline void PrintTo(const Quat& q, std::ostream* os) {
  *os << "(" << q.x << ", " << q.y << ", " << q.z << "; " << q.w << ")";
}

inline void PrintTo(const Interval& v, std::ostream* os) {
  if (v.Empty())
    *os << "NEVER";
  else
    *os << "[" << v.Start() << ", " << v.End() << "]";
}
