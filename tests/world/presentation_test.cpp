// The city's presentation components: the drifting bend, the flight fog, fence lights, the
// sky turn, the speed-line aim and one-shot effects.

#include <algorithm>
#include <cmath>

#include "game/state/Modules.h"
#include "game/world/CityBuilder.h"
#include "game/world/WorldKit.h"
#include "game/world/WorldPresentation.h"
#include "world_fixture.h"

namespace {
// Assets takes ownership, so the returned pointer is only borrowed. The name is what the fence
// test reads back to tell the lamp's colours apart.
Material* TestMaterial(const char* name) {
    auto m = std::make_unique<Material>();
    m->name = name;
    return Assets::Add(std::move(m));
}

struct Bend {
    float xBend, yBend, xBias, yBias;
};
Bend Read(const CurvedWorld& c) { return {c.xBend, c.yBend, c.xBias, c.yBias}; }
}  // namespace

class PresentationTest : public WorldTest {
public:
    // A camera with its bend at (xBend, yBend, xBias, yBias) and the driver beside it.
    static CurvedController& Curve(Bend start) {
        GameObject* camera = GameObject::Create("Camera");
        auto& bend = camera->AddComponent<CurvedWorld>();
        bend.xBend = start.xBend;
        bend.yBend = start.yBend;
        bend.xBias = start.xBias;
        bend.yBias = start.yBias;
        return camera->AddComponent<CurvedController>();
    }
};

TEST_F(PresentationTest, BendDriftsWithinItsLimitsAtAtMostOneRateStepPerPhysicsStep) {
    Modules::speedGame = 1.5f;
    CurvedController& curve = Curve({0, -1, 12, 12});
    const CurvedWorld& bend = *curve.gameObject().GetComponent<CurvedWorld>();
    Bend last = Read(bend);
    float moved = 0;
    // With speedGame at 1.5 one step may change a value by 0.015; the 1e-5 allows for float
    // rounding. A single frame of 0.02 s is run between two readings, so the difference belongs to
    // one step.
    const float maxStep = 0.01f * Modules::speedGame + 1e-5f;
    for (int i = 0; i < 3000; ++i) {
        Frames(1, 0.02);
        const Bend now = Read(bend);
        ASSERT_LE(std::fabs(now.xBend - last.xBend), maxStep) << "step " << i;
        ASSERT_LE(std::fabs(now.yBias - last.yBias), maxStep) << "step " << i;
        ASSERT_GE(now.xBend, curve.minXBend);
        ASSERT_LE(now.xBend, curve.maxXBend);
        ASSERT_GE(now.yBend, curve.minYBend);
        ASSERT_LE(now.yBend, curve.maxYBend);
        ASSERT_GE(now.xBias, curve.minXBias);
        ASSERT_LE(now.xBias, curve.maxXBias);
        ASSERT_GE(now.yBias, curve.minYBias);
        ASSERT_LE(now.yBias, curve.maxYBias);
        moved += std::fabs(now.xBend - last.xBend) + std::fabs(now.yBend - last.yBend);
        last = now;
    }
    // Over 3000 steps of 0.015 xBend alone could travel 45, so 1 is a loose bound that just
    // catches a bend stuck in place or on a limit.
    EXPECT_GT(moved, 1.0f) << "the bend should wander, not stand";
}

TEST_F(PresentationTest, BendStartingOutsideItsLimitsIsClampedOnTheFirstRunningStep) {
    // Three values start above their upper limit and xBias at −40 below its lower one. Each must
    // land exactly on the limit it passed, not creep back at its rate, hence the exact
    // comparisons.
    CurvedController& curve = Curve({5, 3, -40, 400});
    const CurvedWorld& bend = *curve.gameObject().GetComponent<CurvedWorld>();
    Frames(1, 0.02);  // draws the four rates
    Frames(1, 0.02);  // the first running step
    EXPECT_EQ(curve.maxXBend, bend.xBend);
    EXPECT_EQ(curve.maxYBend, bend.yBend);
    EXPECT_EQ(curve.minXBias, bend.xBias);
    EXPECT_EQ(curve.maxYBias, bend.yBias);
}

TEST_F(PresentationTest, BendHoldsOutsidePlayAndIsSwitchedOffByTheSetting) {
    // The first three rows hold the bend by status: its values stand still but it stays the active
    // one. The last row is in play with the setting at 0, which switches the driver off and takes
    // the bend out of use.
    struct Case {
        StatusGame status;
        int curvedWorld;
        bool bendActive;
    };
    for (Case c : {Case{StatusGame::pause, 1, true}, {StatusGame::menu, 1, true}, {StatusGame::flyScene, 1, true},
                   {StatusGame::play, 0, false}}) {
        StateResets::ResetAll();
        Modules::statusGame = c.status;
        Modules::curvedWorld = c.curvedWorld;
        CurvedController& curve = Curve({0.2f, -1, 12, 12});
        const CurvedWorld& bend = *curve.gameObject().GetComponent<CurvedWorld>();
        Frames(200, 0.02);
        EXPECT_EQ(0.2f, bend.xBend) << "status " << int(c.status) << " curvedWorld " << c.curvedWorld;
        EXPECT_EQ(12.0f, bend.yBias);
        EXPECT_EQ(c.bendActive, CurvedWorld::active() == &bend) << "curvedWorld " << c.curvedWorld;
        EXPECT_EQ(c.bendActive, curve.enabled());
    }
}

TEST_F(PresentationTest, FlightFogClosesAndTheBackdropFadesWithHeight) {
    struct Case {
        float height, start, end, alpha;
    };
    Material* backdrop = TestMaterial("backdrop");
    GameObject* hero = GameObject::Create("Hero");
    Modules::mainCharacter = hero;
    auto& fog = GameObject::Create("Camera")->AddComponent<ChangeHeightFog>();
    fog.matBGFakeCity = backdrop;
    // At 25 the three values are half of those on the ground: 35 of 70, 65 of 130, 0.5 of 1. At 60
    // the start and the alpha have come down to 0, while the end stops at 30.
    for (Case c : {Case{0, 70, 130, 1}, {25, 35, 65, 0.5f}, {60, 0, 30, 0}}) {
        Modules::statusGame = StatusGame::flyScene;
        hero->transform().SetPosition({0, c.height, 0});
        Frames(1, 0.02);
        EXPECT_FLOAT_EQ(c.start, RenderSettings::fogStartDistance) << "height " << c.height;
        EXPECT_FLOAT_EQ(c.end, RenderSettings::fogEndDistance) << "height " << c.height;
        EXPECT_FLOAT_EQ(c.alpha, backdrop->color.a) << "height " << c.height;
        EXPECT_EQ(c.alpha < 1, backdrop->transparent) << "the fading backdrop must blend";
    }
    // Outside a flight the fog stays where it is; the reset puts the ground values back.
    Modules::statusGame = StatusGame::play;
    hero->transform().SetPosition({0, 10, 0});
    Frames(1, 0.02);
    EXPECT_FLOAT_EQ(0, RenderSettings::fogStartDistance);
    fog.ResetValue();
    EXPECT_FLOAT_EQ(70, RenderSettings::fogStartDistance);
    EXPECT_FLOAT_EQ(130, RenderSettings::fogEndDistance);
    EXPECT_FLOAT_EQ(1, backdrop->color.a);
    EXPECT_FALSE(backdrop->transparent);
}

TEST_F(PresentationTest, FlightFogWithoutBackdropOrHeroStillWorks) {
    auto& fog = GameObject::Create("Camera")->AddComponent<ChangeHeightFog>();
    Modules::statusGame = StatusGame::flyScene;
    Frames(1, 0.02);  // no hero: nothing changes
    EXPECT_FLOAT_EQ(70, RenderSettings::fogStartDistance);
    GameObject* hero = GameObject::Create("Hero");
    hero->transform().SetPosition({0, 25, 0});
    // The hero is set after the component has already run, so the component must look it up again
    // on later frames. At 25 it gives the same 35 as in the test with a backdrop.
    Modules::mainCharacter = hero;
    Frames(1, 0.02);
    EXPECT_FLOAT_EQ(35, RenderSettings::fogStartDistance);
    fog.ResetValue();
    EXPECT_FLOAT_EQ(130, RenderSettings::fogEndDistance);
}

TEST_F(PresentationTest, FenceLightCyclesEveryFiveToTenSeconds) {
    struct Case {
        bool yellow;
        std::vector<std::string> order;
    };
    // The lamp starts on red, so the first change seen is to green. Yellow comes between green and
    // red and is skipped when its material isn't set. Six changes cover two full rounds with
    // yellow and three without.
    for (const Case& c : {Case{true, {"green", "yellow", "red", "green", "yellow", "red"}},
                          Case{false, {"green", "red", "green", "red", "green", "red"}}}) {
        GameObject* lamp = GameObject::Create("Lamp");
        auto& renderer = lamp->AddComponent<MeshRenderer>();
        auto& light = lamp->AddComponent<ChangeLightFence>();
        light.lightRed = TestMaterial("red");
        light.lightGreen = TestMaterial("green");
        if (c.yellow) light.lightYellow = TestMaterial("yellow");
        Frames(1, 0.1);
        ASSERT_TRUE(renderer.material);
        EXPECT_EQ("red", renderer.material->name);
        std::vector<std::string> seen;
        double lastChange = Time::time;
        std::string shown = "red";
        // Six gaps of at most 10 s take 60 s, and both cases share one clock, so 200 is beyond
        // what they need together; it ends the loop if a lamp stops changing.
        while (seen.size() < c.order.size() && Time::time < 200) {
            Frames(1, 0.1);
            if (renderer.material->name == shown) continue;
            shown = renderer.material->name;
            seen.push_back(shown);
            const double gap = Time::time - lastChange;
            // The material is looked at once per 0.1 s frame, so a measured gap can differ from
            // the real one by about a frame; 0.15 covers that.
            EXPECT_GE(gap, 5 - 0.15) << shown;
            EXPECT_LE(gap, 10 + 0.15) << shown;
            lastChange = Time::time;
        }
        EXPECT_EQ(c.order, seen) << (c.yellow ? "with yellow" : "without yellow");
        Destroy(lamp);
    }
}

TEST_F(PresentationTest, SkyTurnsUnlessEffectsAreLowestAndWithoutMaterialDoesNothing) {
    struct Case {
        int reducedEffect;
        bool turns;
    };
    for (Case c : {Case{0, true}, {1, true}, {2, false}}) {
        Modules::reducedEffect = c.reducedEffect;
        Material* sky = TestMaterial("sky");
        sky->rotation = 0;
        auto& turn = GameObject::Create("Sky")->AddComponent<RotateSkyBox>();
        turn.myMatSky = sky;
        turn.speed = 2;
        Frames(30, 0.1);
        // The clock runs on across the cases while each new sky starts at 0. After 3 s the
        // rotation is near 6, and after the second 3 s it has to be near 12, so it must follow the
        // clock and not the time since the sky appeared. One frame at speed 2 turns 0.2, which the
        // 0.21 allows.
        if (c.turns) EXPECT_NEAR(2 * Time::time, sky->rotation, 0.21) << "reducedEffect " << c.reducedEffect;
        else EXPECT_EQ(0, sky->rotation) << "reducedEffect " << c.reducedEffect;
        Destroy(&turn.gameObject());
    }
    GameObject::Create("Sky")->AddComponent<RotateSkyBox>();  // no material: nothing to turn, no fault
    Frames(3, 0.1);
}

TEST(SpeedLines, AimFollowsTheScreenShapeWithinItsLimits) {
    // The angles fit −120 + numChange × (aspect / 0.6 − 1). For 450/800 that adds 15 × (0.9375 −
    // 1) = −0.9375, giving −120.9375. The last row would come to about −153.3 and is held at −135,
    // the lower limit.
    struct Case {
        float aspect, numChange, angle;
    };
    for (Case c : {Case{3.0f / 5, 15, -120}, {450.0f / 800, 15, -120.9375f}, {0.2f, 15, -130}, {1, 15, -110},
                   {0.1f, 40, -135}}) {
        EXPECT_NEAR(c.angle, RotateParticleSpeed::Angle(c.aspect, c.numChange), 1e-3)
            << "aspect " << c.aspect << " numChange " << c.numChange;
    }
}

TEST_F(PresentationTest, OneShotEffectRemovesItselfUnlessItsExtraTimeIsNegative) {
    // A Ref turns false once its object is gone, so it can be checked after the removal, where a
    // plain pointer would dangle.
    Ref<GameObject> lasting = GameObject::Create("Lasting");
    lasting->AddComponent<DestroyParticle>().timeMore = -1;
    Ref<GameObject> brief = GameObject::Create("Brief");
    brief->AddComponent<DestroyParticle>().timeMore = 0.5f;
    // After 3 frames 0.3 s have passed, short of the 0.5 s of brief; five more make 0.8 s and it
    // must be gone.
    Frames(3, 0.1);
    EXPECT_TRUE(brief) << "removed before its time";
    Frames(5, 0.1);
    EXPECT_FALSE(brief);
    Frames(100, 0.1);
    EXPECT_TRUE(lasting);
}

// A pooled copy goes back to its pool (switched off, not destroyed) at its time and plays again
// on each showing; a lasting one (timeMore < 0) stays on.
TEST_F(PresentationTest, APooledOneShotSwitchesOffAtItsTimeAndPlaysAgainOnEachShowing) {
    const auto pooledCopy = [](float timeMore) {
        Ref<GameObject> o = GameObject::Create("Pooled");
        auto& p = o->AddComponent<ParticleSystem>();
        // The particle system doesn't start by itself, so particles counted later show that the
        // one-shot component played it.
        p.playOnAwake = false;
        p.looping = false;
        p.duration = 0.3f;
        p.emissionRate = 50;
        // Particles live for 2 s, longer than the 0.5 s after which the copy switches off, so the
        // switching follows duration plus timeMore and doesn't wait for the last particle.
        p.startLifetime = {2, 2};
        auto& once = o->AddComponent<DestroyParticle>();
        once.pooled = true;
        once.timeMore = timeMore;
        o->SetActive(false);
        return o;
    };
    Ref<GameObject> brief = pooledCopy(0.2f);  // off 0.5 s after each showing
    Ref<GameObject> lasting = pooledCopy(-1);
    lasting->SetActive(true);
    for (int showing = 0; showing < 2; ++showing) {
        brief->SetActive(true);
        Frames(3, 0.1);
        ASSERT_TRUE(brief);
        EXPECT_TRUE(brief->activeSelf()) << "off before its time, showing " << showing;
        EXPECT_GT(brief->GetComponent<ParticleSystem>()->particleCount(), 0) << "showing " << showing;
        Frames(3, 0.1);
        ASSERT_TRUE(brief) << "a pooled copy is never destroyed";
        EXPECT_FALSE(brief->activeSelf()) << "showing " << showing;
        // Particles of the first showing could still be alive in the second, so they are cleared;
        // a count above 0 then proves a new play.
        brief->GetComponent<ParticleSystem>()->Clear();
    }
    Frames(50, 0.1);
    EXPECT_TRUE(lasting && lasting->activeSelf());
}

// The self-hiding pieces and the banner's sound: DisableMe on its call, AutoDisableMe once its
// picture arrives (not before), PlayAudioOnEnable at every switching on.
TEST_F(PresentationTest, SelfHidingPiecesHideWhenToldOrWhenThePictureArrivesAndTheBannerSoundsEachShowing) {
    AudioSettings settings;
    settings.silent = true;
    Audio::Init(settings);
    auto& player = GameObject::Create("Player")->AddComponent<AudioSource>();
    player.playOnAwake = false;
    Modules::audioSource.push_back(&player);
    Modules::audioBonusText = CreateAudioClip("bonusText", 1, 8000, std::vector<int16_t>(8000, 0));

    GameObject* banner = GameObject::Create("Banner");
    banner->SetActive(false);
    banner->AddComponent<PlayAudioOnEnable>();
    for (int showing = 0; showing < 2; ++showing) {
        // Stopped first, and no frame is run before the check, so the playing must come from the
        // switching on itself.
        player.Stop();
        banner->SetActive(true);
        EXPECT_TRUE(player.isPlaying()) << "showing " << showing;
        EXPECT_EQ(Modules::audioBonusText.Get(), player.clip.Get());
        banner->SetActive(false);
    }

    GameObject* ending = GameObject::Create("Ending");
    ending->AddComponent<DisableMe>().DisableObjects();
    EXPECT_FALSE(ending->activeSelf());

    GameObject* waiting = GameObject::Create("Waiting");
    auto& image = GameObject::Create("Avatar")->AddComponent<Image>();
    waiting->AddComponent<AutoDisableMe>().imageCheck = &image;
    Frames(5, 0.02);
    EXPECT_TRUE(waiting->activeSelf()) << "no picture yet";
    const uint8_t pixel[4] = {255, 255, 255, 255};
    image.sprite = Sprite::Create("avatar", 1, 1, pixel);
    Frames(2, 0.02);
    EXPECT_FALSE(waiting->activeSelf()) << "the picture arrived";
    // The module list holds a pointer to the player, so it is emptied here to keep it from
    // outliving this test's object.
    Modules::audioSource.clear();
    Audio::Shutdown();
}

// Each district draws its own far skyline (old town below downtown), built once, and the
// backdrop swaps to the track's scene as it changes.
TEST_F(PresentationTest, TheFarCityShowsTheSkylineOfTheTracksDistrict) {
    // Height of a mesh as its highest vertex; an empty mesh would give −1e9.
    const auto top = [](const Mesh* m) {
        float y = -1e9f;
        for (const glm::vec3& p : m->positions) y = std::max(y, p.y);
        return y;
    };
    Mesh* oldtown = WorldKit::Backdrop("oldtown");
    Mesh* harbour = WorldKit::Backdrop("harbour");
    Mesh* downtown = WorldKit::Backdrop("downtown");
    EXPECT_NE(oldtown, harbour);
    EXPECT_NE(harbour, downtown);
    EXPECT_EQ(oldtown, WorldKit::Backdrop("oldtown")) << "built once";
    EXPECT_LT(top(oldtown), top(downtown));

    GameObject* city = BuildFakeCity();
    auto* skyline = city->GetComponent<FakeCitySkyline>();
    ASSERT_TRUE(skyline);
    // The loop below reads entries 0 to 2, so fewer than three must stop the test here.
    ASSERT_GE(skyline->sceneSkylines.size(), 3u);
    GameObject* camera = GameObject::Create("Track");
    auto& track = camera->AddComponent<TerrainController>();
    const auto shown = [&] { return city->GetComponent<MeshRenderer>()->mesh.Get(); };
    // The return from 2 to 1 shows that a skyline can come back, and it leaves the harbour up for
    // the two checks after the loop.
    for (int scene : {0, 1, 2, 1}) {
        track.indexScenesNow = scene;
        Engine::Frame(1.0 / 60);
        EXPECT_EQ(skyline->sceneSkylines[static_cast<size_t>(scene)].Get(), shown()) << "scene " << scene;
    }
    EXPECT_EQ(harbour, shown()) << "the shipped city's scene 1 is the harbour";
    track.indexScenesNow = 99;  // no such scene: the skyline shown stays
    Engine::Frame(1.0 / 60);
    EXPECT_EQ(harbour, shown());
}
