// Where the walk of an ellipse's quadrant (shape_circles.cpp) first reaches a given row, worked out
// by arithmetic instead of walking the rows before it.
#pragma once

// The walk's state between steps: the point (X, Y), the decision variables A and B and the
// accumulator that holds back a tall ellipse's inward moves or a wide one's upward moves.
struct EllipseWalkState {
    long long X, Y, A, B, Acc;
};

// From the walk's start state for radii rx, ry (positive), the state the step-by-step walk has at
// its first point with Y >= firstY (firstY > start.Y), B - A held at most maxGap as the walk holds
// it. Returns 0 with *at set (X is 0 when that point ends the walk), or -1 when the walk ends
// below firstY.
int EllipseWalkToRowMemImg(long long rx, long long ry, const EllipseWalkState &start, long long firstY,
                           long long maxGap, EllipseWalkState *at);
