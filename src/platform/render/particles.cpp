// CPU particles: a fixed pool per system, emitted by rate and bursts over a cycle.

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>

#include "platform/render/render_internal.h"

// Simulates particle effects on the CPU. Update passes the frame's time to Simulate, which ages
// and moves the live particles, then advances the emission cycle and has Spawn create what the
// rate and the bursts owe. Live particles fill the front of particles_ up to aliveCount_, so a
// birth appends there and a death shrinks the range. Play must come before timed emission, since
// it rewinds the cycle and puts the bursts in the order Simulate needs.
TROLVANE_COMPONENT(ParticleSystem, duration, looping, playOnAwake, startLifetime, startSpeed, startSize, startColor,
                   colorStart, colorEnd, sizeEnd, lengthScale, gravity, emissionRate, bursts, shapeAngle, shapeRadius, maxParticles,
                   simulationSpace, useUnscaledTime, material);

namespace {

// Each Awake takes the next number as its seed, so a system's random sequence depends on the order
// in which systems wake.
uint32_t gSeedCounter = 0;

// Visits the particle systems of every descendant of `object`.
template <class F>
void ForEachChildSystem(GameObject& object, F&& f) {
    for (int i = 0; i < object.childCount(); ++i) {
        GameObject* child = object.child(i);
        if (ParticleSystem* p = child->GetComponent<ParticleSystem>()) f(*p);
        ForEachChildSystem(*child, f);
    }
}

}  // namespace

ParticleSystem::~ParticleSystem() { RenderListRemove(RenderList::particles, slot_); }

void ParticleSystem::ResetSeeds() { gSeedCounter = 0; }

void ParticleSystem::Awake() {
    // Each system draws from its own generator, so effects never disturb the game's one.
    rng_ = 0x9e3779b9u * (++gSeedCounter) ^ 0x85ebca6bu;
    if (rng_ == 0) rng_ = 1;
    EnsurePool();
}

void ParticleSystem::OnEnable() {
    RenderListAdd(RenderList::particles, this, slot_);
    if (playOnAwake) Play(false);
}

void ParticleSystem::OnDisable() { RenderListRemove(RenderList::particles, slot_); }

void ParticleSystem::Update() { Simulate(useUnscaledTime ? Time::unscaledDeltaTime : Time::deltaTime); }

void ParticleSystem::EnsurePool() {
    const auto size = static_cast<size_t>(std::clamp(maxParticles, 1, 100000));
    // Live particles survive a resize as far as they fit: with 80 alive, shrinking the pool from
    // 200 to 50 drops the last 30.
    if (particles_.size() != size) {
        particles_.resize(size);
        aliveCount_ = std::min(aliveCount_, static_cast<int>(size));
    }
}

float ParticleSystem::RandomUnit() {
    // Zero is the one state the shifts below can never leave, and rng_ is zero until Awake has
    // run.
    if (rng_ == 0) rng_ = 0x2545f491u;
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    // The top 24 bits fit a float exactly, so the result can reach 0 but never 1.
    return static_cast<float>(rng_ >> 8) / static_cast<float>(1u << 24);
}

void ParticleSystem::Play(bool withChildren) {
    EnsurePool();
    emitting_ = true;
    time_ = 0;
    emitCarry_ = 0;
    nextBurst_ = 0;
    // Simulate walks the bursts with one forward index, so an early burst behind a later one would
    // fire late. Bursts edited afterwards stay unsorted until the next Play.
    std::sort(bursts.begin(), bursts.end(), [](glm::vec2 a, glm::vec2 b) { return a.x < b.x; });
    // The walk already reaches all descendants, so each gets false; passing true would restart the
    // deeper ones repeatedly.
    if (withChildren) ForEachChildSystem(gameObject(), [](ParticleSystem& p) { p.Play(false); });
}

void ParticleSystem::Stop(bool withChildren, bool clear) {
    emitting_ = false;
    if (clear) aliveCount_ = 0;
    if (withChildren) ForEachChildSystem(gameObject(), [clear](ParticleSystem& p) { p.Stop(false, clear); });
}

void ParticleSystem::Clear(bool withChildren) {
    aliveCount_ = 0;
    if (withChildren) ForEachChildSystem(gameObject(), [](ParticleSystem& p) { p.Clear(false); });
}

int ParticleSystem::GetParticlePositions(std::span<glm::vec3> out) const {
    const int n = std::min(aliveCount_, static_cast<int>(out.size()));
    const bool local = simulationSpace == ParticleSpace::local;
    const glm::mat4 emitter = local ? transform().localToWorldMatrix() : glm::mat4(1.0f);
    for (int i = 0; i < n; ++i) {
        const glm::vec3 p = particles_[static_cast<size_t>(i)].position;
        out[static_cast<size_t>(i)] = local ? glm::vec3(emitter * glm::vec4(p, 1.0f)) : p;
    }
    return n;
}

bool ParticleSystem::isPlaying() const { return emitting_ || aliveCount_ > 0; }

void ParticleSystem::Emit(int count) {
    EnsurePool();
    const glm::mat4 emitter = transform().localToWorldMatrix();
    for (int i = 0; i < count; ++i) Spawn(emitter);
}

void ParticleSystem::Spawn(const glm::mat4& emitter) {
    if (aliveCount_ >= static_cast<int>(particles_.size())) return;  // the pool is full: no growth mid-run
    Particle& p = particles_[static_cast<size_t>(aliveCount_++)];

    // A direction within shapeAngle of forward (+z), uniform over that cap of the sphere.
    const float angle = glm::radians(std::clamp(shapeAngle, 0.0f, 180.0f));
    // Equal steps of the cosine cover equal areas of a sphere. At 90 degrees a draw of 0.25 gives
    // 0.75, about 41 degrees off forward.
    const float cosTheta = 1.0f - RandomUnit() * (1.0f - std::cos(angle));
    const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    const float phi = glm::two_pi<float>() * RandomUnit();
    const glm::vec3 direction(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta);
    glm::vec3 offset(0.0f);
    if (shapeRadius > 0) {
        const glm::vec3 r(RandomUnit() * 2 - 1, RandomUnit() * 2 - 1, RandomUnit() * 2 - 1);
        const float len = glm::length(r);
        // The cube root keeps particles from crowding the centre: a draw of 0.125 lands at half
        // the radius.
        offset = (len > 1e-6f ? r / len : r) * shapeRadius * std::cbrt(RandomUnit());
    }
    const float speed = glm::mix(startSpeed.x, startSpeed.y, RandomUnit());
    if (simulationSpace == ParticleSpace::local) {
        p.position = offset;
        p.velocity = direction * speed;
    } else {
        p.position = glm::vec3(emitter * glm::vec4(offset, 1.0f));
        const glm::vec3 worldDirection = glm::mat3(emitter) * direction;
        const float len = glm::length(worldDirection);
        // Normalising keeps the emitter's scale out of the speed, though it still stretches the
        // offset.
        p.velocity = (len > 1e-6f ? worldDirection / len : direction) * speed;
    }
    p.age = 0;
    p.lifetime = std::max(glm::mix(startLifetime.x, startLifetime.y, RandomUnit()), 1e-3f);
    p.size = std::max(glm::mix(startSize.x, startSize.y, RandomUnit()), 0.0f);
}

void ParticleSystem::Simulate(float dt) {
    if (dt <= 0) return;
    for (int i = 0; i < aliveCount_;) {
        Particle& p = particles_[static_cast<size_t>(i)];
        p.age += dt;
        if (p.age >= p.lifetime) {
            // The index stays put, because the particle moved here has not been aged yet.
            p = particles_[static_cast<size_t>(--aliveCount_)];  // the last live one takes its place
            continue;
        }
        p.velocity.y -= gravity * dt;
        p.position += p.velocity * dt;
        ++i;
    }
    if (!emitting_) return;

    const glm::mat4 emitter = transform().localToWorldMatrix();
    // A cycle of zero length would make every step zero, and a looping system would never leave
    // the loop below.
    const float cycle = std::max(duration, 0.01f);
    float remaining = dt;
    while (remaining > 0 && emitting_) {
        // Steps stop at the cycle's end: at 4.9 of 5 seconds, a dt of 0.3 runs as 0.1, then 0.2 in
        // the next cycle.
        const float step = std::min(remaining, std::max(cycle - time_, 0.0f));
        remaining -= step;
        time_ += step;
        // At 10 per second and 0.016 second steps, the carry gains 0.16 each time; the seventh
        // step spawns one and keeps 0.12.
        emitCarry_ += std::max(emissionRate, 0.0f) * step;
        while (emitCarry_ >= 1.0f) {
            emitCarry_ -= 1.0f;
            Spawn(emitter);
        }
        while (nextBurst_ < static_cast<int>(bursts.size()) && bursts[static_cast<size_t>(nextBurst_)].x <= time_) {
            const int count = static_cast<int>(bursts[static_cast<size_t>(nextBurst_)].y);
            for (int i = 0; i < count; ++i) Spawn(emitter);
            ++nextBurst_;
        }
        if (time_ >= cycle) {
            if (looping) {
                time_ = 0;
                nextBurst_ = 0;
            } else {
                emitting_ = false;
            }
        }
    }
}
