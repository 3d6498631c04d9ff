// Frames of play that reveal, take and pull coins, and power-ups taken again, allocate nothing.

#include "alloc_counter.h"
#include "pickups_fixture.h"

TEST_F(PickupsTest, TakingAPowerUpAllocatesNothingAfterTheFirstOfItsKind) {
    Modules::panelEffectAddPoint = GameObject::Create("PanelEffectAddPoint");
    GameObject::Create("TextXPoint", Modules::panelEffectAddPoint.Get());
    // This round is the warm-up: the three kinds open their panels here, so whatever a first
    // opening allocates falls outside the count.
    for (TypeItems k : {TypeItems::magnet, TypeItems::xpoint, TypeItems::sneaker}) hero->RunFunctionItem(k, 0, false);
    Steps(1);
    for (PanelShowUseItem* p : {Panel(TypeItems::magnet), Panel(TypeItems::xpoint), Panel(TypeItems::sneaker)})
        p->RemovePanel(true);
    Steps(30);
    ASSERT_TRUE(Slots().empty());
    // Counting starts only once the slots are empty, so the second round has to open panels again
    // instead of restarting running ones.
    alloc_counter::Scope scope;
    for (TypeItems k : {TypeItems::magnet, TypeItems::xpoint, TypeItems::sneaker}) hero->RunFunctionItem(k, 0, false);
    Steps(30);
    EXPECT_EQ(0, scope.allocations());
    EXPECT_EQ(3u, Slots().size());
}

TEST_F(PickupsTest, RevealingTakingAndPullingCoinsAllocatesNothing) {
    BuildHighItems();
    MagnetController& magnet = Magnet(TypeMagnet::magnet);
    magnet.speedMove = 0.7f;
    GameObject* chunk = GameObject::Create("Chunk");
    std::vector<ItemInformation*> coins;
    for (int i = 0; i < 12; ++i) {
        const float lane = static_cast<float>(i % 3 - 1);
        // The lane goes -1, 0, 1 in turn, so x is -5, 0 or 5, and z runs from 12 to 56. The 60
        // moves below carry even the last coin, unless it is pulled, to z -4.
        ItemInformation& c = Item(TypeItems::coin, {5 * lane, 1, 12.0f + 4.0f * static_cast<float>(i)}, chunk);
        // The coins start with their first child off, so revealing them falls inside the counted
        // frames.
        c.gameObject().child(0)->SetActive(false);
        c.checkShowItems = true;
        coins.push_back(&c);
    }
    HighItemsController::ShowCoinCount();  // the label's first text
    Steps(5);
    alloc_counter::Scope scope;
    for (int i = 0; i < 60; ++i) {
        chunk->transform().Translate({0, 0, -1}, Space::world);  // the track moves; pulled coins are off it
        if (i == 10) hero->OnTriggerEnter(*coins[0]->gameObject().GetComponent<Collider>());
        Steps(1);
    }
    EXPECT_EQ(0, scope.allocations());
    int pulled = 0, active = 0;
    for (auto* c : coins) pulled += MoveToMagnet::Pulled(c->gameObject()), active += c->gameObject().activeSelf();
    // Without this check, a run in which no coin is taken would also pass with zero allocations.
    EXPECT_GE(Modules::coinPlayer, 6) << "taken and pulled; scans " << magnet.scans << " pulled " << pulled << " active " << active;
}
