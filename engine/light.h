// A light source as the light statement leaves it. The view setup gives
// shading its own copy in world coordinates, with camera-attached lights
// moved with the camera and directional lights as far point lights.
#pragma once

#include <cstdint>

#include "engine/colour.h"
#include "engine/geometry.h"

enum LightKind : int32_t {
    kPointLight = 0,        // position only
    kSpotLight = 1,         // position and direction
    kDirectionalLight = 2,  // direction only
};

struct Light {
    Colour diffuse;
    Colour specular;
    Point3 position;   // meaningful for point and spot lights
    Point3 direction;  // meaningful for spot and directional lights
    // Strength falls with a0*d^2 + a1*d + a2 over the distance d.
    double attenuation[3] = {1.0, 0.0, 0.0};
    // Cosines of the inner (full strength) and outer spot angles: 0.1 and 0.3
    // degree with pi taken as 3.14159265358.
    double spotCos1 = 0.9999984769132877;
    double spotCos2 = 0.9999862922474269;
    double beamDistribution = 10.0;
    double shadows = 1.0;      // casts shadows when greater than 0
    // A point or spot light of this radius casts soft shadows; 0 is a point.
    double radius = 0.0;
    // Shadow rays from each subpixel to points of that disc.
    int32_t shadowRays = 1;
    uint8_t attachment = 1;    // 0: position and direction are in camera coordinates
    int32_t kind = kPointLight;
    int32_t shadowSwitch = 1;  // shadows are traced only when this is non-zero too
};
