// A model of what a triangle of the 3-D lists covers once it is cut at the depth planes, worked
// out in double precision from its screen-space corners, for the tests of the renderer and of
// the 3-D calls on every screen.
#pragma once
#include <math.h>
#include <algorithm>
#include <vector>

#include "memimg/tri3d.h"

// What a triangle cut at the depth planes covers, worked out from the screen-space corners alone.
// Over a triangle the screen depth z is an affine function of the screen position whatever the
// corners' w (a point of the triangle is the same weighted mean of the corners' x, y and z), so
// the part between z = 0 and z = 1 is the screen triangle cut where that plane reaches 0 and 1.
// The part is filled by the pixel-centre rule of the scan conversion: a row whose centre lies
// strictly between the part's top and bottom, and on it a pixel whose centre lies right of the
// left boundary and at or left of the right one. A triangle with every corner outside one plane
// or the other draws nothing in the renderer's own clipping (threeOutsideDrawNothing); the 3-D
// calls drop only a triangle wholly beyond one and the same plane.
struct DepthCutModel {
    std::vector<double> X, Y, Z;  // the part's corners
    double A, B, C;               // z = A x + B y + C over the triangle
    int Undecided = 0;            // centres within 0.001 of the part's boundary
    bool Empty = false;

    explicit DepthCutModel(const TexturedVertex *v, bool threeOutsideDrawNothing = true)
    {
        double dx1 = v[1].X - v[0].X, dy1 = v[1].Y - v[0].Y, dz1 = v[1].Z - v[0].Z;
        double dx2 = v[2].X - v[0].X, dy2 = v[2].Y - v[0].Y, dz2 = v[2].Z - v[0].Z;
        double det = dx1 * dy2 - dx2 * dy1;
        A = (dz1 * dy2 - dz2 * dy1) / det, B = (dx1 * dz2 - dx2 * dz1) / det;
        C = v[0].Z - A * v[0].X - B * v[0].Y;
        int outside = 0;
        for (int i = 0; i < 3; i++) {
            outside += v[i].Z < 0.0f || v[i].Z > 1.0f;
            X.push_back(v[i].X), Y.push_back(v[i].Y), Z.push_back(v[i].Z);
        }
        Empty = threeOutsideDrawNothing && outside >= 3;
        if (outside > 0 && !Empty) Cut(0.0, 1.0), Cut(1.0, -1.0);
        Empty = Empty || X.size() < 3;
    }
    // Keeps the part where sign x (z - level) >= 0.
    void Cut(double level, double sign)
    {
        std::vector<double> x, y, z;
        size_t n = X.size();
        for (size_t i = 0; i < n; i++) {
            size_t j = (i + 1) % n;
            double di = sign * (Z[i] - level), dj = sign * (Z[j] - level);
            if (di >= 0) x.push_back(X[i]), y.push_back(Y[i]), z.push_back(Z[i]);
            if ((di < 0) != (dj < 0)) {
                double t = di / (di - dj);
                x.push_back(X[i] + (X[j] - X[i]) * t), y.push_back(Y[i] + (Y[j] - Y[i]) * t), z.push_back(level);
            }
        }
        X = x, Y = y, Z = z;
    }
    bool Covers(int px, int py)
    {
        if (Empty) return false;
        double xc = px + 0.5, yc = py + 0.5;
        double top = *std::min_element(Y.begin(), Y.end()), bottom = *std::max_element(Y.begin(), Y.end());
        if (fabs(yc - top) < 0.001 || fabs(yc - bottom) < 0.001) Undecided++;
        if (yc <= top || yc >= bottom) return false;
        double left = 1e30, right = -1e30;
        for (size_t i = 0, n = X.size(); i < n; i++) {
            size_t j = (i + 1) % n;
            if ((Y[i] <= yc) == (Y[j] <= yc)) continue;
            double x = X[i] + (X[j] - X[i]) * (yc - Y[i]) / (Y[j] - Y[i]);
            left = std::min(left, x), right = std::max(right, x);
        }
        if (fabs(xc - left) < 0.001 || fabs(xc - right) < 0.001) Undecided++;
        return xc > left && xc <= right;
    }
    double DepthAt(int px, int py) const { return A * (px + 0.5) + B * (py + 0.5) + C; }
};
