// A render worker's record of the expansions that the passes over one tile
// made, so that the later passes take a piece's children from it instead of
// working out their bounding spheres again.
//
// Every pass of a tile walks the same tree of pieces from the same root, and
// a piece's children depend only on its place in the tree: their maps,
// spheres, the random choice among the Subsets, the weights. What depends on
// the pass (shares, dimension estimates, rays, tints) is worked out anew
// each time. The cache is keyed by that place: a piece carries the record it
// came from (StatePool::State::cached), and a record holds the expansion of
// its piece once a pass has made it.
//
// The records are compact (sphere, Subset, link): a child's map is kept
// once for all its siblings, as the parent's map in their expansion, and is
// worked out from it only when a pass expands the child and its own
// expansion is not in the cache. The records live in one block of a fixed
// size, filled from the top of the tree down in the order the first pass
// meets the pieces; once it is full the walks go on as without it. The
// block is cleared for each tile and for each frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/digraph.h"

struct CachedExpansion;

// One child in a cached expansion.
struct CachedPiece {
    const Digraph::Subset* subset = nullptr;  // the Subset the child comes through
    CachedExpansion* expansion = nullptr;     // the child's own expansion; null until recorded
    Point3 centre;                            // the child's bounding sphere
    double radius2 = 0.0;
    // The build of a child of the root piece (whose children are the
    // builds); the other children take their parent's.
    int32_t build = -1;
};

// The children of one piece, in the order the expansion pushed them, and
// what they need besides their own records: the weight sum of the Subsets
// used, and the piece's map (in the scene kind's form, Digraph::keepMap),
// from which a child's map is made when the child is expanded.
struct CachedExpansion {
    double weightSum = 0.0;
    int32_t count = 0;
    CachedPiece* pieces() { return reinterpret_cast<CachedPiece*>(this + 1); }
    const CachedPiece* pieces() const { return reinterpret_cast<const CachedPiece*>(this + 1); }
    // The piece's map, after the children.
    void* map() { return pieces() + count; }
    const void* map() const { return pieces() + count; }
};

class ExpansionCache {
public:
    // Room for about a quarter of a tile's expansions in an affine scene of
    // twenty maps: the records of the upper levels, which every pass meets,
    // stay in the second-level cache with the tile's rays.
    static constexpr size_t kDefaultBytes = size_t{1} << 20;

    explicit ExpansionCache(size_t bytes = kDefaultBytes) { setCapacity(bytes); }
    ExpansionCache(const ExpansionCache&) = delete;
    ExpansionCache& operator=(const ExpansionCache&) = delete;

    // A block of bytes for the records (0 turns the cache off); it empties
    // the cache.
    void setCapacity(size_t bytes);
    size_t capacity() const { return capacityBytes; }
    // Forgets every record: a new tile or a new frame.
    void clear() {
        used = 0;
        root = CachedPiece();
    }
    // The record of the root piece, which every walk starts from; null when
    // the cache is off.
    CachedPiece* rootPiece() { return capacityBytes > 0 ? &root : nullptr; }
    // Room for an expansion of count children and a map of mapBytes; null
    // when the block is full. The caller fills it, then links it to its
    // piece's record.
    CachedExpansion* newExpansion(int count, size_t mapBytes) {
        const size_t bytes = sizeof(CachedExpansion) + static_cast<size_t>(count) * sizeof(CachedPiece) +
                             (mapBytes + kAlign - 1) / kAlign * kAlign;
        if (bytes > capacityBytes - used) return nullptr;
        CachedExpansion* expansion = new (block + used) CachedExpansion();
        used += bytes;
        expansion->count = count;
        return expansion;
    }
    // A state of the scene's kind to work out children's maps with; made
    // at the first need.
    StatePool::State& scratch(const PieceSource& source);

    // What the cache did since it was made (the tests and measurements
    // read them): expansions of the worker's pieces taken from it, and
    // those worked out while it was on.
    uint64_t hits = 0;
    uint64_t misses = 0;

private:
    // Expansions, their records and their maps follow one another on this
    // alignment, which holds the doubles and pointers they are made of.
    static constexpr size_t kAlign = alignof(double);
    static_assert(sizeof(CachedExpansion) % kAlign == 0 && sizeof(CachedPiece) % kAlign == 0 &&
                      alignof(CachedPiece) <= kAlign && alignof(CachedExpansion) <= kAlign,
                  "records follow one another without padding");

    std::unique_ptr<double[]> storage;
    unsigned char* block = nullptr;  // storage's bytes
    size_t capacityBytes = 0;
    size_t used = 0;
    CachedPiece root;
    std::unique_ptr<StatePool::State> scratchState;
};
