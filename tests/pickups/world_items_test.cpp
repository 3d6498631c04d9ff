// Collectibles on the track: the reveal ahead of the hero, the magnet's pull, the sky stream
// and the sinking road piece.

#include "pickups_fixture.h"

namespace {
// Looks at the first child, the model that Item() creates. The reveal switches this child, while
// the collectible's own object stays active.
bool Revealed(const ItemInformation& item) { return item.gameObject().child(0)->activeSelf(); }
}  // namespace

TEST_F(PickupsTest, CoinsPopIntoViewFiftyUnitsAheadButNotDuringAFlightOrBehind) {
    struct Case {
        float z;
        bool jetpack;
        bool revealed;
    };
    // The hero stands at z 0, so 51 is just too far and 50 just near enough. The coin at 20 would
    // show but for the jetpack, and the one at -1 has been passed.
    for (Case c : {Case{51, false, false}, Case{50, false, true}, Case{20, true, false}, Case{-1, false, false}}) {
        TearDown();
        SetUp();
        ItemInformation& coin = Item(TypeItems::coin, {0, 1, c.z});
        // Item() builds the model visible, so it has to be hidden first for the reveal to be seen
        // at all.
        coin.gameObject().child(0)->SetActive(false);
        coin.checkShowItems = true;
        Modules::useRocket = c.jetpack;
        Steps(1);
        EXPECT_EQ(c.revealed, Revealed(coin)) << "z " << c.z << (c.jetpack ? " jetpack" : "");
    }
}

TEST_F(PickupsTest, ACollectibleTenUnitsBehindIsHidden) {
    // One unit short of the limit the key is still shown. At exactly -10 the whole object goes
    // inactive, not just its model.
    ItemInformation& item = Item(TypeItems::key, {0, 1, -9});
    Steps(1);
    EXPECT_TRUE(item.gameObject().activeSelf());
    item.transform().SetPosition({0, 1, -10});
    Steps(1);
    EXPECT_FALSE(item.gameObject().activeSelf());
}

TEST_F(PickupsTest, TheMagnetPullsACoinThatArrivesWithinAThirdOfASecondAndCountsIt) {
    MagnetController& magnet = Magnet(TypeMagnet::magnet);
    magnet.speedMove = 0.7f;  // the models' tuning
    GameObject* chunk = GameObject::Create("Chunk");
    ItemInformation& coin = Item(TypeItems::coin, {5, 1, 8}, chunk);
    Steps(5);  // the first scan, 0.1 s in
    ASSERT_TRUE(MoveToMagnet::Pulled(coin.gameObject()));
    // A coin still carried by the chunk would move from z 8 to about 5, so a position beyond 6
    // shows that the pull has taken it over.
    chunk->transform().Translate({0, 0, -3}, Space::world);
    Steps(1);
    EXPECT_GT(coin.transform().position().z, 6.0f) << "no longer carried by its chunk";
    int steps = 0;
    while (coin.gameObject().activeSelf() && steps < 100) Steps(1), ++steps;
    // The coin starts about 9.5 units from the hero, the length of (5, 1, 8). At 0.7 a step that
    // is some 14 steps, so 20 leaves a little room.
    EXPECT_LE(steps, 20) << "about 0.3 s";
    EXPECT_EQ(1, Modules::coinPlayer);
    EXPECT_EQ("1", std::string(CaptionOps::Get(Modules::textCoinPlay.Get())));
    EXPECT_EQ(chunk, coin.gameObject().parent());
    // The local position counts here: the chunk has moved by -3, and the coin must return to its
    // place within the chunk, not to its old place in the world.
    EXPECT_NEAR(8.0f, coin.transform().localPosition().z, 1e-4f) << "back in its place for the chunk's next lap";
    // With the mark cleared a magnet can take the coin again once the chunk comes round.
    EXPECT_FALSE(MoveToMagnet::Pulled(coin.gameObject()));
}

TEST_F(PickupsTest, APulledCoinNeverStepsPastItsTarget) {
    GameObject* target = GameObject::Create("Target");
    ItemInformation& coin = Item(TypeItems::coin, {0, 0, 1.05f});
    auto* move = coin.gameObject().GetComponent<MoveToMagnet>();
    move->myMagnet = target;
    move->speedMove = 1;  // longer than twice the arrival distance
    move->radiusEnd = 0.1f;
    // Begin() is called directly with a target set by hand, so no MagnetController or scan is
    // needed to start the pull.
    move->Begin();
    // Three steps of up to 1 unit are ample for 1.05. A coin that moved its full length each time
    // could cross the 0.1 radius again and again without stopping in it.
    Steps(3);
    EXPECT_EQ(1, Modules::coinPlayer) << "arrived instead of jumping to and fro";
}

TEST_F(PickupsTest, APulledCoinIsDroppedUncountedAtAGameOverOrWhenItsTargetGoes) {
    for (bool gameOver : {true, false}) {
        TearDown();
        SetUp();
        GameObject* target = GameObject::Create("Target");
        ItemInformation& coin = Item(TypeItems::coin, {0, 0, 8});
        auto* move = coin.gameObject().GetComponent<MoveToMagnet>();
        move->myMagnet = target;
        move->Begin();
        // Either ending is set up right after the pull begins, with the coin 8 units out, so it
        // has no chance to arrive and be counted first.
        if (gameOver) Modules::statusGame = StatusGame::over;
        else Destroy(target);
        Steps(2);
        EXPECT_EQ(0, Modules::coinPlayer) << (gameOver ? "game over" : "target gone");
        EXPECT_FALSE(coin.gameObject().activeSelf());
        // With startNow false the coin is out of play until it is laid again.
        EXPECT_FALSE(coin.startNow);
    }
}

TEST_F(PickupsTest, ACoinWhoseChunkGoesAwayMidFlightIsFreeWhenLaidAgain) {
    GameObject* chunk = GameObject::Create("Chunk");
    ItemInformation& coin = Item(TypeItems::coin, {0, 1, 8}, chunk);
    auto* move = coin.gameObject().GetComponent<MoveToMagnet>();
    move->myMagnet = heroObject;
    move->Begin();
    Steps(2);
    chunk->SetActive(false);  // recycled, or the revive clearing hid the coin
    chunk->SetActive(true);
    // Switching the chunk off must undo the unfinished pull. A coin that kept its mark would come
    // back as if a magnet still held it.
    EXPECT_FALSE(MoveToMagnet::Pulled(coin.gameObject()));
    EXPECT_NEAR(8.0f, coin.transform().localPosition().z, 1e-4f);
    coin.startNow = true;
    // The contact is handed to the hero directly, so the count does not depend on the physics
    // finding an overlap.
    hero->OnTriggerEnter(*coin.gameObject().GetComponent<Collider>());
    EXPECT_EQ(1, Modules::coinPlayer) << "touchable again";
}

TEST_F(PickupsTest, OnlyOneMagnetKindScansAndAtMostTenTimesASecond) {
    MagnetController& magnet = Magnet(TypeMagnet::magnet);
    MagnetController& sneaker = Magnet(TypeMagnet::sneaker);
    MagnetController& board = Magnet(TypeMagnet::hoverboard);
    // Both powers are on, which would let either kind scan. The magnet comes before the sneakers,
    // so their count must stay at 0.
    Modules::useMagnet = Modules::usePower = true;
    // 50 steps of 0.02 s with a scan every 0.1 s, or every 5 steps, give exactly 10.
    Steps(50);  // one second
    EXPECT_EQ(10, magnet.scans);
    EXPECT_EQ(0, sneaker.scans);
    EXPECT_EQ(0, board.scans);
    Modules::useMagnet = false;
    // usePower is still on. Six steps are one more than the 5 between scans, so the sneakers get
    // at least one.
    Steps(6);
    EXPECT_GE(sneaker.scans, 1) << "the sneakers take over within 0.1 s";
    EXPECT_EQ(0, board.scans);
}

TEST_F(PickupsTest, SneakersTakeOnlyTheCoinsOfTheLaneBelowAndBehindTheHero) {
    Magnet(TypeMagnet::sneaker);
    heroObject->transform().SetPosition({0, 8, 0});
    struct Case {
        glm::vec3 at;
        bool pulled;
    };
    std::vector<std::pair<ItemInformation*, Case>> coins;
    // With the hero at (0, 8, 0), the first two coins are below, behind and in the lane, 0.4 to
    // the side still counting. The other three each break one condition: ahead, above, and a lane
    // away.
    for (Case c : {Case{{0, 1, -1}, true}, Case{{0.4f, 1, -2}, true}, Case{{0, 1, 2}, false}, Case{{0, 9, -1}, false},
                   Case{{5, 1, -1}, false}})
        coins.emplace_back(&Item(TypeItems::coin, c.at), c);
    // Five steps are 0.1 s, enough for one scan.
    Steps(5);
    for (auto& [coin, c] : coins)
        EXPECT_EQ(c.pulled, MoveToMagnet::Pulled(coin->gameObject())) << c.at.x << " " << c.at.y << " " << c.at.z;
}

TEST_F(PickupsTest, AJetpackFlightLaysSkyCoinsThatItCollectsAndThatVanishWhenItEnds) {
    HighItemsController& high = BuildHighItems();
    hero->RunFunctionItem(TypeItems::jetpack, 0, false);
    Steps(1);
    GameObject* first = high.listCoins[0].Get();
    ASSERT_TRUE(first->activeInHierarchy());
    EXPECT_EQ(glm::vec3(0, 27, 50), first->transform().position());
    EXPECT_FALSE(high.lockAllItem);
    // Without a track the coins stand still: move them as the track would, 5 apart.
    int shown = 0;
    // Moving 1 unit a step for 40 steps makes room for 40 / 5 = 8 more coins, which is why at
    // least 8 must be shown.
    for (int i = 0; i < 40; ++i) {
        for (auto& c : high.listCoins)
            if (c->activeInHierarchy()) c->transform().Translate({0, 0, -1.0f}, Space::world);
        Steps(1);
    }
    for (auto& c : high.listCoins) shown += c->activeInHierarchy() ? 1 : 0;
    EXPECT_GE(shown, 8);
    // Revealed the step after they are laid (they fly at the hero's height); the hero flies
    // through them.
    int revealed = 0;
    for (auto& c : high.listCoins)
        if (c->activeInHierarchy() && c->child(0)->activeSelf()) {
            ++revealed;
            hero->OnTriggerEnter(*c->GetComponent<Collider>());
        }
    // The coin laid in the last step may not be revealed yet, so one fewer than shown is allowed.
    EXPECT_GE(revealed, shown - 1);
    EXPECT_EQ(revealed, Modules::coinPlayer);
    Steps(1);
    hero->RemoveRocketItem(true);
    Steps(1);
    EXPECT_TRUE(high.lockAllItem);
    // Ending the flight hides the whole stream, including coins the hero never reached.
    for (auto& c : high.listCoins) EXPECT_FALSE(c->activeInHierarchy());
}

TEST_F(PickupsTest, TheSkyStreamChangesLaneHalfwayAndLaysPowerUpsOnTheTrampoline) {
    HighItemsController& high = BuildHighItems();
    // The upper end is not drawn, so the range {4, 5} gives 4 for each lane run and makes the
    // positions below predictable.
    high.rangeChange = {4, 5};  // four coins a lane
    Modules::useJumper = true;
    std::vector<float> xs;
    for (int i = 0; i < 200 && xs.size() < 6; ++i) {
        for (auto& c : high.listCoins)
            if (c->activeInHierarchy()) c->transform().Translate({0, 0, -1.0f}, Space::world);
        const int before = high.oldIndexCoins;
        const bool wasHidden = !high.listCoins[static_cast<size_t>(before)]->activeInHierarchy();
        Steps(1);
        // A new coin shows either as a changed index or, for the first one, as the current coin
        // going from hidden to active under the same index.
        if (wasHidden || high.oldIndexCoins != before) xs.push_back(high.listCoins[static_cast<size_t>(high.oldIndexCoins)]->transform().position().x);
    }
    ASSERT_GE(xs.size(), 6u);
    EXPECT_EQ(0, xs[0]);
    EXPECT_EQ(0, xs[3]);
    // Lanes are 5 apart, so halfway is 2.5. The absolute value allows for a change to either side.
    EXPECT_FLOAT_EQ(2.5f, std::abs(xs[4])) << "the first coin of the new lane lies halfway";
    EXPECT_FLOAT_EQ(5, std::abs(xs[5]));
    int items = 0;
    for (auto& o : high.listItems) items += o->activeInHierarchy() ? 1 : 0;
    // Six coins reach just as far as the second coin of the second run, so both runs have laid
    // their pair, 2 x 2 = 4.
    EXPECT_EQ(4, items) << "two beside the second coin (4 / 2) of each of the two lane runs";
}

TEST_F(PickupsTest, ARoadPieceDipsReboundsAndDropsOncePerActivation) {
    GameObject* piece = GameObject::Create("Piece");
    auto& road = piece->AddComponent<BonusRoadDown>();
    // Equal ends leave nothing to chance in the delay.
    road.timeFall = {0.1f, 0.1f};
    Steps(1);
    Collision touch;
    GameObject* heroPart = GameObject::Create("HeroPart");
    heroPart->SetLayer(Layers::Add("QZT-Hero"));
    touch.gameObject = heroPart;
    road.OnCollisionEnter(touch);
    ASSERT_TRUE(road.statusRun);
    // 240 frames of 1/60 s are 4 s, long enough for the dip, the rebound and the final drop.
    for (int i = 0; i < 60 * 4; ++i) Engine::Frame(1.0 / 60);
    // The dip of 3.2 and the rebound cancel out, leaving the drop of 140, with 3 units of
    // tolerance.
    EXPECT_NEAR(-3.2f + 3.2f - 140, piece->transform().position().y, 3.0f);
    road.statusRun = true;
    // The flag is cleared by hand so that a second touch would show if it set it again.
    road.startRunStart = false;
    road.OnCollisionEnter(touch);
    EXPECT_FALSE(road.startRunStart) << "triggered once";
    // Switching the piece off and on is what readies it for another use: the run flag is cleared
    // and the height returns to 0.
    piece->SetActive(false);
    piece->SetActive(true);
    EXPECT_FALSE(road.statusRun);
    EXPECT_FLOAT_EQ(0, piece->transform().position().y) << "back in its place";
}
