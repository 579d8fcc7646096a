// A pool of traversal states: the active list whose head is the current
// piece, and the free list that recycles finished pieces. The scene has
// one for preparation and the view setup; every render worker has its own,
// so workers never share a state.
//
// States are recycled, never freed while the pool lives, so traversals
// allocate nothing in steady state; the state limit bounds memory.
#pragma once

#include <array>
#include <memory>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "engine/material.h"
#include "engine/ray_record.h"

// The scene whose pieces a pool holds (below).
class PieceSource;

class StatePool {
public:
    // One piece of the attractor during a traversal.
    struct State {
        virtual ~State() = default;
        // Makes this the root piece: measure 1, dimension 2, no rays, no material.
        virtual void reset();

        Point3 centre;               // bounding sphere, world coordinates
        double radius2 = 0.0;        // squared radius of that sphere
        double share = 1.0;          // measure of the piece, or its share of a pass
        double dimension = 2.0;      // running similarity-dimension estimate
        // The smallest squared radius of this piece and its ancestors, and
        // the generations since a piece of the line went below the one
        // before it.
        double smallest2 = 0.0;
        int stalls = 0;
        // The build statement the piece comes from, counted from 0 in script
        // order; -1 for the root piece, which holds them all.
        int32_t build = -1;
        RayRecord* pendingRays = nullptr;        // handed back when the piece is finished
        const Material* material = nullptr;      // inherited material; null = none
        // The piece's colour as far as the tints of its Subsets decide it:
        // tint + tintKeep x the material's colour. Kept only while the pool
        // carries tints (carriesTints).
        float tint[3] = {0.0f, 0.0f, 0.0f};
        float tintKeep = 1.0f;
        State* next = nullptr;                   // active list or free list
    };

    // Hard limit on traversal states: a push fails once more than this many
    // have been created, and the children of the widest piece
    // (PieceSource::widestExpansion), so at most kStateLimit + 1 + that many
    // ever exist.
    static constexpr int kStateLimit = 50000;
    // This pool's limit: kStateLimit, or less in tests of what happens when
    // the states run out.
    int stateLimit = kStateLimit;
    // Generations in a row that a refinement lets pass without a piece
    // smaller than all its ancestors. Pieces of a bounded attractor shrink within a few
    // generations; a longer run means pieces that never shrink (a bound that
    // the maps do not send into itself, an inversion turning a ball inside
    // out), which no refinement would ever finish.
    static constexpr int kStallLimit = 64;

    // The scene whose pieces the pool holds: it makes states, expands them
    // and sets up the root.
    explicit StatePool(const PieceSource& source) : source(source) {}
    StatePool(const StatePool&) = delete;
    StatePool& operator=(const StatePool&) = delete;
    ~StatePool();

    // Takes a recycled state (or a new one) and makes it the head of the
    // active list; nullptr when the pool is exhausted. Fields are stale.
    State* push() {
        State* state = freeStates;
        if (state) {
            freeStates = state->next;
        } else {
            state = makeState();
            if (!state) return nullptr;
        }
        state->next = activeStates;
        activeStates = state;
        return state;
    }
    // Moves the state after `after` (the head when null) to the free list;
    // false when there is none.
    bool discard(State* after) {
        State*& link = after ? after->next : activeStates;
        State* state = link;
        if (!state) return false;
        link = state->next;
        recycle(state);
        return true;
    }
    // Unlinks and returns the head of the active list (nullptr when empty).
    State* popHead() {
        State* head = activeStates;
        if (head) activeStates = head->next;
        return head;
    }
    // Puts an unlinked state on the free list.
    void recycle(State* state) {
        state->next = freeStates;
        freeStates = state;
    }
    // Returns every active state to the free list and pushes the scene's
    // root; false when there is no root or the pool is exhausted.
    bool resetStates();
    // Replaces the head by its first descendants whose squared radius is
    // below factor x the head's; false when the pool runs out or when the
    // pieces stop shrinking. Either raises the scene's stop flag and leaves
    // the reason in failure: a walk that went on without the children it
    // could not make would leave pieces out of the picture.
    bool refine(double factor);
    // Counts the stalls of the children that head the active list up to
    // rest; the first child past the limit, or nullptr.
    const State* countStalls(const State& parent, const State* rest);
    // Orders the states strictly between pre and stop by increasing squared
    // distance of their centres from reference.
    void sortByDistance(const Point3& reference, State* stop, State* pre);

    // The current piece: the head of the active list (nullptr when empty).
    State* head() const { return activeStates; }
    // Links an unlinked state in as the head of the active list.
    void pushFront(State* state) {
        state->next = activeStates;
        activeStates = state;
    }
    // Links the unlinked chain from first to last (whose link is
    // overwritten) in front of the active list, in its order.
    void pushFront(State* first, State* last) {
        last->next = activeStates;
        activeStates = first;
    }
    // Pieces a split takes off the head of the active list, one at a time,
    // while it refines the pieces after them; they go back in front of the
    // list when it is done (putBack), or to the free list when it fails.
    struct SetAside {
        State* newest = nullptr;  // linked through next down to oldest
        State* oldest = nullptr;
    };
    // Moves the head (there must be one) onto side.
    void setAside(SetAside& side) {
        State* const state = popHead();
        if (!side.oldest) side.oldest = state;
        state->next = side.newest;
        side.newest = state;
    }
    enum class Order { kNewestFirst, kAsTaken };
    // Links the pieces of side in front of the active list, in order, and
    // empties side.
    void putBack(SetAside& side, Order order) {
        if (order == Order::kNewestFirst) {
            if (side.newest) pushFront(side.newest, side.oldest);
        } else {
            while (State* state = side.newest) {
                side.newest = state->next;
                pushFront(state);
            }
        }
        side = SetAside();
    }
    // Recycles the pieces of side and empties it.
    void recycle(SetAside& side) {
        while (State* state = side.newest) {
            side.newest = state->next;
            recycle(state);
        }
        side = SetAside();
    }
    // The operations on the children of a refined piece: the states from
    // the head up to after (exclusive).
    // Puts them in visiting order: a refinement leaves them in reverse
    // Subset order.
    void reverseChildren(State* after);
    // Orders them by increasing squared distance of their centres from
    // reference; ties keep their order.
    void sortChildren(const Point3& reference, State* after) { sortLinked(reference, after, &activeStates); }
    // Splits share among them by their squared radii; evenly when they
    // all have none.
    void splitShare(double share, State* after);

    const PieceSource& source;
    State* freeStates = nullptr;
    int stateCount = 0;             // states created so far
    // Scratch for a random choice among one Set's Subsets, so that choosing
    // writes nothing the other workers read.
    std::vector<char> chosen;
    // A sort by distance: longer lists are sorted on the list itself.
    static constexpr size_t kSortLimit = 64;
    std::array<State*, kSortLimit> sortStates;
    std::array<double, kSortLimit> sortDistances;
    // The order of the last sort of an array, and its length.
    std::array<uint8_t, kSortLimit> sortOrder;
    size_t sortOrderLength = 0;
    // Why a refinement of this pool stopped the frame; empty when none did.
    std::string failure;
    // The pieces of the walk under way work out their tints (State::tint):
    // set in a tinted scene for the walks that shade their hits, so that
    // the walks which only test for pieces (normals, shadows) skip the mix.
    bool carriesTints = false;

private:
    // A state the scene makes, counted against the limit; nullptr past it.
    State* makeState();
    // Every state made, which the pool owns.
    std::vector<std::unique_ptr<State>> made;
    // Orders the states from *link up to stop by distance from reference,
    // relinking *link to the nearest.
    void sortLinked(const Point3& reference, State* stop, State** link);

    State* activeStates = nullptr;  // stack; the head is the current piece
};

// What a pool needs from the scene whose pieces it holds: states of the
// scene's kind, the root piece and the children of a piece. Its stop flag
// ends every refinement, and a refinement that fails raises it.
class PieceSource {
public:
    virtual ~PieceSource() = default;
    // Pushes the root piece onto pool; false when the pool is exhausted or
    // there is nothing to traverse.
    virtual bool resetRoot(StatePool& pool) const = 0;
    // A new state of the scene's kind.
    virtual StatePool::State* newState() const = 0;
    // Pushes onto pool one child per used Subset of the (already unlinked)
    // state; false when a push fails.
    virtual bool expand(StatePool::State* state, StatePool& pool) const = 0;
    // The error for a piece whose descendants stopped shrinking.
    virtual std::string neverShrinks(const StatePool::State& piece) const = 0;

    // The most children one piece can have (the most Subsets of a Set), set
    // by the preparation: every pool may make that many states beyond its
    // limit.
    int widestExpansion = 0;
    // Some Subset is tinted, set by the preparation: the pieces of the
    // walks that shade their hits carry their colours (State::tint) and
    // the hits take them.
    bool tinted = false;
    // A failed build sets stop and, mostly, the scene's error message; the
    // engine never throws. Any render worker may raise stop, and every
    // worker reads it.
    mutable std::atomic<bool> stop{false};
};
