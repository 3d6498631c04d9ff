// The show-or-substitute decision of obstacles and collectibles, and a chunk's recording and
// restoring of its content.

#include "world_fixture.h"

namespace {
// Built without a decision: the caller sets the module state and the substitute first and then
// runs CallStart. The z is the middle of the obstacle, so length 10 at 50 reaches from 45 to 55.
BarrierController& Obstacle(float z, float length, int percentShow = 100, GameObject* parent = nullptr) {
    GameObject* o = GameObject::Create("Obstacle", parent);
    o->transform().SetPosition({0, 0, z});
    auto& b = o->AddComponent<BarrierController>();
    b.lengthBarrier = length;
    b.percentShow = percentShow;
    return b;
}
// A height item is lifted to 20 while a ground item sits at 1. The mesh is the first child, which
// lets the flight test find an item that is active while its mesh is off.
ItemInformation& Item(TypeItems type, float z, int percentShow = 100, bool heightItem = false,
                      GameObject* parent = nullptr) {
    GameObject* o = GameObject::Create(TypeItemsName(type), parent);
    o->transform().SetPosition({0, heightItem ? 20.0f : 1.0f, z});
    GameObject::Create("Mesh", o);  // its visible part
    auto& i = o->AddComponent<ItemInformation>();
    i.typeItem = type;
    i.percentShow = percentShow;
    i.heightItem = heightItem;
    return i;
}
bool Shown(const Component& c) { return c.gameObject().activeSelf(); }
}  // namespace

using ContentDecision = WorldTest;

TEST_F(ContentDecision, ChanceShowsTheObjectOrItsSubstituteChain) {
    // The chances are 0 or 100, so no draw is random. With 0/100 the obstacle fails and hands over
    // to the item, which succeeds and leaves the row hidden; with 0/0 the item fails too and the
    // row appears; with 0/0 and no substitutes everything stays hidden.
    struct Case {
        int obstacleChance, itemChance;
        bool withSubstitute;
        bool obstacleShown, itemShown, rowShown;
    };
    // obstacle → (substitute) item → (substitute) a row of two coins
    for (Case c : {Case{100, 100, true, true, false, false}, {0, 100, true, false, true, false},
                   {0, 0, true, false, false, true}, {0, 0, false, false, false, false}}) {
        Engine::Reset();
        BarrierController& obstacle = Obstacle(50, 10, c.obstacleChance);
        ItemInformation& item = Item(TypeItems::magnet, 50, c.itemChance);
        GameObject* row = GameObject::Create("Row");
        ItemInformation& coinA = Item(TypeItems::coin, 50, 100, false, row);
        ItemInformation& coinB = Item(TypeItems::coin, 54, 100, false, row);
        // All members start hidden, otherwise a chain that did nothing would pass as shown. The
        // row object itself stays on and its two coins are switched off singly, so the handover
        // has to reach below the row.
        for (GameObject* hidden : {&item.gameObject(), &coinA.gameObject(), &coinB.gameObject()})
            hidden->SetActive(false);
        if (c.withSubstitute) {
            obstacle.objectOther = &item.gameObject();
            item.objectOther = row;
        }
        obstacle.CallStart();
        SCOPED_TRACE(testing::Message() << "chances " << c.obstacleChance << "/" << c.itemChance);
        EXPECT_EQ(c.obstacleShown, Shown(obstacle));
        EXPECT_EQ(c.obstacleShown, obstacle.startNow) << "a shown obstacle arms itself";
        EXPECT_EQ(c.itemShown, Shown(item));
        EXPECT_EQ(c.rowShown, Shown(coinA) && Shown(coinB));
        if (c.rowShown) {
            EXPECT_TRUE(coinA.checkShowItems && coinA.startNow) << "each member decides";
        }
    }
}

TEST_F(ContentDecision, TutorialStateAndDistanceRules) {
    // Obstacles are measured by their near end and items by their own z, which is why the same z
    // can split the two: at 35 in the menu the obstacle starts at 30 and hides, while the item at
    // 35 is shown. At 35.5 the near end is 30.5 and both show.
    struct Case {
        StatusGame status;
        bool useBonus;
        float z;  // the obstacle is 10 long: its near end is z − 5
        bool obstacleShown, itemShown;
    };
    // Distance matters in the menu and bonus rows but not in the last three, where even 80 ahead
    // hides both. In a bonus, useBonus lifts the rule: the pair at 5 shows with it and hides
    // without it.
    for (Case c : {Case{StatusGame::play, false, 5, true, true},
                   {StatusGame::menu, false, 35, false, true},  // near end exactly 30 ahead: hidden
                   {StatusGame::menu, false, 35.5f, true, true},
                   {StatusGame::menu, false, 30, false, false},
                   {StatusGame::start, false, 20, false, false},
                   {StatusGame::flyScene, false, 40, true, true},
                   {StatusGame::bonusEffect, true, 5, true, true},
                   {StatusGame::bonusEffect, false, 5, false, false},
                   {StatusGame::bonusEffect, false, 80, true, true},
                   {StatusGame::over, false, 80, false, false},
                   {StatusGame::pause, false, 80, false, false},
                   {StatusGame::stop, false, 80, false, false}}) {
        Engine::Reset();
        Modules::statusGame = c.status;
        Modules::useBonus = c.useBonus;
        BarrierController& obstacle = Obstacle(c.z, 10);
        ItemInformation& item = Item(TypeItems::key, c.z);
        GameObject* substitute = GameObject::Create("Substitute");
        substitute->SetActive(false);
        obstacle.objectOther = substitute;
        obstacle.CallStart();
        item.CallStart();
        SCOPED_TRACE(testing::Message() << "status " << static_cast<int>(c.status) << " z " << c.z);
        EXPECT_EQ(c.obstacleShown, Shown(obstacle));
        EXPECT_EQ(c.itemShown, Shown(item));
        EXPECT_FALSE(substitute->activeSelf()) << "a rule that hides shows no substitute";
    }

    Engine::Reset();
    Modules::statusGame = StatusGame::play;
    Modules::gameGuide = "YES";
    BarrierController& obstacle = Obstacle(60, 10, 100);
    // A chance of 0 with a substitute attached would show the substitute on a normal track. Here
    // it must stay off, so the tutorial rule has to come before the draw; the obstacle, hidden
    // despite its chance of 100, shows the same from the other side.
    ItemInformation& item = Item(TypeItems::coin, 60, 0);
    GameObject* substitute = GameObject::Create("Substitute");
    substitute->SetActive(false);
    item.objectOther = substitute;
    obstacle.CallStart();
    item.CallStart();
    EXPECT_FALSE(Shown(obstacle) || Shown(item) || substitute->activeSelf()) << "the tutorial track is empty";
}

TEST_F(ContentDecision, FlightHidesShortObstaclesAndGroundItemsWithoutSubstitutes) {
    for (bool rocket : {true, false}) {
        Engine::Reset();
        Modules::useRocket = rocket;
        Modules::useCable = !rocket;
        // Length 3 is still hidden in flight, while the train of 3.5 stays. The chance of 0 would
        // hand over to the substitute outside a flight, so a hidden substitute shows that the
        // flight rule ends the decision before the draw.
        BarrierController& low = Obstacle(50, 3, 0);
        BarrierController& train = Obstacle(50, 3.5f);
        ItemInformation& ground = Item(TypeItems::coin, 50);
        ItemInformation& sky = Item(TypeItems::coin, 50, 100, true);
        GameObject* substitute = GameObject::Create("Substitute");
        substitute->SetActive(false);
        low.objectOther = substitute;
        low.CallStart();
        train.CallStart();
        ground.CallStart();
        sky.CallStart();
        EXPECT_FALSE(Shown(low));
        EXPECT_FALSE(substitute->activeSelf());
        EXPECT_TRUE(Shown(train)) << "longer than 3";
        EXPECT_FALSE(Shown(ground));
        EXPECT_TRUE(Shown(sky));
        EXPECT_FALSE(sky.gameObject().child(0)->activeSelf()) << "a height item waits to be revealed";
    }
}

TEST_F(ContentDecision, MarkersShowOnlyWithATaskAndALetterToCollect) {
    GameObject* models = GameObject::Create("Models");
    models->SetActive(false);
    GameObject* shoeModel = GameObject::Create("ShoeModel", models);
    GameObject* letterA = GameObject::Create("LetterA", models);
    Modules::listMissions = {ListMissionsClass({}, shoeModel)};
    Modules::listChallenge = {ListChallengeClass("A", letterA)};

    ItemInformation& mission = Item(TypeItems::missions, 50);
    mission.CallStart();
    EXPECT_FALSE(Shown(mission)) << "no mission is active";

    Modules::dataMissionsUse = "0;10;0";
    mission.gameObject().SetActive(true);
    mission.CallStart();
    ASSERT_TRUE(Shown(mission));
    ASSERT_TRUE(mission.meshShow);
    EXPECT_EQ("ShoeModel", mission.meshShow->name());
    EXPECT_EQ(&mission.gameObject(), mission.meshShow->parent());
    EXPECT_EQ(glm::vec3(kPickupScale), mission.meshShow->transform().localScale()) << "the kit model at track size";
    EXPECT_TRUE(mission.startNow);

    // The list holds one mission, so index 3 lies outside it and the marker has to hide instead of
    // reading an entry. It is still on from the decision before, so the hiding is a real change.
    Modules::indexItemMissions = 3;  // past the list: nothing to build
    mission.CallStart();
    EXPECT_FALSE(Shown(mission));

    // The next letter follows from the number already collected: none gives index 0 and A, one
    // gives index 1 and B. B hides the marker because the list of models holds just A, and with
    // both collected there is no letter left to ask for.
    struct Case {
        std::vector<std::string> word, collected;
        bool shown;
        std::string letter;
    };
    Modules::dataChallengeUse = "AB";
    for (Case c : {Case{{"A", "B"}, {}, true, "A"}, {{"A", "B"}, {"A"}, false, "B"} /* B has no model */,
                   {{"A", "B"}, {"A", "B"}, false, ""}}) {
        Modules::listTextRequire = c.word;
        Modules::listTextColect = c.collected;
        ItemInformation& challenge = Item(TypeItems::challenge, 50);
        challenge.CallStart();
        EXPECT_EQ(c.shown, Shown(challenge)) << c.collected.size() << " letters collected";
        if (c.shown) {
            EXPECT_EQ(c.letter, challenge.valueText);
            EXPECT_EQ(static_cast<int>(c.collected.size()), challenge.indexText);
        }
    }
    // The word is still A and B and nothing is collected, as in the case that showed A. What
    // differs is the cleared challenge, so that alone decides this result.
    Modules::dataChallengeUse.clear();
    Modules::listTextColect.clear();
    ItemInformation& idle = Item(TypeItems::challenge, 50);
    idle.CallStart();
    EXPECT_FALSE(Shown(idle)) << "no challenge is active";
}

TEST_F(ContentDecision, ASubstituteLoopIsCutInsteadOfRecursingForever) {
    ItemInformation& a = Item(TypeItems::key, 50, 0);
    ItemInformation& b = Item(TypeItems::coin, 50, 0);
    // With both chances at 0 a failed draw hands over to the other item, a to b and back to a.
    // Cutting the chain must also leave both hidden, not merely return.
    a.objectOther = &b.gameObject();
    b.objectOther = &a.gameObject();
    a.CallStart();  // returns: the chain stops after a bounded depth
    EXPECT_FALSE(Shown(a));
    EXPECT_FALSE(Shown(b));
}

using ChunkContent = WorldTest;

TEST_F(ChunkContent, RecordsContainersInOrderWithTheirLocalPositions) {
    GameObject* chunk = Template("A00", 40);
    auto* info = chunk->GetComponent<TerrainInformation>();
    auto place = [](GameObject* o, float z) {
        o->transform().SetLocalPosition({0, 0, z});
        return o;
    };
    place(&Obstacle(0, 4, 100, info->containDisplays.Get()).gameObject(), 1);
    place(&Item(TypeItems::magnet, 0, 100, false, info->containInsteads.Get()).gameObject(), 2);
    // Coins sit one level deeper than the other content, in rows, and the recording takes the
    // members of a row rather than the row: 3 and 4 appear, not the row's own position.
    GameObject* row = GameObject::Create("Row", info->coinDisplays.Get());
    place(&Item(TypeItems::coin, 0, 100, false, row).gameObject(), 3);
    place(&Item(TypeItems::coin, 0, 100, false, row).gameObject(), 4);
    GameObject* rowInstead = GameObject::Create("RowInstead", info->coinInsteads.Get());
    place(&Item(TypeItems::coin, 0, 100, false, rowInstead).gameObject(), 5);
    GameObject* loose = place(&Item(TypeItems::key, 0).gameObject(), 6);  // content itself
    GameObject* group = GameObject::Create("Group", chunk);               // a group: its children
    place(&Item(TypeItems::sneaker, 0, 100, false, group).gameObject(), 7);
    loose->SetParent(chunk, false);
    info->listObjectChilds = {loose, group};

    info->GetStart();
    std::vector<float> displays, insteads;
    for (const glm::vec3& p : info->listOriginPointDisplays) displays.push_back(p.z);
    for (const glm::vec3& p : info->listOriginPointInsteads) insteads.push_back(p.z);
    EXPECT_EQ((std::vector<float>{1, 3, 4, 6, 7}), displays);
    EXPECT_EQ((std::vector<float>{2, 5}), insteads);
}

TEST_F(ChunkContent, SpreadRestoreHidesEverySubstituteBeforeTheFirstDecision) {
    // 25 substitutes and 15 defaults, 10 steps a frame; a phase change costs a step.
    GameObject* chunk = Template("A00", 40);
    chunk->SetActive(true);
    auto* info = chunk->GetComponent<TerrainInformation>();
    std::vector<ItemInformation*> substitutes, defaults;
    for (int i = 0; i < 25; ++i) substitutes.push_back(&Item(TypeItems::key, 50, 100, false, info->containInsteads.Get()));
    for (int i = 0; i < 15; ++i) {
        ItemInformation& d = Item(TypeItems::magnet, 50, 0, false, info->containDisplays.Get());
        d.objectOther = &substitutes[static_cast<size_t>(i)]->gameObject();  // a failed draw shows substitute i
        defaults.push_back(&d);
    }
    // The original positions have to be recorded before the items are moved to 99. A default whose
    // z is no longer 99 has been put back, which is what countDecided relies on.
    info->GetStart();
    for (ItemInformation* s : substitutes) s->gameObject().SetActive(true);  // left shown by the last pass
    for (ItemInformation* d : defaults) d->gameObject().transform().SetLocalPosition({0, 0, 99});  // moved in play

    info->Restart(true);
    auto countHidden = [&] {
        int n = 0;
        for (ItemInformation* s : substitutes) n += !s->gameObject().activeSelf();
        return n;
    };
    auto countDecided = [&] {
        int n = 0;
        for (ItemInformation* d : defaults) n += d->gameObject().transform().localPosition().z != 99;
        return n;
    };
    // Frames 1 and 2 hide 10 each. Frame 3 reaches 25 hidden, then 4 defaults reveal theirs and
    // leave 21. Frame 4 decides 10 more, giving 14 and 11; frame 5 decides the last. A default
    // decided too early could have its substitute hidden again.
    struct Expect {
        int hidden, decided;
    };
    // Frame 3: 5 substitutes, the phase change, 4 defaults. The 4 shown substitutes 0..3 stay.
    const Expect expected[] = {{10, 0}, {20, 0}, {21, 4}, {11, 14}, {10, 15}};
    for (const Expect& e : expected) {
        Frames(1);
        EXPECT_EQ(e.decided, countDecided()) << "frame " << Time::frameCount;
        EXPECT_EQ(e.hidden, countHidden()) << "frame " << Time::frameCount;
    }
    EXPECT_FALSE(info->startReset);
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(substitutes[static_cast<size_t>(i)]->gameObject().activeSelf());

    // The substitutes are all switched on again, so the result can't be left over from the spread
    // run: 25 are hidden and 15 revealed, which leaves 10.
    for (ItemInformation* s : substitutes) s->gameObject().SetActive(true);
    info->Restart(false);
    EXPECT_EQ(10, countHidden()) << "at once: the same result in one call";
}

TEST_F(ChunkContent, OptionalDecorationFollowsTheEffectsLevel) {
    // Levels 0 and 1 keep the decoration and 2 drops it. The level is set before Restart because
    // the choice is made there.
    for (int level : {0, 1, 2}) {
        GameObject* chunk = Template("A00", 40);
        auto* info = chunk->GetComponent<TerrainInformation>();
        info->objectTwoSide = GameObject::Create("TwoSide", chunk);
        Modules::reducedEffect = level;
        info->Restart(false);
        EXPECT_EQ(level != 2, info->objectTwoSide->activeSelf()) << "effects level " << level;
    }
}
