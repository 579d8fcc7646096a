// The expansion cache changes no pixel: scenes rendered with it off, with
// room for a few expansions only (so that most pieces are expanded past it
// and make their maps from the cached ones) and with room for every
// expansion of a tile give the same bytes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/moebius.h"
#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

const Point3 kTetrahedronCorners[] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};

// A turned Sierpinski tetrahedron (maps off the axes) whose pieces choose
// three of their four copies at random, the choice of the turned build
// drawn from a random group, with weighted Subsets.
void randomChoice(BasicSceneFixture<StoppableAffine>& fixture) {
    Set* shape = fixture.attractor(sierpinskiTetrahedron());
    shape->chooseCount = 3;
    double weight = 1.0;
    for (Digraph::Subset* u : subsetsOf(shape)) u->weight = weight++;
    Set* turned = fixture.newSet();
    fixture.chain(turned, {mapOp(kOpRotate, {0, 1, 0, 30, 1, 1}), mapOp(kOpBound, {0, 0, 0, 2})}, shape)
        ->randomGroup = 1;
    fixture.build(turned);
}

// A Menger sponge whose Subsets are tinted in turn red, green and blue.
void tintedSponge(BasicSceneFixture<StoppableAffine>& fixture) {
    Set* shape = fixture.attractor(mengerSponge());
    const Colour tints[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    int i = 0;
    for (Digraph::Subset* u : subsetsOf(shape)) {
        u->tint = tints[i++ % 3];
        u->tinted = true;
    }
    fixture.build(shape);
}

// The Sierpinski tetrahedron seen through the inversion about (3, 0, 0) of
// radius 2.
void invertedTetrahedron(BasicSceneFixture<Moebius>& fixture) {
    Set* a = fixture.newSet();
    for (const Point3& c : kTetrahedronCorners)
        fixture.chain(a, {translateOp(c.x / 2, c.y / 2, c.z / 2), scaleOp(0.5)}, a);
    Set* b = fixture.newSet();
    fixture.chain(b, {mapOp(kOpInverse, {3, 0, 0, 2})}, a);
    fixture.build(b);
}

struct Rendered {
    std::vector<uint8_t> bytes;
    uint64_t hits = 0;    // expansions taken from the cache
    uint64_t misses = 0;  // expansions worked out while it was on
};

// The picture of the scene that fill makes, lit by a point light and
// ambient light, in tiles of 12 x 12 pixels rendered by one worker whose
// cache holds cacheBytes.
template <class SceneKind>
Rendered render(const std::function<void(BasicSceneFixture<SceneKind>&)>& fill, size_t cacheBytes) {
    BasicRenderScene<SceneKind> fixture(48, 36);
    fill(fixture);
    fixture.camera({1.6, 1.2, -4.4}, {-1.6, -1.2, 4.4}, 45);
    fixture.scene.background = Colour{0.1, 0.2, 0.3};
    fixture.scene.ambient = Colour{0.2, 0.2, 0.2};
    fixture.pointLight({-4, 6, -6}, 30);
    fixture.tileCap(144 * sizeof(RayRecord));
    fixture.worker().expansionCache.setCapacity(cacheBytes);
    Rendered out;
    EXPECT_TRUE(fixture.scene.buildFrame()) << fixture.scene.errorMessage;
    const TestFrame& frame = fixture.frame;
    out.bytes.assign(frame.pixels, frame.pixels + frame.rowStride * frame.frameHeight);
    out.hits = fixture.worker().expansionCache.hits;
    out.misses = fixture.worker().expansionCache.misses;
    return out;
}

template <class SceneKind>
void expectSameBytesAtEveryCapacity(const char* name, const std::function<void(BasicSceneFixture<SceneKind>&)>& fill) {
    SCOPED_TRACE(name);
    const Rendered off = render(fill, 0);
    EXPECT_EQ(off.hits + off.misses, 0u);
    // A few hundred bytes hold the root's expansion and a few below it.
    for (size_t bytes : {size_t{600}, size_t{4096}, size_t{64} << 20}) {
        SCOPED_TRACE(testing::Message() << bytes << " bytes");
        const Rendered cached = render(fill, bytes);
        EXPECT_GT(cached.hits, 0u);
        EXPECT_TRUE(cached.bytes == off.bytes) << "the cache changed the picture";
    }
}

TEST(ExpansionCache, EveryCapacityRendersTheBytesOfNoCache) {
    expectSameBytesAtEveryCapacity<StoppableAffine>("affine, random choice and weights", randomChoice);
    expectSameBytesAtEveryCapacity<StoppableAffine>("affine, tinted", tintedSponge);
    expectSameBytesAtEveryCapacity<Moebius>("Moebius", invertedTetrahedron);
}

// A tile with room for all its expansions takes about half of them from
// the cache, since each later walk meets many pieces an earlier one split;
// one with no room left past its top pieces mostly works them out.
TEST(ExpansionCache, ARoomierCacheServesMoreExpansions) {
    const Rendered small = render<StoppableAffine>(tintedSponge, 4096);
    const Rendered large = render<StoppableAffine>(tintedSponge, size_t{64} << 20);
    EXPECT_LT(small.hits * 4, large.hits);
    EXPECT_GT(large.hits * 4, large.hits + large.misses);
}

}  // namespace
