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
// The records are compact (a sphere and a link for each child): a child's
// map is kept once for all its siblings, as the parent's map in their
// expansion, and is worked out from it only when a pass expands the child
// and the child's own expansion is not in the cache. The records live in one block of a fixed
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

// One child in a cached expansion: its bounding sphere and, once a pass
// expanded it, its own expansion.
struct CachedPiece {
    Point3 centre;
    double radius2 = 0.0;
    CachedExpansion* expansion = nullptr;  // null until recorded
};

// The children of one piece, in the order the expansion pushed them, and
// what they need besides their spheres: the weight sum of the Subsets
// used; the Subsets, when a random choice picked them (else they are the
// Set's, in order); the builds, for the root's children (the others take
// their parent's); and the piece's map in the scene kind's form
// (Digraph::keepMap), from which a child's map is made when the child is
// expanded past the cache.
struct CachedExpansion {
    double weightSum = 0.0;
    int32_t count = 0;
    bool hasSubsets = false;
    bool hasBuilds = false;

    CachedPiece* pieces() { return reinterpret_cast<CachedPiece*>(this + 1); }
    const CachedPiece* pieces() const { return reinterpret_cast<const CachedPiece*>(this + 1); }
    // Null unless hasSubsets.
    const Digraph::Subset** subsets() {
        return hasSubsets ? reinterpret_cast<const Digraph::Subset**>(pieces() + count) : nullptr;
    }
    const Digraph::Subset* const* subsets() const { return const_cast<CachedExpansion*>(this)->subsets(); }
    // Null unless hasBuilds.
    int32_t* builds() { return hasBuilds ? reinterpret_cast<int32_t*>(afterPieces() + subsetBytes()) : nullptr; }
    const int32_t* builds() const { return const_cast<CachedExpansion*>(this)->builds(); }
    void* map() { return afterPieces() + subsetBytes() + buildBytes(); }
    const void* map() const { return const_cast<CachedExpansion*>(this)->map(); }

    // The bytes of an expansion of count children with a map of mapBytes.
    static size_t bytes(int count, bool hasSubsets, bool hasBuilds, size_t mapBytes) {
        return sizeof(CachedExpansion) + static_cast<size_t>(count) * sizeof(CachedPiece) +
               (hasSubsets ? static_cast<size_t>(count) * sizeof(Digraph::Subset*) : 0) +
               (hasBuilds ? roundUp(static_cast<size_t>(count) * sizeof(int32_t)) : 0) + roundUp(mapBytes);
    }
    // Everything in the block lies on this alignment, which holds the
    // doubles and pointers the records are made of.
    static constexpr size_t kAlign = alignof(double);
    static size_t roundUp(size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; }

private:
    unsigned char* afterPieces() { return reinterpret_cast<unsigned char*>(pieces() + count); }
    size_t subsetBytes() const { return hasSubsets ? count * sizeof(Digraph::Subset*) : 0; }
    size_t buildBytes() const { return hasBuilds ? roundUp(count * sizeof(int32_t)) : 0; }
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
    // Room for an expansion (CachedExpansion::bytes) with its count and
    // flags set; null when the block is full. The caller fills it, then
    // links it to its piece's record.
    CachedExpansion* newExpansion(int count, bool hasSubsets, bool hasBuilds, size_t mapBytes) {
        const size_t bytes = CachedExpansion::bytes(count, hasSubsets, hasBuilds, mapBytes);
        if (bytes > capacityBytes - used) return nullptr;
        CachedExpansion* expansion = new (block + used) CachedExpansion();
        used += bytes;
        expansion->count = count;
        expansion->hasSubsets = hasSubsets;
        expansion->hasBuilds = hasBuilds;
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
    static constexpr size_t kAlign = CachedExpansion::kAlign;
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
