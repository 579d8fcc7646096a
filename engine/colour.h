// Colours of lights, materials, the ambient light and the background.
// Components are nominally 0..1 but may exceed 1 (a brighter light) or be 0.
#pragma once

struct Colour {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};
