// A scene to render without a script: an affine digraph filled through the
// model API, a frame buffer of its own, an explicit camera, and readers for
// the pixels and ray records the renderer leaves behind. Only the engine is
// used: the hooks that the program's frame buffer gives a frame are stood in
// for by TestFrame.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/affine.h"
#include "engine/digraph.h"
#include "engine/map_op.h"
#include "engine/tile_context.h"
#include "tests/engine/scene_fixture.h"

namespace enginetest {

// An affine digraph that can raise the stop flag after a given number of
// piece expansions, the way a stopped build would.
class StoppableAffine : public Affine {
public:
    mutable long expansions = 0;  // the tests render on one thread
    long stopAfter = -1;          // negative: never
    bool expand(State* state, StatePool& pool) const override {
        if (++expansions > stopAfter && stopAfter >= 0) stop = true;
        return Affine::expand(state, pool);
    }
    using Affine::expand;
};

// The eight half-size copies of the cube [0, 1]^3 at its corners: the
// attractor is the solid cube.
inline std::vector<Similarity> solidCube() {
    std::vector<Similarity> maps;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) maps.push_back({0.5, Point3{0.5 * i, 0.5 * j, 0.5 * k}});
    return maps;
}

// The Sierpinski tetrahedron of the four corners of a cube [-1, 1]^3.
inline std::vector<Similarity> sierpinskiTetrahedron() {
    return halfwayTowards({{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}});
}

// The Menger sponge [-1, 1]^3: twenty third-size copies.
inline std::vector<Similarity> mengerSponge() {
    std::vector<Similarity> maps;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k)
                if ((i == 0) + (j == 0) + (k == 0) < 2)
                    maps.push_back({1.0 / 3, Point3{2.0 * i / 3, 2.0 * j / 3, 2.0 * k / 3}});
    return maps;
}

// The picture a test renders into: the settings a frame starts with (the
// scene's own, under the names the tests use), the frame buffer it fills
// (bottom row first, blue-green-red, rows padded to 4 bytes), the progress
// it reports and the cameras it aimed.
struct TestFrame {
    explicit TestFrame(FrameSettings& settings)
        : width(settings.width),
          height(settings.height),
          memoryBudget(settings.memoryBudget),
          threads(settings.threads),
          region(settings.region),
          tileCapBytes(settings.tileCapBytes) {}
    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;

    int& width;
    int& height;
    uint32_t& memoryBudget;
    unsigned& threads;
    PixelRect& region;  // whole by default
    size_t& tileCapBytes;

    std::vector<uint8_t> buffer;
    uint8_t* pixels = nullptr;
    unsigned rowStride = 0;
    int frameWidth = 0;
    int frameHeight = 0;
    double progress = 0.0;
    // Where the camera went, each time the frame build aimed it.
    std::vector<std::pair<Point3, Point3>> cameraChanges;

    // A frame buffer of that size; the one there stays when it has the size.
    void allocateFrame(int newWidth, int newHeight) {
        if (pixels != nullptr && newWidth == frameWidth && newHeight == frameHeight) return;
        frameWidth = newWidth;
        frameHeight = newHeight;
        rowStride = static_cast<unsigned>((3 * newWidth + 3) / 4 * 4);
        buffer.assign(std::max<size_t>(size_t{rowStride} * static_cast<size_t>(newHeight), 1), 0);
        pixels = buffer.data();
    }

    // The frame build's hooks over this frame.
    FrameHooks hooks() {
        FrameHooks h;
        h.startFrame = [this](int w, int h) {
            progress = 0.0;
            allocateFrame(w, h);
            return PixelRows{pixels, rowStride};
        };
        h.progress = [this](double percent) { progress = percent; };
        h.cameraChanged = [this](const Point3& position, const Point3& direction) {
            cameraChanges.push_back({position, direction});
        };
        return h;
    }
};

struct Bgr {
    uint8_t b, g, r;
    bool operator==(const Bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};

// A scene of SceneKind (filled through the model) that renders into its own
// frame of width x height pixels, one tile unless a test says otherwise.
template <class SceneKind>
class BasicRenderScene : public BasicSceneFixture<SceneKind> {
public:
    using BasicSceneFixture<SceneKind>::scene;
    TestFrame frame{scene.frameSettings};

    BasicRenderScene(int width, int height) {
        // No cap on the tile: the budget alone decides, as the tests set it.
        scene.hooks = frame.hooks();
        frame.tileCapBytes = SIZE_MAX;
        scene.resetScene();
        frame.width = width;
        frame.height = height;
        frame.memoryBudget = 0xffffffffu;
    }

    // Tiles of at most bytes of records, whatever the budget.
    void tileCap(size_t bytes) {
        frame.tileCapBytes = bytes;
    }

    // The first render worker: the one that rendered the last tile of a
    // one-worker frame, or a fresh one for hand-made tiles.
    TileContext& worker() {
        if (scene.workers.empty()) scene.workers.push_back(std::make_unique<TileContext>(scene, scene.view));
        return *scene.workers[0];
    }

    // Seen from position along direction with the vertical (0, 1, 0).
    void camera(const Point3& position, const Point3& direction, double fovDegrees = 50.0) {
        scene.cameraPosition = position;
        scene.cameraDirection = direction;
        scene.cameraVertical = Point3{0, 1, 0};
        scene.autoDirection = false;
        scene.fieldOfView = fovDegrees * 0.017453292519943295;
    }

    Light& pointLight(const Point3& position, double strength = 1.0) {
        Light light;
        light.position = position;
        light.kind = kPointLight;
        light.diffuse = Colour{strength, strength, strength};
        light.specular = light.diffuse;
        scene.lights.push_back(light);
        return scene.lights.back();
    }

    // Preparation and view setup without rendering; false on failure.
    bool setUp() {
        scene.prepare();
        if (!scene.stop) scene.setUpFrameView();
        return !scene.stop;
    }

    Bgr pixel(int x, int y) const {
        const uint8_t* p = frame.pixels + static_cast<size_t>(y) * frame.rowStride + 3 * static_cast<size_t>(x);
        return Bgr{p[0], p[1], p[2]};
    }
};

// A picture of width x height pixels of the attractor of maps.
class RenderScene : public BasicRenderScene<StoppableAffine> {
public:
    Set* shape = nullptr;  // the attractor the build shows
    Digraph::Subset* buildSubset = nullptr;

    RenderScene(const std::vector<Similarity>& maps, int width, int height) : BasicRenderScene(width, height) {
        shape = attractor(maps);
        Set* q = scene.newSet();
        buildSubset = scene.addSubset(scene.buildRoot(), q);
        buildSubset->material = scene.defaultMaterial();
        scene.addSubset(q, shape);
    }
};

}  // namespace enginetest
