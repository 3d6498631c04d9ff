// How to take a switched-off collider out of its group's compound: the physics layer removes
// the child (Bullet moves the last child into the gap) and refreshes the compound's bounds
// once per placement pass. Compared in one run, on a chunk-sized compound (80 boxes,
// 40 spheres) with 40 spheres switched off and on again, against refreshing the bounds at
// every removal and against rebuilding the compound from the children left. Then the same cycle through the engine
// (40 coins of a grouped chunk hidden and shown again, one physics step each way), as a ratio
// to the steps alone.

#include <cstdio>
#include <memory>
#include <vector>

#include "bench_util.h"
#include "platform/physics/physics.h"
#include "platform/physics/physics_internal.h"

namespace {

struct Children {
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<btTransform> places;
    Children() {
        for (int k = 0; k < 80; ++k) {
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f + 0.01f * k)));
            places.emplace_back(btQuaternion::getIdentity(), btVector3((k % 3 - 1) * 5.0f, 0.5f, 0.5f * k));
        }
        for (int k = 0; k < 40; ++k) {
            shapes.push_back(std::make_unique<btSphereShape>(0.5f));
            places.emplace_back(btQuaternion::getIdentity(), btVector3((k % 3 - 1) * 5.0f, 1.0f, 0.5f + k));
        }
    }
};

void Fill(btCompoundShape& compound, const Children& c, size_t count) {
    for (size_t i = 0; i < count; ++i) compound.addChildShape(c.places[i], c.shapes[i].get());
}

// Where each child sits in a compound, kept up to date as removals move the last child into
// the gap (as each collider keeps its own index).
struct Slots {
    std::vector<int> indexOf;  // by child number
    std::vector<int> childAt;  // by index
    explicit Slots(size_t n) : indexOf(n), childAt(n) {
        for (size_t i = 0; i < n; ++i) indexOf[i] = childAt[i] = static_cast<int>(i);
    }
    template <class Removal>
    void Remove(int child, Removal remove) {
        const int index = indexOf[static_cast<size_t>(child)];
        const int last = childAt.back();
        remove(index);
        childAt[static_cast<size_t>(index)] = last;
        indexOf[static_cast<size_t>(last)] = index;
        childAt.pop_back();
    }
    void Add(int child) {
        indexOf[static_cast<size_t>(child)] = static_cast<int>(childAt.size());
        childAt.push_back(child);
    }
};

// The spheres in a scattered order, as coins are taken.
const std::vector<int>& Order() {
    static const std::vector<int> order = [] {
        std::vector<int> o;
        for (int k = 0; k < 40; ++k) o.push_back(80 + (k * 17) % 40);
        return o;
    }();
    return order;
}

}  // namespace

int main() {
    physics_detail::InstallBulletAllocator();
    Children children;
    const int kIterations = 2000;

    btCompoundShape fast(true);
    Fill(fast, children, children.shapes.size());
    Slots fastSlots(children.shapes.size());
    const double fastUs = bench::BestMeanMicros(kIterations, 3, [&] {
        for (int i : Order()) fastSlots.Remove(i, [&](int index) { fast.removeChildShapeByIndex(index); });
        fast.recalculateLocalAabb();
        for (int i : Order()) {
            fast.addChildShape(children.places[static_cast<size_t>(i)], children.shapes[static_cast<size_t>(i)].get());
            fastSlots.Add(i);
        }
    });

    btCompoundShape bullet(true);
    Fill(bullet, children, children.shapes.size());
    Slots bulletSlots(children.shapes.size());
    const double bulletUs = bench::BestMeanMicros(kIterations, 3, [&] {
        for (int i : Order())
            bulletSlots.Remove(i, [&](int index) {
                bullet.removeChildShapeByIndex(index);
                bullet.recalculateLocalAabb();
            });
        for (int i : Order()) {
            bullet.addChildShape(children.places[static_cast<size_t>(i)], children.shapes[static_cast<size_t>(i)].get());
            bulletSlots.Add(i);
        }
    });

    auto rebuilt = std::make_unique<btCompoundShape>(true);
    Fill(*rebuilt, children, children.shapes.size());
    const double rebuildUs = bench::BestMeanMicros(kIterations, 3, [&] {
        rebuilt = std::make_unique<btCompoundShape>(true);
        Fill(*rebuilt, children, 80);  // the spheres switched off
        rebuilt = std::make_unique<btCompoundShape>(true);
        Fill(*rebuilt, children, children.shapes.size());  // and on again
    });

    std::printf("compound of 120, 40 children out and in again, per cycle:\n");
    std::printf("  remove and add, bounds once        %8.2f us  (1.00)\n", fastUs);
    std::printf("  remove and add, bounds every time  %8.2f us  (%.2f)\n", bulletUs, bulletUs / fastUs);
    std::printf("  rebuild the compound               %8.2f us  (%.2f)\n", rebuildUs, rebuildUs / fastUs);

    // Through the engine: a grouped chunk with a body resting on it.
    SetLogQuiet(true);
    Physics::Init();
    Engine::Reset();
    GameObject* chunk = GameObject::Create("Chunk");
    chunk->AddComponent<PhysicsGroup>();
    std::vector<GameObject*> coins;
    for (int k = 0; k < 80; ++k) {
        GameObject* box = GameObject::Create("Box", chunk);
        box->transform().SetLocalPosition({(k % 3 - 1) * 5.0f, -0.5f, 0.5f * k});
        box->AddComponent<BoxCollider>().size = {5, 1, 1};
    }
    for (int k = 0; k < 40; ++k) {
        GameObject* coin = GameObject::Create("Coin", chunk);
        coin->transform().SetLocalPosition({(k % 3 - 1) * 5.0f, 1.0f, 0.5f + k});
        auto& s = coin->AddComponent<SphereCollider>();
        s.radius = 0.5f;
        s.isTrigger = true;
        coins.push_back(coin);
    }
    GameObject* hero = GameObject::Create("Hero");
    hero->transform().SetPosition({0, 1, 10});
    hero->AddComponent<Rigidbody>().constraints = RigidbodyConstraints::freezeRotation;
    hero->AddComponent<BoxCollider>().size = {1, 2, 1};
    for (int i = 0; i < 100; ++i) Engine::Frame(0.02);
    const double stepsUs = bench::BestMeanMicros(500, 3, [] {
        Engine::Frame(0.02);
        Engine::Frame(0.02);
    });
    const double toggledUs = bench::BestMeanMicros(500, 3, [&] {
        for (GameObject* c : coins) c->SetActive(false);
        Engine::Frame(0.02);
        for (GameObject* c : coins) c->SetActive(true);
        Engine::Frame(0.02);
    });
    std::printf("engine, two steps with 40 coins hidden then shown vs two plain steps: %.2f (+%.2f us per coin switch)\n",
                toggledUs / stepsUs, (toggledUs - stepsUs) / 80.0);
    Engine::Reset();
    return 0;
}
