// The walks a tile makes through the attractor's pieces, one for each pass;
// each is false when the stop flag ended it.
#pragma once

#include "engine/geometry.h"
#include "engine/tile_context.h"

// The nearest hit of every ray of tile.activeRays.
bool intersectPieces(TileContext& tile);
// The normals of the tile's active records from the pull of the pieces;
// pieces nearer than reach2 squared radii are refined rather than summed.
bool sumNormals(TileContext& tile, double reach2);
// The measure step of the normals pass: refines the head of the pool with
// factor 0.7 and gives its new pieces measures and dimension estimates;
// false when the state pool runs out.
bool refineWithMeasures(StatePool& pool);
// The share of the hemisphere over each active record's hit that pieces
// within the scene's occlusion distance block, into tile.hitShares.
bool estimateOcclusion(TileContext& tile);
// Removes from tile.litRays the rays whose way to the light is blocked.
bool blockShadows(TileContext& tile, const Point3& light);
// The same for a light with a size: each record's shadow rays aim at their
// own points of the light's disc, spread by salt. With more than one ray
// a record stays lit while one of them reaches the light, and
// tile.litShares holds the share that did.
bool blockSoftShadows(TileContext& tile, const Light& light, uint32_t salt);
