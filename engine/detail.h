// The fixed detail factors of the renderer: how fine the walks refine the
// attractor's pieces for each kind of ray. Each is named once, here.
#pragma once

namespace engine_detail {

// A piece becomes a hit when its radius times kPieceDetail is below the
// cone of the ray at its distance.
constexpr double kPieceDetail = 2.0;
// A piece blocks a shadow ray when its radius times kShadowDetail is below
// the shadow ray's cone, whose width is kShadowCone times the footprint.
constexpr double kShadowDetail = 2.0;
constexpr double kShadowCone = 1.0;
// An occlusion cone counts a piece as small once the cone is wider than its
// radius times kOcclusionDetail; one walk traces up to kOcclusionBatch
// occlusion rays of every hit.
constexpr double kOcclusionDetail = 0.5;
constexpr int kOcclusionBatch = 8;
// One walk traces up to kShadowBatch shadow rays of every hit towards a
// light with a size.
constexpr int kShadowBatch = 8;
// An occlusion cone starts this many ray-cone radii wide at the hit, so
// that the surface around the hit is met coarse.
constexpr double kOcclusionStart = 3.0;
// The cone of a ray from the eye: this factor times its footprint times
// its length; narrower with a section plane, so that the cut is sharp.
constexpr double kConeFactor = 0.8;
constexpr double kSectionConeFactor = 0.5;
// Pieces nearer than this many of their radii are split for the normals,
// farther ones pull as point masses; frames that trace reflections sum
// from pieces farther away.
constexpr double kNormalReach = 2.5;
constexpr double kReflectedNormalReach = 4.0;
// Draft normals ("--normals=fast") split pieces only out to these reaches:
// a fifth to a third faster, and a shiny flat surface shows the pieces'
// grid in its highlight.
constexpr double kDraftNormalReach = 1.6;
constexpr double kDraftReflectedNormalReach = 2.5;

}  // namespace engine_detail
