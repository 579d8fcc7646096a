// The walk that every pass of a tile makes through the tree of attractor
// pieces, with all the tile's rays of that pass at once.
//
// A pass supplies what happens where a ray meets a piece (a Piece is a
// state, or a child sphere that has no state yet):
//   bool skips(const Piece& piece)      the piece can matter to no ray: it is
//                                       finished at once and the rays it held
//                                       go on with the others
//   void begin(const Piece& piece)      what the pass works out once per piece
//   RayFate meet(RayRecord& ray)
//   Split split(State* after)           replaces the head (already finished
//                                       with its rays) by its children, in the
//                                       order they are to be visited, at the
//                                       head of the active list up to after
//   bool splitFew(const State& parent)  the same for a piece that few rays
//                                       need, as child spheres that the walk
//                                       makes states of only where rays need
//                                       their children; false when only
//                                       states will do (nothing changed)
// Nothing here allocates in steady state: rays are linked through their
// records, pieces come from the worker's pool, spheres from its block stack.
#pragma once

#include "engine/messages.h"
#include "engine/tile_context.h"

template <class Pass, class Piece>
bool TileContext::meetRays(Pass& pass, const Piece& piece, RayRecord*& current, RayRecord*& pending,
                           RayRecord*& candidates, int& count) {
    if (pass.skips(piece)) {
        current = prependEach(pending, current);
        return false;
    }
    // Sort the rays: done with this piece, in need of its children, or out
    // of the walk altogether. The lists are built in locals, which the
    // compiler keeps in registers while the rays' records are written.
    pass.begin(piece);
    RayRecord* done = pending;
    RayRecord* refine = nullptr;
    int refineCount = 0;
    for (RayRecord* ray = current; ray;) {
        RayRecord* const next = ray->next;
        switch (pass.meet(*ray)) {
        case RayFate::kDone:
            ray->next = done;
            done = ray;
            break;
        case RayFate::kRefine:
            ray->next = refine;
            refine = ray;
            ++refineCount;
            break;
        case RayFate::kLeaves:
            break;
        }
        ray = next;
    }
    ++pieceVisits;
    pending = done;
    candidates = refine;
    count = refineCount;
    if (refine) return true;
    // No ray needs the children: the piece is finished.
    current = done;
    return false;
}

template <class Pass>
bool TileContext::walkPieces(RayRecord* rays, Pass& pass, RayRecord** left) {
    clearChildBlocks();
    if (!pool.resetStates()) return !scene.stop;
    RayRecord* current = rays;

    while (!scene.stop && pool.head()) {
        State* piece = pool.head();
        // Rays that finished with this piece's ancestors wait here until the
        // piece is finished: then they go on with the rest of the tree.
        RayRecord* pending = nullptr;
        RayRecord* candidates = nullptr;
        int count = 0;

        if (ChildBlock* block = blockOf(piece)) {
            // The next child of a split piece: a state is made for it only
            // when rays need its own children.
            // Its sphere stays where it is until a split adds spheres, after
            // the state is made.
            const StatePool::ChildSphere& child = nextSphere(*block);
            const bool last = block->next == block->end;
            if (last) {
                pending = block->pending;
                popChildBlock();
            }
            if (!meetRays(pass, child, current, pending, candidates, count)) {
                addProgress(child.share * passIncrement);
                if (last) pool.discard(nullptr);
                continue;
            }
            State* const made = scene.makeChild(*piece, child, pool);
            if (!made) {
                pool.failure = engine_messages::kOutOfStates;
                scene.stop = true;
                return false;
            }
            // The parent stands for no more children.
            if (last) pool.discard(made);
            piece = made;
        } else {
            pending = piece->pendingRays;
            if (!meetRays(pass, *piece, current, pending, candidates, count)) {
                addProgress(piece->share * passIncrement);
                pool.discard(nullptr);
                continue;
            }
        }

        // Replace the piece by its children, which the candidates visit next.
        const double share = piece->share;
        State* const after = piece->next;
        if (count <= fewRays && !scene.stop) {
            const size_t first = spheresUsed;
            if (pass.splitFew(*piece)) {
                if (spheresUsed == first) {
                    // No children (a random choice picked none).
                    pool.discard(nullptr);
                    current = prependEach(candidates, pending);
                    addProgress(share * passIncrement);
                    continue;
                }
                // The piece stays on the list for its children; the last
                // of them hands the waiting rays back.
                childBlocks.push_back(ChildBlock{piece, first, first, spheresUsed, pending});
                current = candidates;
                continue;
            }
        }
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
