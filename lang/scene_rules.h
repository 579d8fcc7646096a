// Rules shared by several scene statements: the colour argument (lights, the
// ambient light, the background and materials) and the material list that
// may follow a "build" statement.
#pragma once

#include "engine/colour.h"
#include "engine/material.h"
#include "lang/fractal_parser.h"

// colour: '(' a [ ',' b ',' c [ ',' d ] ] ')'
// One value is a grey (a, a, a), three are (a, b, c), four scale the first
// three by d; two fail at the '('. Counts are checked while skipping too.
Colour colourArgument(FractalParser& parser);

// Whether a material list starts with this token.
bool isMaterialKeyword(int type);

// materialList: materialItem { materialItem }
// Applies the items in order to material; with a null material they are
// parsed and their expressions evaluated, and nothing changes.
void materialList(FractalParser& parser, Material* material);
