#pragma once
// Angles are given in degrees everywhere; one conversion for every part, so that all round alike.

#include <cmath>
#include <numbers>

inline constexpr double RADIANS_PER_DEGREE = std::numbers::pi / 180.0;

inline double SinDegrees(double degrees)
{
    return std::sin(degrees * RADIANS_PER_DEGREE);
}

inline double CosDegrees(double degrees)
{
    return std::cos(degrees * RADIANS_PER_DEGREE);
}
