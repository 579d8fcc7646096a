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
// A pass may instead meet all the rays of a piece at once:
//   size_t meetAll(const State& piece, const uint32_t* rays, size_t n, RayFate* fates)
//                                       rays are record numbers in reverse
//                                       list order; fates[i] is what becomes
//                                       of rays[i]; returns how many rays are
//                                       not done with the piece
//
// Rays of a pass that meets them one at a time are linked through their
// records, and a piece's waiting rays hang from its State::pendingRays. For
// a pass that meets them all at once they are record numbers on one stack
// (TileContext::walkStack): on top the rays the walk works on (the current
// list), just below them the State::pendingCount rays that wait for the
// head piece to be finished, below those the rays waiting for the next
// pieces of the active list, in its order. Each stretch is kept in reverse
// list order, so that putting rays in front of a list is appending them.
// Both ways give the same lists, and every ray meets the pieces in the same
// order.
//
// Nothing here allocates in steady state: the stack and its scratch grow to
// the tile's record count once, pieces come from the worker's pool.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "engine/tile_context.h"

namespace walk_detail {

// Whether Pass meets a piece's rays all at once.
template <class Pass, class = void>
struct MeetsAll : std::false_type {};
template <class Pass>
struct MeetsAll<Pass, std::void_t<decltype(std::declval<Pass&>().meetAll(
                          std::declval<const StatePool::State&>(), std::declval<const uint32_t*>(), size_t{},
                          std::declval<RayFate*>()))>> : std::true_type {};

}  // namespace walk_detail

template <class Pass>
bool TileContext::walkPieces(RayRecord* rays, Pass& pass, RayRecord** left) {
    if constexpr (walk_detail::MeetsAll<Pass>::value)
        return walkRayArrays(rays, pass, left);
    else
        return walkRayLists(rays, pass, left);
}

template <class Pass>
bool TileContext::walkRayArrays(RayRecord* rays, Pass& pass, RayRecord** left) {
    if (!resetStates()) return !scene.stop;
    head()->pendingCount = 0;
    RayRecord* const records = rayRecords.data();
    const size_t capacity = rayRecords.size();
    if (walkStack.size() < capacity) {
        walkStack.resize(capacity);
        walkList.resize(capacity);
        walkCandidates.resize(capacity);
        walkFates.resize(capacity);
    }
    uint32_t* const stack = walkStack.data();
    uint32_t* const list = walkList.data();
    uint32_t* const candidateList = walkCandidates.data();
    RayFate* const fates = walkFates.data();

    // The current list: stack[begin, top), the head of the list at top - 1.
    size_t top = 0;
    for (RayRecord* ray = rays; ray; ray = ray->next) stack[top++] = static_cast<uint32_t>(ray - records);
    std::reverse(stack, stack + top);
    size_t begin = 0;

    while (!scene.stop && head()) {
        State* const piece = head();
        const double share = piece->share;
        // Rays that finished with this piece's ancestors wait just below the
        // current list until the piece is finished: then they go on with
        // the rest of the tree.
        const size_t waiting = piece->pendingCount;
        const size_t pendingBegin = begin - waiting;

        if (pass.skips(*piece)) {
            // The waiting rays go in front of the current ones: in reverse
            // list order, the current stretch first, then the waiting one
            // turned round.
            const size_t current = top - begin;
            std::copy(stack + pendingBegin, stack + begin, list);
            std::copy(stack + begin, stack + top, stack + pendingBegin);
            std::reverse_copy(list, list + waiting, stack + pendingBegin + current);
            begin = pendingBegin;
            addProgress(share * passIncrement);
            discard(nullptr);
            continue;
        }

        // Each ray's fate, in the order the rays are kept (reverse list order).
        const size_t n = top - begin;
        pass.begin(*piece);
        const size_t staying = pass.meetAll(*piece, stack + begin, n, fates);
        rayPieceTests += n;
        ++pieceVisits;

        // Every ray is done with this piece (the usual case): put in front
        // of the waiting ones in list order, they turn round in place.
        size_t done = top;
        size_t candidates = 0;
        if (staying == 0) {
            std::reverse(stack + begin, stack + top);
        } else {
            // Sort the rays in list order: done with this piece (appended to
            // the waiting ones), in need of its children, or out of the walk
            // altogether.
            size_t doneCount = 0;
            for (size_t j = n; j-- > 0;) {
                const uint32_t ray = stack[begin + j];
                if (fates[j] == RayFate::kDone)
                    list[doneCount++] = ray;
                else if (fates[j] == RayFate::kRefine)
                    candidateList[candidates++] = ray;
            }
            std::copy(list, list + doneCount, stack + begin);
            done = begin + doneCount;
        }

        // No ray needs the children: the piece is finished, and the rays
        // that were waiting for it, with those done with it, are current.
        if (candidates == 0) {
            addProgress(share * passIncrement);
            discard(nullptr);
            begin = pendingBegin;
            top = done;
            continue;
        }

        // Replace the piece by its children, which the candidates visit next.
        State* const after = piece->next;
        switch (pass.split(after)) {
        case Split::kEndWalk:
            return !scene.stop;
        case Split::kNoChildren:
            // Nothing replaced it (a random choice picked nothing): its
            // candidates go on with the other rays, in front of them. A
            // pool that runs out ends the walk instead.
            std::reverse_copy(candidateList, candidateList + candidates, stack + done);
            begin = pendingBegin;
            top = done + candidates;
            addProgress(share * passIncrement);
            continue;
        case Split::kChildren:
            break;
        }

        // The last child hands the waiting rays back when it is finished;
        // the candidates, linked in front of each other, are current.
        State* last = nullptr;
        for (State* s = head(); s != after; s = s->next) {
            s->pendingCount = 0;
            last = s;
        }
        last->pendingCount = static_cast<uint32_t>(done - pendingBegin);
        std::copy(candidateList, candidateList + candidates, stack + done);
        begin = done;
        top = done + candidates;
    }
    if (left) {
        // Back into a list, in list order.
        RayRecord* reached = nullptr;
        for (size_t j = begin; j < top; ++j) {
            RayRecord* const ray = records + stack[j];
            ray->next = reached;
            reached = ray;
        }
        *left = reached;
    }
    return !scene.stop;
}

template <class Pass>
bool TileContext::walkRayLists(RayRecord* rays, Pass& pass, RayRecord** left) {
    if (!resetStates()) return !scene.stop;
    RayRecord* current = rays;

    while (!scene.stop && head()) {
        State* const piece = head();
        const double share = piece->share;
        // Rays that finished with this piece's ancestors wait here until the
        // piece is finished: then they go on with the rest of the tree.
        RayRecord* pending = piece->pendingRays;

        if (pass.skips(*piece)) {
            current = prependEach(pending, current);
            addProgress(share * passIncrement);
            discard(nullptr);
            continue;
        }

        // Sort the rays: done with this piece, in need of its children, or
        // out of the walk altogether.
        pass.begin(*piece);
        RayRecord* candidates = nullptr;
        uint64_t tests = 0;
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
            ++tests;
            ray = next;
        }
        rayPieceTests += tests;
        ++pieceVisits;

        // No ray needs the children: the piece is finished.
        if (!candidates) {
            addProgress(share * passIncrement);
            discard(nullptr);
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
        for (State* s = head(); s != after; s = s->next) {
            s->pendingRays = nullptr;
            last = s;
        }
        last->pendingRays = pending;
        current = candidates;
    }
    if (left) *left = current;
    return !scene.stop;
}
