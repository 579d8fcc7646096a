/*
 * Builder keeps a list of materials that begins with one default entry. It gives the root piece a
 * slot in the pool, and records a failure by raising stop and keeping its message.
 */
#include "engine/builder.h"

#include "engine/messages.h"
#include "engine/tile_context.h"

// The default material sits first; resetMaterials puts a fresh one back in that place after
// clearing.
Builder::Builder() : preparationPool(*this) {
    materials.emplace_back();
}

Builder::~Builder() = default;

bool Builder::resetRoot(StatePool& pool) const {
    return pool.push() != nullptr;
}

Material* Builder::addMaterial() {
    materials.emplace_back();
    Material& m = materials.back();
    m.diffuse = Colour{1.0, 1.0, 1.0};
    return &m;
}

void Builder::resetMaterials() {
    materials.clear();
    materials.emplace_back();
}

std::string Builder::neverShrinks(const State&) const {
    return engine_messages::setFailure(engine_messages::kSetIsUnbounded, engine_messages::kPiecesNeverShrink);
}

// Raising stop ends loops that test it, such as the group loop of computeBounds.
void Builder::fail(const char* message) {
    stop = true;
    errorMessage = message;
}
