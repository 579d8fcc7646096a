// Surface parameters used by shading. Subsets of the build root point at the
// material their pieces are drawn with.
#pragma once

#include "engine/colour.h"

// A default-constructed Material is the scene's default material; a
// material list in a script starts from it with diffuse set to 1.0
// (Scene::addMaterial).
struct Material {
    Colour diffuse{1.7, 1.7, 1.7};
    Colour specular{0.4, 0.4, 0.4};
    Colour ambient{1.0, 1.0, 1.0};
    double reflection = 1.0;  // factor applied to a ray's weight at each bounce
    double shininess = 5.0;   // exponent of the specular highlight
    double power = 3.0;       // fall-off exponent of the measure field for normals
    double weight = 0.0;
    // How much of the colour a tinted Subset of the set expressions gives
    // each piece it leads to; the rest is inherited from the pieces below.
    double tintMix = 0.5;
};
