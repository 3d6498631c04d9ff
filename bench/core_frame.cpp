// Cost of one frame of the core loop with a few hundred components, timed calls and
// routines, as a ratio to a frame of the empty loop measured in the same run.

#include <cstdio>

#include "bench_util.h"
#include "platform/core/core.h"

namespace {
class Spinner : public Component {
public:
    float speed = 1;
    int ticks = 0;
    void Update() override { transform().Rotate({0, speed * Time::deltaTime, 0}); }
    void FixedUpdate() override { ++ticks; }
    void LateUpdate() override { ticks += transform().position().z > 1e9f; }
    void Tick() { ++ticks; }
};
TROLVANE_COMPONENT(Spinner, speed);
TROLVANE_METHODS(Spinner, Tick);

Routine Forever(int* counter) {
    for (;;) {
        ++*counter;
        co_await NextFrame{};
    }
}
}  // namespace

int main() {
    constexpr int kFrames = 2000;
    Engine::Reset();
    const double empty = bench::BestMeanMicros(kFrames, 5, [] { Engine::Frame(1.0 / 60); });

    int counter = 0;
    GameObject* root = GameObject::Create("World");
    for (int i = 0; i < 300; ++i) {
        GameObject* o = GameObject::Create("Item", root);
        auto& s = o->AddComponent<Spinner>();
        s.speed = static_cast<float>(i);
        if (i % 10 == 0) s.InvokeRepeating("Tick", 0.1f, 0.1f);
        if (i % 30 == 0) s.StartCoroutine(Forever(&counter));
    }
    for (int i = 0; i < 10; ++i) Engine::Frame(1.0 / 60);
    const double loaded = bench::BestMeanMicros(kFrames, 5, [] { Engine::Frame(1.0 / 60); });
    std::printf("core_frame components=300 timed_calls=30 routines=10 frame_us=%.2f empty_frame_us=%.3f ratio=%.1f\n",
                loaded, empty, loaded / empty);
    return 0;
}
