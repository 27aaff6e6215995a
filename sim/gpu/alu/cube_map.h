#pragma once

#include <cmath>

namespace yub::sim {

// A direction as seen on the face it points at, before the division by the major axis.
struct CubePoint {
    int face;  // +x, -x, +y, -y, +z, -z.
    double s;
    double t;
    double major;
};

inline CubePoint ProjectOntoCube(double x, double y, double z) {
    if (std::abs(z) >= std::abs(x) && std::abs(z) >= std::abs(y)) {
        return z < 0 ? CubePoint{5, -x, -y, z} : CubePoint{4, x, -y, z};
    }
    if (std::abs(y) >= std::abs(x)) {
        return y < 0 ? CubePoint{3, x, -z, y} : CubePoint{2, x, z, y};
    }
    return x < 0 ? CubePoint{1, z, -y, x} : CubePoint{0, -z, -y, x};
}

}  // namespace yub::sim
