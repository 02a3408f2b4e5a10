// Geometry helpers: angles, lengths, polygons and rotation.
#include "geometry.h"

#include <cmath>

#include "objects.h"
#include "vor.h"

namespace {

// Truncation towards zero into int, saturating instead of overflowing on absurd values.
int TruncToInt(long double v) {
    if (!(v < 2147483647.0L))
        return v != v ? 0 : 2147483647;
    if (!(v > -2147483648.0L))
        return -2147483647 - 1;
    return (int)v;
}

} // namespace

uint16_t ComputeAngle(int dx, int dy) {
    return (uint16_t)TruncToInt(atan2((double)dy, (double)dx) * 10430.37835 + 0.5);
}

uint16_t ComputeDist(int dx, int dy) { return (uint16_t)TruncToInt(sqrt((double)dx * dx + (double)dy * dy) + 0.5); }

void PolygonVertexPosition(int centerx, int centery, int sides, int radius, int n, int *x, int *y) {
    // The two coordinates use different approximations of a full turn; the editor's polygons have
    // always been placed this way.
    *x = centerx + TruncToInt(radius * cos(n * 6.28 / sides));
    *y = centery + TruncToInt(radius * sin(n * 6.2832 / sides));
}

void InsertPolygonVertices(int centerx, int centery, int sides, int radius) {
    for (int n = 0; n < sides; n++) {
        int x, y;
        PolygonVertexPosition(centerx, centery, sides, radius, n, &x, &y);
        InsertObject(ObjVertex, -1, x, y);
    }
}

void RotateAndScaleCoords(int *x, int *y, double angle, double scale) {
    double r = hypot((double)*x, (double)*y);
    double theta = atan2((double)*y, (double)*x);
    *x = TruncToInt(cos(theta + angle) * r * scale + 0.5);
    *y = TruncToInt(sin(theta + angle) * r * scale + 0.5);
}
