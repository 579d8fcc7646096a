#include "engine/builder.h"

Builder::Builder() {
    materials.emplace_back();
}

Builder::~Builder() {
    for (State* list : {activeStates, freeStates}) {
        while (list) {
            State* next = list->next;
            delete list;
            list = next;
        }
    }
}

void Builder::State::reset() {
    share = 1.0;
    dimension = 2.0;
    pendingRays = nullptr;
    material = nullptr;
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

void Builder::fail(const char* message) {
    stop = true;
    errorMessage = message;
}
