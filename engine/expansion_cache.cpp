// The block of a worker's expansion cache and its scratch state.
#include "engine/expansion_cache.h"

void ExpansionCache::setCapacity(size_t bytes) {
    bytes = bytes / kAlign * kAlign;
    storage.reset(bytes > 0 ? new double[bytes / sizeof(double)] : nullptr);
    block = reinterpret_cast<unsigned char*>(storage.get());
    capacityBytes = bytes;
    clear();
}

StatePool::State& ExpansionCache::scratch(const PieceSource& source) {
    if (!scratchState) scratchState.reset(source.newState());
    return *scratchState;
}
