// What each pick-up does to the counters, the power-up flags and the hero; the saves of the
// counters; the flights dropping each other; the hoverboard; the carried models.

#include "pickups_fixture.h"

#include "game/hero/CameraController.h"
#include "game/kit/kit.h"
#include "game/state/GameDialogs.h"

TEST_F(PickupsTest, CountersRiseToTheirCapsAndAreSavedAtOnce) {
    struct Case {
        TypeItems kind;
        bool useBuy;
        int* counter;
        int start, expected;
        const char* key;  // the settings entry that holds it
    };
    // Where a counter has two rows, one starts below its cap and one on it: 9999 for totalSkis, 10
    // for totalHeadStart, 7 for totalScoreBooster. A pick-up at the cap leaves the number as it
    // is.
    for (Case c : {Case{TypeItems::key, false, &Modules::totalKey, 10, 11, "totalKey"},
                   Case{TypeItems::hoverboard, false, &Modules::totalSkis, 5, 6, "totalSkis"},
                   Case{TypeItems::hoverboard, false, &Modules::totalSkis, 9999, 9999, "totalSkis"},
                   Case{TypeItems::headStart, false, &Modules::totalHeadStart, 3, 4, "totalHeadStart"},
                   Case{TypeItems::headStart, false, &Modules::totalHeadStart, 10, 10, "totalHeadStart"},
                   Case{TypeItems::scoreBooster, false, &Modules::totalScoreBooster, 6, 7, "totalScoreBooster"},
                   Case{TypeItems::scoreBooster, false, &Modules::totalScoreBooster, 7, 7, "totalScoreBooster"}}) {
        // Each case gets a fresh fixture. The order keeps the calls paired with the framework's
        // own: the first TearDown closes the SetUp that ran before the body, and the last SetUp is
        // closed by the framework after it.
        TearDown();
        SetUp();
        *c.counter = c.start;
        // The start values go into the settings first, so a pick-up that failed to save would
        // show: the key case would load 10 instead of 11.
        Modules::SaveKey(), Modules::SaveSkis(), Modules::SaveHeadStart(), Modules::SaveScoreBooster();
        hero->RunFunctionItem(c.kind, 0, c.useBuy);
        EXPECT_EQ(c.expected, *c.counter) << TypeItemsName(c.kind) << " from " << c.start;
        // What the next start loads: the value and its check copy agree.
        Modules::ResetToDefaults();
        // The reset wipes the counters in memory, so the number compared next can only come from
        // the settings.
        Modules::LoadDataSave();
        EXPECT_EQ(c.expected, *c.counter) << c.key << " saved";
    }
}

TEST_F(PickupsTest, TheMultiplierDoublesOnceAndTheBoosterButtonAddsOne) {
    Modules::xPointPlayer = 3;
    hero->RunFunctionItem(TypeItems::xpoint, 0, false);
    EXPECT_EQ(6, Modules::xPointPlayer);
    // numberXpoint keeps the amount the doubling added, here 3. The end subtracts that amount
    // instead of halving, which is why a booster taken meanwhile survives: 3 + 3 + 1 = 7, then 7 -
    // 3 = 4.
    EXPECT_EQ(3, Modules::numberXpoint);
    Steps(20);
    EXPECT_EQ("x6", std::string(CaptionOps::Get(Modules::textXPointPlay.Get()))) << "0.3 s later";
    hero->RunFunctionItem(TypeItems::xpoint, 0, false);
    EXPECT_EQ(6, Modules::xPointPlayer) << "a second one only restarts the timer";
    hero->RunFunctionItem(TypeItems::scoreBooster, 0, true);
    EXPECT_EQ(7, Modules::xPointPlayer);
    EXPECT_EQ(0, Modules::totalScoreBooster) << "the button's booster is not stored";
    hero->RemoveXPointItem();
    EXPECT_EQ(4, Modules::xPointPlayer) << "the end takes the doubling back, the booster stays";
    EXPECT_FALSE(Modules::useXPoint);
    // The first removal cleared useXPoint, so a second one must not subtract the 3 again and leave
    // 1.
    hero->RemoveXPointItem();
    EXPECT_EQ(4, Modules::xPointPlayer);
}

TEST_F(PickupsTest, FlightsDropEachOtherAndSetTheTrackFactor) {
    // The second argument is the item's x. Lanes lie 5 apart, so 5 gives lane 1 here and -5 gives
    // lane -1 for the hoverbike below.
    hero->RunFunctionItem(TypeItems::jetpack, 5, false);
    EXPECT_TRUE(Modules::useRocket);
    EXPECT_EQ(2, Modules::distanceEnemy);
    EXPECT_EQ(1, hero->numberLaneNew) << "snapped to the item's lane";
    EXPECT_FLOAT_EQ(2, Modules::speedAddMoreUse);
    ASSERT_TRUE(Panel(TypeItems::jetpack));

    hero->RunFunctionItem(TypeItems::hoverbike, -5, false);
    EXPECT_FALSE(Modules::useRocket);
    EXPECT_TRUE(Modules::useCable);
    EXPECT_EQ(-1, hero->numberLaneNew);
    // The old panel needs some frames to close. Its closing also runs while the new flight is on,
    // so the flags are checked again afterwards: ending the jetpack late must not touch the
    // hoverbike.
    Steps(20);
    EXPECT_FALSE(Panel(TypeItems::jetpack)) << "the jetpack's panel closed";
    EXPECT_TRUE(Modules::useCable) << "and did not end the hoverbike";

    hero->RunFunctionItem(TypeItems::trampoline, 0, false);
    EXPECT_FALSE(Modules::useCable);
    EXPECT_TRUE(Modules::useJumper);
    EXPECT_FLOAT_EQ(1.5f, Modules::speedAddMoreUse);
    Steps(20);
    EXPECT_TRUE(Slots().empty()) << "the trampoline has no panel";
    EXPECT_TRUE(Modules::useJumper);
    // With no panel to time it, the trampoline flight is still on after the steps and is ended by
    // hand here. The track factor then falls from 1.5 back to 1.
    hero->RemoveJumperItem(true);
    EXPECT_FLOAT_EQ(1, Modules::speedAddMoreUse);
}

TEST_F(PickupsTest, TheJetpackFliesWhileItsPanelShowsAndEndsWithIt) {
    hero->RunFunctionItem(TypeItems::jetpack, 0, false);
    PanelShowUseItem* panel = Panel(TypeItems::jetpack);
    // The flight has no end of its own in this test: nothing calls for its removal, so the panel
    // running out has to clear useRocket and the track factor. The first check sits just short of
    // totalTime, the second past it.
    Steps(panel->totalTime - 1);
    EXPECT_TRUE(Modules::useRocket);
    Steps(20);
    EXPECT_FALSE(Modules::useRocket);
    EXPECT_FLOAT_EQ(1, Modules::speedAddMoreUse);
}

TEST_F(PickupsTest, TheDoubleTapHoverboardNeedsPlayABoardAndNoFlightAndIsSaved) {
    Modules::totalSkis = 5;
    Modules::statusGame = StatusGame::menu;
    hero->UseSkisItem();
    EXPECT_FALSE(Modules::useSkis) << "outside play";
    Modules::statusGame = StatusGame::play;
    hero->UseSkisItem();
    EXPECT_TRUE(Modules::useSkis);
    EXPECT_EQ(4, Modules::totalSkis);
    hero->UseSkisItem();
    EXPECT_EQ(4, Modules::totalSkis) << "a second one while riding does nothing";
    Modules::ResetToDefaults();
    Modules::LoadDataSave();
    EXPECT_EQ(4, Modules::totalSkis) << "saved";

    // The state is set by hand so that one condition at a time can refuse. Here no board is in use
    // and 4 are owned, which leaves the flight as the only obstacle; below, the flight is off and
    // the empty stock is the only one.
    Modules::useSkis = false;
    Modules::useRocket = true;
    Modules::totalSkis = 4;
    hero->UseSkisItem();
    EXPECT_EQ(4, Modules::totalSkis) << "not during a flight";
    Modules::useRocket = false;
    Modules::totalSkis = 0;
    hero->UseSkisItem();
    EXPECT_FALSE(Modules::useSkis) << "none owned";
}

TEST_F(PickupsTest, CarriedModelsNeedAFittingAndABoneAndThePowerUpWorksWithout) {
    // The bone sits two levels below the hero, under Hips, so the lookup by name has to go deeper
    // than the direct children.
    GameObject* bone = GameObject::Create("Spine", GameObject::Create("Hips", heroObject));
    GameObject* shoe = GameObject::Create("ShoeTemplate");
    shoe->SetActive(false);
    auto& fitting = shoe->AddComponent<ItemAddHero>();
    SetupItemBody entry;
    entry.codeBody = hero->codeBody;
    entry.nameBoneAdd = "Spine";
    entry.localPoint = {0, 1, 0};
    entry.localScale = {2, 2, 2};
    fitting.setupItem.push_back(entry);

    GameObject* copy = Modules::SetModelUseItem(heroObject, hero->codeBody, shoe, "Magnet", true);
    ASSERT_TRUE(copy);
    EXPECT_EQ(bone, copy->parent());
    EXPECT_EQ(glm::vec3(0, 1, 0), copy->transform().localPosition());
    EXPECT_EQ(glm::vec3(2, 2, 2), copy->transform().localScale());
    // Removing only switches the copy off and leaves it on the bone. The next call with the same
    // name hands back that same object instead of making another.
    Modules::RemoveModelUseItem(heroObject, "Magnet");
    EXPECT_FALSE(copy->activeSelf());
    EXPECT_EQ(copy, Modules::SetModelUseItem(heroObject, hero->codeBody, shoe, "Magnet", true)) << "reused";

    EXPECT_FALSE(Modules::SetModelUseItem(heroObject, "Z99", shoe, "Magnet", true)) << "no entry for the body";
    // The list holds its own copy of the entry, so the bone name is changed in the list; changing
    // the local entry would do nothing. The calls below use a name that has no earlier copy, so
    // reuse cannot hide a failed lookup.
    fitting.setupItem[0].nameBoneAdd = "Tail";
    EXPECT_FALSE(Modules::SetModelUseItem(heroObject, hero->codeBody, shoe, "Rocket", true)) << "no such bone";
    EXPECT_FALSE(Modules::SetModelUseItem(heroObject, hero->codeBody, nullptr, "Rocket", true)) << "no template";

    Modules::itemRocket = shoe;  // the bone is missing: the jetpack flies without its model
    hero->RunFunctionItem(TypeItems::jetpack, 0, false);
    EXPECT_TRUE(Modules::useRocket);
    EXPECT_TRUE(Panel(TypeItems::jetpack));
}

TEST_F(PickupsTest, TheTriggerTakesShownItemsOnlyInPlay) {
    ItemInformation& coin = Item(TypeItems::coin, {0, 1, 0});
    ItemInformation& magnet = Item(TypeItems::magnet, {0, 1, 2});
    ItemInformation& trampoline = Item(TypeItems::trampoline, {5, 0, 4});
    Collider& coinVolume = *coin.gameObject().GetComponent<Collider>();

    Modules::statusGame = StatusGame::over;
    hero->OnTriggerEnter(coinVolume);
    EXPECT_EQ(0, Modules::coinPlayer) << "outside play";

    Modules::statusGame = StatusGame::play;
    // The touch refused outside play must not have used the coin up, so the same coin is still
    // there to be taken. Taking it clears startNow and hides it, and the repeated touch then adds
    // nothing: the count stays 1.
    hero->OnTriggerEnter(coinVolume);
    hero->OnTriggerEnter(coinVolume);  // the second volume of the hero meets it too
    EXPECT_EQ(1, Modules::coinPlayer);
    EXPECT_EQ("1", std::string(CaptionOps::Get(Modules::textCoinPlay.Get())));
    EXPECT_FALSE(coin.gameObject().activeSelf());
    EXPECT_FALSE(coin.startNow);

    hero->OnTriggerEnter(*magnet.gameObject().GetComponent<Collider>());
    EXPECT_TRUE(Modules::useMagnet);
    EXPECT_FALSE(magnet.gameObject().activeSelf());

    hero->OnTriggerEnter(*trampoline.gameObject().GetComponent<Collider>());
    EXPECT_TRUE(Modules::useJumper);
    EXPECT_TRUE(trampoline.gameObject().activeSelf()) << "the trampoline stays shown";
    // The trampoline lies at x 5, and taking it moves the hero there at once, with no frame run in
    // between.
    EXPECT_FLOAT_EQ(5, heroObject->transform().position().x);
}

TEST_F(PickupsTest, AHiddenOrPulledCoinCannotBeTouched) {
    ItemInformation& hidden = Item(TypeItems::coin, {0, 1, 0});
    // Only the coin's child is switched off, not the object with the collider. The trigger is also
    // called directly here, so the handler itself has to look at the child and at the pull before
    // it counts a coin.
    hidden.gameObject().child(0)->SetActive(false);
    ItemInformation& pulled = Item(TypeItems::coin, {0, 1, 1});
    auto* move = pulled.gameObject().GetComponent<MoveToMagnet>();
    move->myMagnet = heroObject;
    move->Begin();
    hero->OnTriggerEnter(*hidden.gameObject().GetComponent<Collider>());
    hero->OnTriggerEnter(*pulled.gameObject().GetComponent<Collider>());
    EXPECT_EQ(0, Modules::coinPlayer);
}

TEST_F(PickupsTest, TunnelMarkersLockTheHeadStartButton) {
    Modules::containButtonBuy = GameObject::Create("ContainButtonBuy");
    // The page's buttons go by their code whatever they are called; a bare stand-in by its name.
    auto button = [](const char* name, const char* code) {
        GameObject* b = GameObject::Create(name, Modules::containButtonBuy.Get());
        if (code) b->AddComponent<ButtonItemBuy>().codeItem = code;
        GameObject* chain = GameObject::Create("Chain", GameObject::Create("IconLock", b));
        chain->SetActive(false);
        return chain;
    };
    GameObject* bare = button("headStart", nullptr);
    GameObject* coded = button("Button0", "headStart");
    // This button carries the head start's name but another code. The code decides, so its chain
    // must stay off; the name counts only for the button without a ButtonItemBuy.
    GameObject* booster = button("headStart", "scoreBooster");
    hero->OnTriggerEnter(*Item(TypeItems::startTunner, {0, 1, 0}).gameObject().GetComponent<Collider>());
    EXPECT_FALSE(Modules::allowUseHoverbike);
    EXPECT_TRUE(bare->activeSelf());
    EXPECT_TRUE(coded->activeSelf());
    EXPECT_FALSE(booster->activeSelf()) << "the booster's button is not locked";
    hero->OnTriggerEnter(*Item(TypeItems::endTunner, {0, 1, 0}).gameObject().GetComponent<Collider>());
    EXPECT_TRUE(Modules::allowUseHoverbike);
    EXPECT_FALSE(bare->activeSelf() || coded->activeSelf());
}

TEST_F(PickupsTest, AGateHoldsTheCameraOnItsPointForTwoSecondsAndGoesBackHiddenToItsChunk) {
    GameObject* cameraObject = GameObject::Create("MainCamera");
    auto& camera = cameraObject->AddComponent<CameraController>();
    camera.SetObjectFollow(heroObject);
    GameObject* chunk = GameObject::Create("Chunk");
    ItemInformation& gate = Item(TypeItems::nextGate, {0, 0, 3}, chunk);
    gate.pointFllow = GameObject::Create("PointFollow", &gate.gameObject());
    hero->OnTriggerEnter(*gate.gameObject().GetComponent<Collider>());
    EXPECT_EQ(&gate.gameObject(), hero->itemCamera.Get());
    EXPECT_EQ(gate.pointFllow.Get(), camera.objectFollow.Get());
    EXPECT_FLOAT_EQ(0.5f, camera.timeFollow);
    EXPECT_EQ(nullptr, gate.gameObject().parent()) << "it stays where it is while the track runs on";
    // The chunk moves 20 back while the gate is detached at z 3. On its return the gate must have
    // its old local z of 3 again; keeping its world place instead would give 3 + 20 = 23.
    chunk->transform().SetPosition({0, 0, -20});
    // The hold has to end between these two checks, after 90 steps but within 110.
    Steps(90);
    EXPECT_EQ(gate.pointFllow.Get(), camera.objectFollow.Get());
    Steps(20);
    EXPECT_EQ(heroObject, camera.objectFollow.Get());
    EXPECT_FLOAT_EQ(camera.originTimeFollow, camera.timeFollow);
    EXPECT_FALSE(hero->itemCamera);
    EXPECT_EQ(chunk, gate.gameObject().parent()) << "the pooled chunk keeps its gate";
    EXPECT_FALSE(gate.gameObject().activeSelf());
    EXPECT_FLOAT_EQ(3, gate.transform().localPosition().z);

    // A crash meanwhile gives the camera back at once.
    gate.gameObject().SetActive(true);
    // A taken item is hidden and no longer ready, so both flags are set again before the gate can
    // be taken a second time. No steps run after the crash, so the camera has to come back within
    // that call.
    gate.startNow = true;
    hero->OnTriggerEnter(*gate.gameObject().GetComponent<Collider>());
    hero->ColliderWithBarrier(TypeFalling::front);
    EXPECT_EQ(heroObject, camera.objectFollow.Get());
    EXPECT_EQ(chunk, gate.gameObject().parent());
}

TEST_F(PickupsTest, TheReviveTakesEveryCarriedModelOffAndTheDoublingBack) {
    Modules::xPointPlayer = 2;
    // The doubling takes the multiplier from 2 to 4, and the reset has to bring it back to 2 as
    // well as clear the models.
    hero->RunFunctionItem(TypeItems::xpoint, 0, false);
    GameObject::Create("Skis", heroObject);
    hero->ResetItemUse();
    EXPECT_EQ(2, Modules::xPointPlayer);
    // The model is looked up one step later, so it need not be gone the moment the reset returns.
    Steps(1);
    EXPECT_EQ(nullptr, heroObject->Find("Skis"));
}

TEST_F(PickupsTest, ARoofAboveLocksTheHoverbikeAndOpenSkyFreesIt) {
    GameObject* roof = GameObject::Create("Roof");
    roof->SetLayer(Layers::Add("QZT-Barrier"));
    roof->transform().SetPosition({0, 8, 0});
    // Centred at height 8, the box spans x -7.5 to 7.5 and so covers the lanes at -5, 0 and 5. Its
    // underside is at 7.5, well above the hero.
    roof->AddComponent<BoxCollider>().size = {15, 1, 20};
    Steps(1);
    hero->CheckCeintBlock();
    EXPECT_FALSE(Modules::allowUseHoverbike) << "under a roof";
    roof->SetActive(false);
    Steps(1);
    hero->CheckCeintBlock();
    EXPECT_TRUE(Modules::allowUseHoverbike) << "open sky";
    // The flag is still true from the open-sky check. With the roof back, it stays true only if
    // the tutorial keeps the check from locking it.
    Modules::gameGuide = "YES";
    roof->SetActive(true);
    Steps(1);
    hero->CheckCeintBlock();
    EXPECT_TRUE(Modules::allowUseHoverbike) << "not during the tutorial";
}

namespace {
// The handlers are plain functions with no object to write to, so what they receive is kept at
// file level. It outlives a test, which is why the test clears it first.
int gMissionItems = 0;
std::string gLetters;
void CountMissionItem() { ++gMissionItems; }
void KeepLetter(std::string_view letter, int index) { gLetters += std::string(letter) + std::to_string(index); }
}  // namespace

TEST_F(PickupsTest, MissionItemsAndLettersReachTheMissionsThroughTheStore) {
    gMissionItems = 0;
    gLetters.clear();
    Modules::EatMissionItem.Install(&CountMissionItem);
    Modules::EatChallengeLetter.Install(&KeepLetter);
    hero->RunFunctionItem(TypeItems::missions, 0, false);
    // The call itself has no argument for the letter, so the letter and its index must be on the
    // hero before the item runs.
    hero->valueChallenge = "G";
    hero->indexChallenge = 0;
    hero->RunFunctionItem(TypeItems::challenge, 0, false);
    // The handlers are taken out before the results are compared, so later tests in the same
    // process do not reach them.
    Modules::EatMissionItem.Install(nullptr);
    Modules::EatChallengeLetter.Install(nullptr);
    EXPECT_EQ(1, gMissionItems);
    EXPECT_EQ("G0", gLetters) << "the letter and its place in the word, as the marker carried them";
}
