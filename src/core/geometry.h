// Geometry helpers shared by the level operations, the node builder and the editor.
#pragma once

#include <cstdint>

// The binary angle (65536 to the turn, anticlockwise from east) of the vector, rounded.
uint16_t ComputeAngle(int dx, int dy);
// The rounded length of the vector, as an unsigned 16-bit number.
uint16_t ComputeDist(int dx, int dy);
// Appends sides new Vertices on a circle of the radius, anticlockwise from east of the centre.
void InsertPolygonVertices(int centerx, int centery, int sides, int radius);
// The position that InsertPolygonVertices asks for its Vertex n (before the insertion snaps it).
void PolygonVertexPosition(int centerx, int centery, int sides, int radius, int n, int *x, int *y);
// Rotates (radians, anticlockwise) and scales the point about (0, 0) in place, rounding each coordinate.
void RotateAndScaleCoords(int *x, int *y, double angle, double scale);
