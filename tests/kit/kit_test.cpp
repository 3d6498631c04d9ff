/*
 * Checks the shipped kit as a whole: its rosters, models, clips, fittings, pickups, effects, icons
 * and sounds must exist, fit together and differ where a player has to tell them apart. The kit is
 * loaded once for the suite and shared by the tests, while the other state is reset around each of
 * them, so models are built anew in every test that needs them. Many tests walk a roster or a list
 * of names, build each entry and follow the names it holds, such as clips, bones and bodies, to
 * what they refer to. Unknown names and codes must give null or an empty picture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "game/kit/kit.h"
#include "platform/anim/anim.h"
#include "platform/audio/audio.h"
#include "platform/core/core.h"

namespace {

class KitTest : public ::testing::Test {
protected:
    // Runs once before the first test. The tests only read the loaded kit; one that changed it
    // would change it for those that follow.
    static void SetUpTestSuite() {
        SetLogQuiet(true);
        ASSERT_TRUE(Kit::Load()) << "content/kit must load without errors";
    }
    // Reset on both sides, so a test starts fresh even after one that stopped halfway. The loaded
    // kit has to outlive this reset, as it is not loaded again.
    void SetUp() override { StateResets::ResetAll(); }
    void TearDown() override { StateResets::ResetAll(); }
};

// Takes a single text or a list of them and keeps those that begin with '@', without that sign:
// "@hero/runNormal" gives "hero/runNormal". Null, empty text and plain values are passed over, so
// an empty result means that the field refers to nothing.
std::vector<std::string> AssetRefs(const Json& value) {
    std::vector<std::string> out;
    auto take = [&](const Json& v) {
        if (v.is_string() && !v.get<std::string>().empty() && v.get<std::string>()[0] == '@')
            out.push_back(v.get<std::string>().substr(1));
    };
    if (value.is_array())
        for (const Json& v : value) take(v);
    else take(value);
    return out;
}

// The clip fields of the character component, one per animation kind the hero can request.
const char* const kHeroClipFields[] = {
    "aniRunNormal", "aniRunMagnet", "aniRunSkis", "aniRunSkisMagnet", "aniRunRocket", "aniRunRocketMagnet",
    "aniRunJumper", "aniRunCable", "aniRunCableMagnet", "aniRunBonus", "aniJumpNormal", "aniJumpPower",
    "aniJumpMagnet", "aniJumpMagnetPower", "aniJumpSkis", "aniJumpSkisPower", "aniJumpSkisMagnet",
    "aniJumpSkisMagnetPower", "aniDownNormal", "aniDownMagnet", "aniDownSkis", "aniDownSkisMagnet", "aniLeftNormal",
    "aniRightNormal", "aniLeftMagnet", "aniRightMagnet", "aniLeftRocket", "aniRightRocket", "aniLeftRocketMagnet",
    "aniRightRocketMagnet", "aniLeftSkis", "aniRightSkis", "aniLeftSkisMagnet", "aniRightSkisMagnet", "aniLeftCable",
    "aniRightCable", "aniLeftCableMagnet", "aniRightCableMagnet", "aniLeftSkisWall", "aniRightSkisWall",
    "aniLeftSkisWallMagnet", "aniRightSkisWallMagnet", "aniFallNormal", "aniFallMagnet", "aniFallSkis",
    "aniFallSkisMagnet", "aniFallRocket", "aniFallJumper", "aniFallCable", "aniDieFront", "aniDieBack",
    "aniDieBackScene", "aniDieCatch", "aniMoveUp", "aniDriver", "aniMoveDown", "aniIdleMenu", "aniActionMenu",
    "aniOhNoMenu", "aniSideLeft", "aniSideRight", "aniCallSkis"};
// Fields that hold a list the hero picks from at random.
const char* const kHeroClipLists[] = {"aniJumpNormal", "aniJumpPower", "aniJumpMagnet", "aniJumpMagnetPower",
                                      "aniJumpSkis", "aniJumpSkisPower", "aniJumpSkisMagnet",
                                      "aniJumpSkisMagnetPower", "aniDownNormal", "aniDownMagnet", "aniDownSkis",
                                      "aniDownSkisMagnet", "aniLeftCable", "aniRightCable", "aniLeftCableMagnet",
                                      "aniRightCableMagnet"};

}  // namespace

TEST_F(KitTest, RostersMatchTheInformationCards) {
    const auto& heroes = Kit::Characters();
    ASSERT_EQ(9u, heroes.size());
    std::set<int> notes;
    std::set<std::string> bodies;
    for (size_t i = 0; i < heroes.size(); ++i) {
        // Builds the three-digit code from the position: i = 0 gives "001", i = 8 gives "009" and
        // i = 9 gives "010". Only the boards get as far as the last of these.
        const std::string code = std::string(i + 1 < 10 ? "00" : "0") + std::to_string(i + 1);
        EXPECT_EQ(code, heroes[i].code) << "characters are listed in card order";
        // The card index counts from 0 while the codes count from 1, so character "003" has card
        // 2. Inserting a character in the middle shifts the cards of those after it.
        EXPECT_EQ(static_cast<int>(i), heroes[i].noteHero);
        EXPECT_FALSE(heroes[i].codeBody.empty());
        // The code is held twice, once as a field and once inside the component's values; the two
        // must not drift apart.
        EXPECT_EQ(heroes[i].code, heroes[i].heroFields.value("idHero", std::string()));
        notes.insert(heroes[i].noteHero);
        bodies.insert(heroes[i].codeBody);
    }
    EXPECT_EQ(9u, notes.size());
    // Characters may share a body, so the set is smaller than the roster; this sets the least
    // variety allowed.
    EXPECT_GE(bodies.size(), 3u) << "the bodies come in several builds";

    const auto& boards = Kit::Boards();
    ASSERT_EQ(10u, boards.size());
    for (size_t i = 0; i < boards.size(); ++i) {
        const std::string code = std::string(i + 1 < 10 ? "00" : "0") + std::to_string(i + 1);
        EXPECT_EQ(code, boards[i].code);
        EXPECT_EQ(static_cast<int>(i), boards[i].noteSkis);
        EXPECT_NE(nullptr, Kit::BoardMesh(boards[i].code));
    }
    // Codes just outside the rosters give null. "010" is a good board code but no character, so
    // the two rosters are not mixed up either.
    EXPECT_EQ(nullptr, Kit::FindCharacter("010"));
    EXPECT_EQ(nullptr, Kit::BuildCharacter("000"));
    EXPECT_EQ(nullptr, Kit::BuildBoard("011"));
}

TEST_F(KitTest, EveryClipTheTemplatesNameExists) {
    for (const KitCharacter& c : Kit::Characters()) {
        for (const char* field : kHeroClipFields) {
            // Has to stop the test, because reading an absent key from a constant Json in the next
            // line is undefined.
            ASSERT_TRUE(c.heroFields.contains(field)) << c.code << " has no " << field;
            const auto refs = AssetRefs(c.heroFields[field]);
            EXPECT_FALSE(refs.empty()) << c.code << "." << field << " names no clip";
            for (const std::string& name : refs)
                EXPECT_NE(nullptr, Kit::FindClip(name)) << c.code << "." << field << " names a missing clip " << name;
        }
        // AssetRefs accepts a single text as well as a list, so the check above would not notice a
        // list field written as one name.
        for (const char* field : kHeroClipLists)
            EXPECT_TRUE(c.heroFields[field].is_array()) << c.code << "." << field << " must be a list";
        // These three are plain clip names without the '@', so they are looked up directly.
        for (const std::string& pose : {c.modelIdelStun, c.modelIdelWin, c.modelIdelLose})
            EXPECT_NE(nullptr, Kit::FindClip(pose)) << c.code << " result model holds a missing clip " << pose;
        // The sale badge is optional: an absent field gives null, AssetRefs finds nothing in it
        // and the loop is skipped. A badge that is named must exist.
        for (const std::string& icon : AssetRefs(c.heroFields.value("iconSale", Json())))
            EXPECT_NE(nullptr, Assets::Find<Sprite>(icon)) << c.code << " sale badge " << icon;
    }
    const Json& chaser = Kit::ChaserFields();
    for (const char* field : {"aniRun", "aniJump", "aniFall", "aniStan", "aniAttack", "aniIdleStart"}) {
        const auto refs = AssetRefs(chaser.value(field, Json()));
        // Unlike the hero's lists, each of these fields must name exactly one clip, which the next
        // line then reads.
        ASSERT_EQ(1u, refs.size()) << "chaser." << field;
        EXPECT_NE(nullptr, Kit::FindClip(refs[0])) << "chaser." << field << " names a missing clip " << refs[0];
    }
    // Further behind means a smaller z. If both fields were absent, the defaults would compare 0 <
    // 0 and fail as well.
    EXPECT_LT(chaser.value("pointZFar", 0.0f), chaser.value("pointZNear", 0.0f)) << "far lies further behind";
}

TEST_F(KitTest, ClipsDriveBonesEveryBodyHasAndLoopsCloseSeamlessly) {
    // Without this, an empty clip list would let the loops below pass without checking anything.
    ASSERT_FALSE(Kit::Clips().empty());
    std::vector<GameObject*> bodies;
    for (const KitCharacter& c : Kit::Characters()) bodies.push_back(Kit::BuildCharacter(c.code));
    bodies.push_back(Kit::BuildChaser());
    for (const AnimationClip* clip : Kit::Clips()) {
        EXPECT_GT(clip->length, 0.0f) << clip->name;
        for (const AnimationTrack& track : clip->tracks) {
            // Every clip is tried on every body, the hero's clips on the chaser too, so all bodies
            // must share the same bone paths.
            for (GameObject* body : bodies)
                EXPECT_NE(nullptr, body->FindPath(track.path)) << clip->name << " drives " << track.path
                                                               << ", which " << body->name() << " lacks";
            // Takes the name after the last slash. For a path without one, rfind gives npos and
            // adding 1 wraps to 0, so the whole path is kept, as with "Motion".
            const std::string bone = track.path.substr(track.path.rfind('/') + 1);
            // A position track overwrites where the bone rests. On a limb it would force one
            // body's proportions on all the others, so only Motion and BoneSkis may be moved and
            // the rest may only turn.
            EXPECT_TRUE(track.kind == AnimationTrack::Kind::rotation ||
                        (track.kind == AnimationTrack::Kind::position && (bone == "Motion" || bone == "BoneSkis")))
                << clip->name << " moves " << track.path << ", whose rest place differs between bodies";
            ASSERT_FALSE(track.times.empty()) << clip->name << "/" << track.path;
            // The small allowance covers rounding in the time of the last key.
            EXPECT_LE(track.times.back(), clip->length + 1e-3f) << clip->name << "/" << track.path;
            // A clip played once may end anywhere, and a single key has no second end to compare
            // with.
            if (clip->wrapMode != WrapMode::loop || track.times.size() < 2) continue;
            // Rotations compare as turns (a full flip ends where it began), positions as points.
            const size_t n = static_cast<size_t>(track.components);
            const float* first = &track.values.front();
            // The values of the keys lie one after another, n floats each. A rotation with 3 keys
            // has 12 values, and its last key starts at index 8.
            const float* last = &track.values[track.values.size() - n];
            bool same = true;
            if (track.kind == AnimationTrack::Kind::rotation) {
                // The constructor takes w first, so the keys are stored as w, x, y, z. A rotation
                // and its negative are the same turn, which is why the absolute value is taken.
                // The limit of 0.9999 allows a gap of about 1.6 degrees.
                same = std::abs(glm::dot(glm::quat(first[0], first[1], first[2], first[3]),
                                         glm::quat(last[0], last[1], last[2], last[3]))) > 0.9999f;
            } else {
                for (size_t i = 0; i < n; ++i) same = same && std::abs(first[i] - last[i]) < 0.005f;
            }
            EXPECT_TRUE(same) << clip->name << "/" << track.path << " jumps where the loop closes";
        }
    }
    // Holds BonePath to the real hierarchy: the full path must lead to the bone, where Find would
    // be content with its name at any depth.
    for (std::string_view bone : Kit::BoneNames())
        EXPECT_NE(nullptr, bodies.front()->FindPath(Kit::BonePath(bone))) << bone;
}

TEST_F(KitTest, BodiesPlayTheirClipsOnTheirOwnPlayer) {
    GameObject* hero = Kit::BuildCharacter("001");
    ASSERT_NE(nullptr, hero);
    auto* player = hero->GetComponent<Animation>();
    ASSERT_NE(nullptr, player);
    EXPECT_TRUE(player->IsPlaying("hero/idleMenu")) << "a fresh body idles as in the menu";
    // One body is asked for the clips of every character, not just its own, so each player must
    // hold all of them.
    for (const KitCharacter& c : Kit::Characters())
        for (const char* field : kHeroClipFields)
            for (const std::string& name : AssetRefs(c.heroFields[field]))
                EXPECT_NE(nullptr, player->GetState(name)) << "the player lacks " << name;

    // Two bones are watched: the thigh shows the stride of the run, and Motion shows the body
    // sinking in the roll.
    GameObject* thigh = hero->FindPath(Kit::BonePath("LegUpperL"));
    GameObject* motion = hero->FindPath("Motion");
    ASSERT_TRUE(thigh && motion);
    ASSERT_TRUE(player->Play("hero/runNormal"));
    const float runLength = player->ClipLength("hero/runNormal");
    player->Advance(0.1f, 0.1f);
    const glm::quat a = thigh->transform().localRotation();
    EXPECT_GT(glm::angle(a), glm::radians(5.0f)) << "the run swings the thigh";
    // One full length further the clip is at the same point of its cycle, 0.1 s in, so the thigh
    // must be back in the turn stored in `a`.
    player->Advance(runLength, runLength);
    EXPECT_NEAR(1.0f, std::abs(glm::dot(a, thigh->transform().localRotation())), 1e-4f) << "a loop repeats";
    // Half a length more puts the stride on the other leg. Without this check, a thigh that froze
    // after the first step would pass the one above.
    player->Advance(0.5f * runLength, 0.5f * runLength);
    EXPECT_LT(std::abs(glm::dot(a, thigh->transform().localRotation())), 0.9999f) << "half a stride later it differs";

    // A roll takes the body down to the ground and ends standing, as a clip played once.
    ASSERT_TRUE(player->Play("hero/downNormal"));
    const float rollLength = player->ClipLength("hero/downNormal");
    // At 40 percent of the roll the body is near its lowest point.
    player->Advance(0.4f * rollLength, 0.4f * rollLength);
    EXPECT_LT(motion->transform().localPosition().y, -0.2f);
    // Another full length brings the time to 1.4 lengths, well past the end, so a clip played once
    // must have stopped by now.
    player->Advance(rollLength, rollLength);
    EXPECT_FALSE(player->IsPlaying("hero/downNormal"));
    EXPECT_GT(motion->transform().localPosition().y, -0.1f);

    // After the roll and the run, both bones must be back at rest: Motion at its origin, and the
    // thigh unturned, which is a w of 1 or -1.
    Kit::ResetPose(*hero);
    EXPECT_EQ(glm::vec3(0.0f), motion->transform().localPosition());
    EXPECT_NEAR(1.0f, std::abs(thigh->transform().localRotation().w), 1e-6f);

    GameObject* chaser = Kit::BuildChaser();
    auto* chaserPlayer = chaser->GetComponent<Animation>();
    ASSERT_NE(nullptr, chaserPlayer);
    EXPECT_TRUE(chaserPlayer->IsPlaying("chaser/idleStart"));
    EXPECT_EQ(nullptr, chaserPlayer->GetState("hero/runNormal")) << "the chaser holds its own clips only";

    // A copy of a template keeps the clips.
    GameObject* copy = Instantiate(*hero);
    EXPECT_NE(nullptr, copy->GetComponent<Animation>()->GetState("hero/dieCatch"));

    // The menu graph idles, plays the character's own action on its trigger and comes back.
    GameObject* shown = Kit::BuildCharacter("006");
    // Both components would pose the same bones; with the player off, only the graph moves the
    // body.
    shown->GetComponent<Animation>()->SetEnabled(false);
    auto& animator = shown->AddComponent<Animator>();
    animator.controller = Kit::MenuController("006");
    ASSERT_TRUE(animator.controller);
    EXPECT_EQ(nullptr, Kit::MenuController("010"));
    // The graph is stepped before the trigger is set, to see that it starts in the idle state by
    // itself. The trigger then takes effect in the next step.
    animator.Advance(0.1f, 0.1f);
    EXPECT_TRUE(animator.IsInState("IdleMenu"));
    animator.SetTrigger("TriPlay");
    animator.Advance(0.1f, 0.1f);
    ASSERT_TRUE(animator.IsInState("ActionMenu"));
    // The index is valid here because the line above found the graph in this very state. Each
    // character has its own action clip, and "006" has the kick.
    const int action = animator.controller->FindState("ActionMenu");
    EXPECT_EQ("hero/actionMenuKick", animator.controller->states[static_cast<size_t>(action)].clip->name);
    // Forty steps of 0.1 s make 4 s, by which time the action must have ended and the graph
    // returned to idling without another trigger.
    for (int i = 0; i < 40; ++i) animator.Advance(0.1f, 0.1f);
    EXPECT_TRUE(animator.IsInState("IdleMenu")) << "the action plays once";

    // The result-page model stands in its pose at once.
    GameObject* stunned = Kit::BuildCharacterPose("001", "hero/idleStun");
    ASSERT_NE(nullptr, stunned);
    EXPECT_LT(stunned->FindPath("Motion")->transform().localPosition().y, -0.3f) << "sitting on the ground";
    EXPECT_TRUE(stunned->GetComponent<Animation>()->IsPlaying("hero/idleStun"));
}

TEST_F(KitTest, EveryBodyHasTheSkeletonAndItsOwnLook) {
    // A set of fingerprints: two bodies with the same one collapse into a single entry, and the
    // sizes compared at the end then differ.
    std::set<std::vector<float>> looks;
    std::vector<GameObject*> all;
    for (const KitCharacter& c : Kit::Characters()) all.push_back(Kit::BuildCharacter(c.code));
    all.push_back(Kit::BuildChaser());
    for (GameObject* body : all) {
        ASSERT_NE(nullptr, body);
        for (std::string_view bone : Kit::BoneNames())
            EXPECT_NE(nullptr, body->Find(bone)) << body->name() << " lacks the bone " << bone;
        std::vector<MeshRenderer*> renderers;
        body->GetComponentsInChildren(renderers);
        EXPECT_GE(renderers.size(), 15u) << body->name();
        // A fingerprint of the head and the chest: size and colour.
        std::vector<float> print;
        for (const char* part : {"Head", "Chest"}) {
            const Mesh* mesh = body->Find(part)->GetComponent<MeshRenderer>()->mesh.Get();
            ASSERT_NE(nullptr, mesh);
            const glm::vec3 lo = mesh->boundsMin(), hi = mesh->boundsMax();
            // Seven numbers for the shape and three for the colour below give 10 per part and 20
            // per body. They are compared exactly, so the slightest difference in size or colour
            // counts as another look.
            print.insert(print.end(), {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, static_cast<float>(mesh->vertexCount())});
            glm::vec4 mean(0.0f);
            for (const auto& col : mesh->colors) mean += col;
            // The lower limit of 1 avoids dividing by zero for a mesh without vertex colours,
            // whose mean then stays at 0.
            mean /= static_cast<float>(std::max<size_t>(1, mesh->colors.size()));
            print.insert(print.end(), {mean.r, mean.g, mean.b});
        }
        looks.insert(print);
    }
    EXPECT_EQ(all.size(), looks.size()) << "no two characters look alike";
    // The chaser is shown and hidden through its direct children.
    GameObject* chaser = all.back();
    EXPECT_NE(nullptr, chaser->Find("Motion"));
    // Finding Motion is not enough: it must hang directly below the chaser, or switching the
    // direct children would miss it.
    EXPECT_EQ(chaser, chaser->Find("Motion")->parent());
    // The spare board waits on the back, hidden, until a board is owned.
    GameObject* spare = all.front()->Find("MeshShowSkis");
    ASSERT_NE(nullptr, spare);
    // Find returns the board although it is switched off, so code that wants to show it can look
    // it up by name.
    EXPECT_FALSE(spare->activeSelf());
    EXPECT_EQ("BoneBack", spare->parent()->name());
}

TEST_F(KitTest, EveryFittingNamesABoneOfItsBodyAndEveryBodyIsFitted) {
    std::map<std::string, GameObject*> bodies;
    // Several characters can share a body, so the first one met stands for it and each body is
    // built once.
    for (const KitCharacter& c : Kit::Characters())
        if (!bodies.count(c.codeBody)) bodies[c.codeBody] = Kit::BuildCharacter(c.code);
    for (std::string_view name : kCarriedNames) {
        const auto& fitting = Kit::Fitting(name);
        ASSERT_FALSE(fitting.empty()) << name;
        for (const SetupItemBody& e : fitting) {
            auto it = bodies.find(e.codeBody);
            if (it == bodies.end()) {
                // Recorded without ending the test, so the remaining fittings are still checked in
                // the same run.
                ADD_FAILURE() << name << " fits body " << e.codeBody << ", which no character has";
                continue;
            }
            EXPECT_NE(nullptr, it->second->Find(e.nameBoneAdd)) << name << " on " << e.codeBody << ": no bone " << e.nameBoneAdd;
            // The smallest of the three scales must be above zero: a zero would flatten the model
            // and a negative one would mirror it.
            EXPECT_GT(std::min({e.localScale.x, e.localScale.y, e.localScale.z}), 0.0f) << name << " on " << e.codeBody;
        }
        // The other direction of the loop above. That one checks that each fitting belongs to a
        // body, this one that no body is left without a fitting.
        for (const auto& [code, body] : bodies) {
            GameObject* model = Kit::BuildCarried(name);
            ASSERT_NE(nullptr, model) << name;
            const ItemAddHero* fit = model->GetComponent<ItemAddHero>();
            ASSERT_NE(nullptr, fit) << name << " carries no fitting list";
            EXPECT_NE(nullptr, fit->Find(code)) << name << " has no entry for body " << code;
        }
    }
    EXPECT_EQ(nullptr, Kit::BuildCarried("Umbrella"));
}

TEST_F(KitTest, FittingListsSurviveAPrefabRoundTrip) {
    GameObject* magnet = Kit::BuildCarried("Magnet");
    ASSERT_NE(nullptr, magnet);
    // The fitting list is a list of structs, so each field has to be written and read back. A
    // field added to SetupItemBody needs its own comparison in the loop below.
    const Json saved = Prefab::Save(*magnet);
    GameObject* copy = Prefab::Load(saved);
    ASSERT_NE(nullptr, copy);
    const ItemAddHero* a = magnet->GetComponent<ItemAddHero>();
    const ItemAddHero* b = copy->GetComponent<ItemAddHero>();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->setupItem.size(), b->setupItem.size());
    for (size_t i = 0; i < a->setupItem.size(); ++i) {
        EXPECT_EQ(a->setupItem[i].codeBody, b->setupItem[i].codeBody);
        EXPECT_EQ(a->setupItem[i].nameBoneAdd, b->setupItem[i].nameBoneAdd);
        EXPECT_EQ(a->setupItem[i].localPoint, b->setupItem[i].localPoint);
        EXPECT_EQ(a->setupItem[i].localAngle, b->setupItem[i].localAngle);
        EXPECT_EQ(a->setupItem[i].localScale, b->setupItem[i].localScale);
    }
    // Copying an object directly need not go through Save and Load, so it is checked separately.
    GameObject* clone = Instantiate(*magnet);
    ASSERT_EQ(a->setupItem.size(), clone->GetComponent<ItemAddHero>()->setupItem.size());
}

TEST_F(KitTest, EveryShownPickupKindHasAModelAndMarkersStayInvisible) {
    // Meshes are told apart by address, so two kinds that shared one mesh would count once.
    std::set<const Mesh*> meshes;
    for (std::string_view kind : kTypeItemsNames) {
        GameObject* item = Kit::BuildPickup(kind);
        // The two markers only mark places on the road, so they must build nothing, and they have
        // no model to examine below.
        if (kind == "startTunner" || kind == "endTunner") {
            EXPECT_EQ(nullptr, item) << kind << " is an invisible marker";
            continue;
        }
        ASSERT_NE(nullptr, item) << kind;
        GameObject* model = item->Find("Model");
        ASSERT_NE(nullptr, model) << kind << " needs a turning part named Model";
        const Mesh* mesh = model->GetComponent<MeshRenderer>()->mesh.Get();
        ASSERT_NE(nullptr, mesh) << kind;
        // Rules out a flat card of two triangles, while a plain box with its 12 would still pass.
        EXPECT_GT(mesh->triangleCount(), 10) << kind;
        meshes.insert(mesh);
    }
    // The 2 stands for the two markers skipped above. Another kind without a model has to be added
    // in both places.
    EXPECT_EQ(std::size(kTypeItemsNames) - 2, meshes.size()) << "each kind has a model of its own";
    EXPECT_NE(nullptr, Kit::BuildPickup("nextGate")->Find("PointFollow"));
    EXPECT_EQ(nullptr, Kit::BuildPickup("rocket"));

    std::set<const Mesh*> letters;
    for (char c = 'A'; c <= 'Z'; ++c) {
        GameObject* letter = Kit::BuildLetter(c);
        ASSERT_NE(nullptr, letter) << c;
        letters.insert(letter->Find("Model")->GetComponent<MeshRenderer>()->mesh.Get());
    }
    EXPECT_EQ(26u, letters.size());
    // Only capitals have a model; small letters and digits give null and are not converted.
    EXPECT_EQ(nullptr, Kit::BuildLetter('a'));
    EXPECT_EQ(nullptr, Kit::BuildLetter('1'));
    for (int i = 0; i < Kit::MissionItemCount(); ++i) {
        EXPECT_NE(nullptr, Kit::BuildMissionItem(i)) << i;
        EXPECT_NE(nullptr, Kit::FindIcon(Kit::MissionItemIcon(i))) << "mission item " << i << " has an icon";
    }
    // Valid numbers run from 0 to the count minus 1, so the count itself is the first that must
    // give null.
    EXPECT_EQ(nullptr, Kit::BuildMissionItem(Kit::MissionItemCount()));
    EXPECT_NE(nullptr, Kit::BuildRoadPiece());
}

TEST_F(KitTest, EffectsWaitForPlayAndPlayWhenAsked) {
    for (std::string_view name : kEffectNames) {
        GameObject* effect = Kit::BuildEffect(name);
        ASSERT_NE(nullptr, effect) << name;
        std::vector<ParticleSystem*> systems;
        effect->GetComponentsInChildren(systems);
        ASSERT_FALSE(systems.empty()) << name;
        for (ParticleSystem* p : systems) {
            // Checked on each system of the effect: a single one left to start by itself would
            // show the effect as soon as it was built.
            EXPECT_FALSE(p->playOnAwake) << name;
            EXPECT_FALSE(p->isPlaying()) << name;
        }
        // The system on the effect's own object is the one to play. An effect that only has
        // systems on its children is played through the first of them.
        ParticleSystem* main = effect->GetComponent<ParticleSystem>();
        if (!main) main = systems.front();
        main->Play();
        // A twentieth of a second is about three frames at 60 per second, so an effect has to
        // answer almost at once.
        main->Simulate(0.05f);
        EXPECT_GT(main->particleCount(), 0) << name << " emits once played";
    }
    EXPECT_EQ(nullptr, Kit::BuildEffect("fireworks"));
    GameObject* shadow = Kit::BuildBlobShadow();
    ASSERT_NE(nullptr, shadow);
    EXPECT_TRUE(shadow->GetComponent<MeshRenderer>()->material->transparent);
}

TEST_F(KitTest, WallSparksRestartOnTheSideAsked) {
    GameObject* board = Kit::BuildBoard("004");
    ASSERT_NE(nullptr, board);
    auto* sparks = board->GetComponent<PlaySparksSkis>();
    ASSERT_NE(nullptr, sparks);
    ASSERT_TRUE(sparks->parLeft && sparks->parRight);
    // Left is the side of negative x. This catches the two systems being swapped, which the
    // playing checks below would not notice.
    EXPECT_LT(sparks->parLeft->transform().localPosition().x, 0.0f);
    // True asks for the left side, so the right one must stay still.
    sparks->PlayParticle(true);
    sparks->parLeft->Simulate(0.1f);
    EXPECT_TRUE(sparks->parLeft->isPlaying());
    EXPECT_FALSE(sparks->parRight->isPlaying());
    EXPECT_NE(nullptr, board->GetComponent<ItemAddHero>()) << "a board fits the bodies like any carried model";
}

TEST_F(KitTest, IconsDrawPicturesWithShapeAndTransparency) {
    const auto names = Kit::IconNames();
    ASSERT_GE(names.size(), 30u);
    // The first and last flags are pinned as well as the count, so reordering the list fails here.
    ASSERT_EQ(11u, Kit::FlagNames().size());
    EXPECT_EQ("flag/en", Kit::FlagNames().front());
    EXPECT_EQ("flag/vi", Kit::FlagNames().back());
    for (const std::string& name : {std::string("powerup/hoverboard"), std::string("powerup/sneaker"),
                                    std::string("powerup/magnet"), std::string("powerup/jetpack"),
                                    std::string("powerup/xpoint"), std::string("powerup/hoverbike"),
                                    std::string("avatar/null"), std::string("sale")})
        EXPECT_NE(names.end(), std::find(names.begin(), names.end(), name)) << name;
    std::set<std::vector<uint8_t>> pictures;
    for (const std::string& name : names) {
        // Drawn small to keep the test quick; the picture still holds 48 * 48 pixels of four
        // bytes, 9216 in all.
        const KitImage img = Kit::DrawIcon(name, 48);
        ASSERT_EQ(48, img.width) << name;
        ASSERT_EQ(48u * 48u * 4u, img.rgba.size()) << name;
        int opaque = 0, clear = 0;
        // Starts at the fourth byte and steps by four, so only the alpha of each pixel is read.
        for (size_t i = 3; i < img.rgba.size(); i += 4) {
            opaque += img.rgba[i] > 240;
            clear += img.rgba[i] < 10;
        }
        // A sixth of 2304 pixels is 384: fewer solid ones would leave hardly any picture. The next
        // check asks for some clear pixels, so that the icon has an outline.
        EXPECT_GT(opaque, 48 * 48 / 6) << name << " is mostly empty";
        EXPECT_GT(clear, 20) << name << " fills its whole square";
        // Whole pictures are compared, so two icons count as the same only if every byte agrees.
        pictures.insert(img.rgba);
    }
    EXPECT_EQ(names.size(), pictures.size()) << "no two icons are the same picture";
    EXPECT_TRUE(Kit::DrawIcon("flag/xx").rgba.empty());
    for (const std::string& name : names) {
        const Sprite* sprite = Assets::Find<Sprite>("icon/" + name);
        ASSERT_NE(nullptr, sprite) << name << " is no sprite";
        // The sprites that the pages use have a fixed size of 128, whatever size DrawIcon is asked
        // for here.
        EXPECT_EQ(glm::vec2(128.0f), sprite->size) << name;
    }
    EXPECT_EQ(nullptr, Kit::IconSprite("flag/xx"));
    // A size of 0 gives an empty picture even for a known name, just as an unknown name does.
    EXPECT_TRUE(Kit::DrawIcon("sale", 0).rgba.empty());

    std::vector<KitIcon> icons;
    const KitImage atlas = Kit::BuildIconAtlas(32, icons);
    ASSERT_EQ(names.size(), icons.size());
    // Compares each pair once. Overlapping places in the atlas would make one icon show pieces of
    // another.
    for (size_t i = 0; i < icons.size(); ++i)
        for (size_t j = i + 1; j < icons.size(); ++j) {
            const glm::ivec4 a = icons[i].rect, b = icons[j].rect;
            // A place holds x, y, width and height. Two are apart when one ends before the other
            // begins on either axis; touching is allowed, so a place from 0 to 32 and one starting
            // at 32 pass.
            const bool apart = a.x + a.z <= b.x || b.x + b.z <= a.x || a.y + a.w <= b.y || b.y + b.w <= a.y;
            EXPECT_TRUE(apart) << icons[i].name << " overlaps " << icons[j].name;
        }
    // Right and bottom edges may meet the edge of the atlas but not cross it.
    for (const KitIcon& icon : icons) {
        EXPECT_LE(icon.rect.x + icon.rect.z, atlas.width);
        EXPECT_LE(icon.rect.y + icon.rect.w, atlas.height);
    }
}

// The 24 sounds the game state refers to: each must decode to something audible and of a
// length that fits its use.
TEST_F(KitTest, EverySoundClipDecodesToAnAudibleBufferOfSaneLength) {
    // The sounds are loaded here because only this test needs them; the lookups below find them by
    // name.
    ASSERT_GT(LoadAudioClips(), 0);
    const char* const kMusic[] = {"audioBackgrond", "audioRoadBonus"};
    const char* const kOneShots[] = {"audioButton", "audioTapPlay", "audioOpenBox", "audioSwipeMove", "audioSwipeUp",
                                     "audioSwipeDown", "audioUpSkis", "audioCollider", "audioColliderDie",
                                     "audioSurprise", "audioShowMessage", "audioRocket", "audioCable",
                                     "audioTrapoline", "audioBrokenGlass", "audioParReborn", "audioParColSkis",
                                     "audioBonusText", "audioEatBonusBox", "audioPoStart", "audioPoNear", "audioPoFar"};
    // The ASSERT lines inside leave only this function, so one missing sound does not keep the
    // others from being checked.
    auto check = [](const char* name, float minSeconds, float maxSeconds) {
        const AudioClip* clip = Assets::Find<AudioClip>(name);
        ASSERT_NE(nullptr, clip) << name << " is missing";
        EXPECT_GE(clip->length(), minSeconds) << name;
        EXPECT_LE(clip->length(), maxSeconds) << name;
        const auto& pcm = clip->data();
        ASSERT_FALSE(pcm.empty()) << name;
        double sum = 0;
        int peak = 0;
        size_t pinned = 0;
        for (int16_t s : pcm) {
            // Summed as double because the square of a full-scale sample is about 2^30, and two of
            // them would already overflow an int.
            sum += static_cast<double>(s) * s;
            // Widened to int before abs, so that -32768 gives 32768, which 16 bits cannot hold.
            peak = std::max(peak, std::abs(static_cast<int>(s)));
            // Counts samples at either end of the 16-bit range, where a wave that is too loud gets
            // cut flat. Fewer than one in a hundred may be there.
            pinned += s >= 32767 || s <= -32767;
        }
        // Dividing by 32768 brings the level to a scale of 0 to 1. The peak alone could come from
        // a single click in silence, so the mean level has to pass too.
        const double rms = std::sqrt(sum / static_cast<double>(pcm.size())) / 32768.0;
        EXPECT_GT(peak, 32768 / 10) << name << " is too quiet to hear";
        EXPECT_GT(rms, 0.01) << name << " is nearly silent";
        EXPECT_LT(static_cast<double>(pinned) / static_cast<double>(pcm.size()), 0.01) << name << " clips";
    };
    // Music must last at least 4 s so that its repetition does not grate, while an effect must be
    // over within 6 s.
    for (const char* name : kMusic) check(name, 4.0f, 300.0f);
    for (const char* name : kOneShots) check(name, 0.03f, 6.0f);
}
