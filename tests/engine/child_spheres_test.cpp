// Pieces that few rays need are split into child spheres, and states are
// made only for the children whose own children some ray needs. That must
// change no pixel: each scene here renders the same with states only,
// with the usual threshold, and with spheres wherever they serve.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/render_fixture.h"

namespace {

using namespace enginetest;

struct Variant {
    const char* what;
    std::vector<Similarity> (*maps)();
    std::function<void(RenderScene&)> setUp;
};

// The picture of the variant with the walks splitting pieces of at most
// fewRays rays into spheres, then the bits of what the records of its one
// tile hold at the end (hit points, normals, colours), which show a change
// in the order of sums that the pixels' rounding would hide; counts the
// pixels that are not background.
std::vector<uint8_t> render(const Variant& v, int fewRays, int& shown) {
    RenderScene fixture(v.maps(), 48, 36);
    fixture.camera({2.2, 1.7, -3.1}, {-2.2, -1.7, 3.1}, 45);
    fixture.scene.background = Colour{0.1, 0.2, 0.3};
    fixture.pointLight({-4, 6, -6}, 30);
    if (v.setUp) v.setUp(fixture);
    fixture.ws.threads = 1;
    fixture.worker().fewRays = fewRays;
    EXPECT_TRUE(fixture.scene.buildFrame()) << fixture.scene.errorMessage;
    // The worker that rendered is the one set up above.
    EXPECT_EQ(fixture.scene.workers.size(), 1u);
    std::vector<uint8_t> bytes;
    const Bgr background = fixture.pixel(0, 0);
    shown = 0;
    for (int y = 0; y < fixture.ws.height; ++y)
        for (int x = 0; x < fixture.ws.width; ++x) {
            const Bgr p = fixture.pixel(x, y);
            shown += !(p == background);
            bytes.insert(bytes.end(), {p.r, p.g, p.b});
        }
    for (const RayRecord& r : fixture.worker().rayRecords) {
        const float held[] = {static_cast<float>(r.origin.x), static_cast<float>(r.origin.y),
                              static_cast<float>(r.origin.z), r.normal[0], r.normal[1], r.normal[2],
                              r.colour[0], r.colour[1], r.colour[2]};
        const uint8_t* b = reinterpret_cast<const uint8_t*>(held);
        bytes.insert(bytes.end(), b, b + sizeof held);
    }
    return bytes;
}

TEST(ChildSpheres, PicturesAreTheSameWithStatesOnlyAndWithSpheres) {
    const Variant variants[] = {
        {"sponge, normals and shadows", mengerSponge, nullptr},
        {"sponge, a second bounce", mengerSponge,
         [](RenderScene& f) {
             f.scene.tracingDepth = 2;
             Material* m = f.scene.addMaterial();
             m->diffuse = Colour{0.8, 0.6, 0.4};
             m->reflection = 0.5;
             f.buildSubset->material = m;
         }},
        {"tetrahedron, random choice and weights", sierpinskiTetrahedron,
         [](RenderScene& f) {
             f.shape->chooseCount = 3;
             double w = 0.1;
             for (Digraph::Subset* u : subsetsOf(f.shape)) u->weight = (w += 0.1);
         }},
        {"sponge, tinted", mengerSponge,
         [](RenderScene& f) {
             std::vector<Digraph::Subset*> subsets = subsetsOf(f.shape);
             subsets[0]->tint = Colour{1, 0, 0};
             subsets[0]->tinted = true;
             subsets[7]->tint = Colour{0, 0, 1};
             subsets[7]->tinted = true;
         }},
        {"cube, section", solidCube,
         [](RenderScene& f) {
             f.scene.section = true;
             f.scene.sectionNormal = Point3{0, 0, 2};
             f.scene.sectionOffset = 1;
         }},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.what);
        int shown = 0;
        const std::vector<uint8_t> states = render(v, 0, shown);
        // A picture of background alone would agree with anything.
        EXPECT_GT(shown, 100);
        for (const int fewRays : {TileContext::kFewRays, 1, INT_MAX}) {
            SCOPED_TRACE("spheres for at most " + std::to_string(fewRays) + " rays");
            int unused = 0;
            EXPECT_EQ(render(v, fewRays, unused), states);
        }
    }
}

}  // namespace
