// Angle units and the default view, each written once.
#pragma once

constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = 0.017453292519943295;  // pi / 180
constexpr double kDegreesPerRadian = 57.29577951308232;     // 180 / pi
// The vertical field of view a camera starts with: 50 degrees, with pi
// taken as 3.14159265358.
constexpr double kDefaultFieldOfView = 0.8726646259944445;
