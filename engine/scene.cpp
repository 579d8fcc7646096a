/*
 * The Scene's out-of-line members: the default material at construction, the base root push,
 * upkeep of the material list, the unbounded-set message and raising the stop flag.
 */
#include "engine/scene.h"

#include "engine/messages.h"
#include "engine/parallel_tiles.h"
#include "engine/tile_context.h"

// The first material added becomes the default material that defaultMaterial returns.
Scene::Scene() : preparationPool(*this) {
    materials.emplace_back();
}

Scene::~Scene() = default;

bool Scene::resetRoot(StatePool& pool) const {
    return pool.push() != nullptr;
}

Material* Scene::addMaterial() {
    materials.emplace_back();
    Material& m = materials.back();
    m.diffuse = Colour{1.0, 1.0, 1.0};
    return &m;
}

// Adding one entry again after the clear keeps defaultMaterial's list non-empty.
void Scene::resetMaterials() {
    materials.clear();
    materials.emplace_back();
}

std::string Scene::neverShrinks(const State&) const {
    return engine_messages::setFailure(engine_messages::kSetIsUnbounded, engine_messages::kPiecesNeverShrink);
}

void Scene::fail(const char* message, FailureKind kind) {
    stop = true;
    errorMessage = message;
    failureKind = kind;
}
