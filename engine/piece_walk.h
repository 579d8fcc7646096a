// The walk that every pass of a tile makes through the tree of attractor
// pieces, with all the tile's rays of that pass at once.
//
// A pass supplies what happens where a ray meets a piece:
//   bool skips(const State& piece)      the piece can matter to no ray: it is
//                                       finished at once and the rays it held
//                                       go on with the others
//   void begin(const State& piece)      what the pass works out once per piece
//   RayFate meet(const State& piece, RayRecord& ray)
//   Split split(State* after)           replaces the head (already finished
//                                       with its rays) by its children, in the
//                                       order they are to be visited, at the
//                                       head of the active list up to after
//   static constexpr bool kShadesHits   the pass takes the colour of the
//                                       pieces its rays hit: only then do the
//                                       pieces of a tinted scene work out
//                                       their tints
// Nothing here allocates: rays are linked through their records, pieces come
// from the worker's pool.
#pragma once

#include "engine/tile_context.h"

template <class Pass>
bool TileContext::walkPieces(RayRecord* rays, Pass& pass, RayRecord** left) {
    pool.carriesTints = Pass::kShadesHits && scene.tinted;
    if (!pool.resetStates()) return !scene.stop;
    RayRecord* current = rays;

    while (!scene.stop && pool.head()) {
        State* const piece = pool.head();
        const double share = piece->share;
        // Rays that finished with this piece's ancestors wait here until the
        // piece is finished: then they go on with the rest of the tree.
        RayRecord* pending = piece->pendingRays;

        if (pass.skips(*piece)) {
            current = prependEach(pending, current);
            addProgress(share * passIncrement);
            pool.discard(nullptr);
            continue;
        }

        // Sort the rays: done with this piece, in need of its children, or
        // out of the walk altogether.
        pass.begin(*piece);
        RayRecord* candidates = nullptr;
        for (RayRecord* ray = current; ray;) {
            RayRecord* const next = ray->next;
            switch (pass.meet(*piece, *ray)) {
            case RayFate::kDone:
                ray->next = pending;
                pending = ray;
                break;
            case RayFate::kRefine:
                ray->next = candidates;
                candidates = ray;
                break;
            case RayFate::kLeaves:
                break;
            }
            ray = next;
        }
        ++pieceVisits;

        // No ray needs the children: the piece is finished.
        if (!candidates) {
            addProgress(share * passIncrement);
            pool.discard(nullptr);
            current = pending;
            continue;
        }

        // Replace the piece by its children, which the candidates visit next.
        State* const after = piece->next;
        switch (pass.split(after)) {
        case Split::kEndWalk:
            return !scene.stop;
        case Split::kNoChildren:
            // Nothing replaced it (a random choice picked nothing): its
            // candidates go on with the other rays. A pool that runs out
            // ends the walk instead.
            current = prependEach(candidates, pending);
            addProgress(share * passIncrement);
            continue;
        case Split::kChildren:
            break;
        }

        // The last child hands the waiting rays back when it is finished.
        State* last = nullptr;
        for (State* s = pool.head(); s != after; s = s->next) {
            s->pendingRays = nullptr;
            last = s;
        }
        last->pendingRays = pending;
        current = candidates;
    }
    if (left) *left = current;
    return !scene.stop;
}
