#pragma once
// A run in play over a settings store of its own: a bare hero (a HeroController on an empty
// object, no body or bones), the panel container, the sky pool, and helpers that lay a coin or
// take a pick-up, so each test shows its case in a few lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "game/hero/HeroController.h"
#include "game/state/Modules.h"
#include "game/state/PanelShowUseItem.h"
#include "game/state/SaveLoadData.h"
#include "game/ui/AllLanguages.h"
#include "game/world/HighItemsController.h"
#include "game/world/ItemInformation.h"
#include "game/world/MagnetController.h"
#include "game/world/WorldHud.h"
#include "platform/physics/physics.h"

class PickupsTest : public ::testing::Test {
public:
    void SetUp() override {
        SetLogQuiet(true);
        Engine::Reset();
        Physics::Init();
        const char* tmp = std::getenv("TROLVANE_TEST_TMP");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dataDir = std::string(tmp ? tmp : "/tmp/trolvane-test") + "/pickups/" + info->test_suite_name() + "." +
                  info->name();
        std::filesystem::remove_all(dataDir);
        ASSERT_TRUE(SettingsStore::Open(dataDir));
        SaveLoadData::BuildKey();
        Modules::ResetToDefaults();
        AllLanguages::Construct();
        Modules::gameGuide = "NO";
        Modules::statusGame = StatusGame::play;
        Random::InitState(7);
        SceneOps::setText = nullptr;
        SceneOps::setTrigger = nullptr;
        heroObject = GameObject::Create("Hero");
        hero = &heroObject->AddComponent<HeroController>();
        Modules::mainCharacter = heroObject;
        Modules::containMesItems = GameObject::Create("ContainMesItems");
        Modules::textCoinPlay = GameObject::Create("TextCoin");
        Modules::textXPointPlay = GameObject::Create("TextXPoint");
        Modules::containEffectAddPoint = GameObject::Create("ContainEffectAddPoint");
    }
    void TearDown() override {
        SettingsStore::Close();
        Physics::Shutdown();
        Engine::Reset();
        Modules::ResetToDefaults();
    }

    // n physics steps of 0.02 s.
    static void Steps(int n) {
        for (int i = 0; i < n; ++i) Engine::Frame(Time::fixedDeltaTime);
    }

    // The shown panels: kind → slot.
    static std::map<TypeItems, int> Slots() {
        std::map<TypeItems, int> out;
        GameObject* contain = Modules::containMesItems.Get();
        for (int i = 0; i < contain->childCount(); ++i) {
            GameObject* o = contain->child(i);
            if (auto* p = o->activeSelf() ? o->GetComponent<PanelShowUseItem>() : nullptr) out[p->codeItemNow] = p->numberSlot;
        }
        return out;
    }
    static PanelShowUseItem* Panel(TypeItems kind) {
        GameObject* contain = Modules::containMesItems.Get();
        for (int i = 0; i < contain->childCount(); ++i) {
            GameObject* o = contain->child(i);
            auto* p = o->activeSelf() ? o->GetComponent<PanelShowUseItem>() : nullptr;
            if (p && p->codeItemNow == kind) return p;
        }
        return nullptr;
    }

    // A shown collectible of `kind` at world `at`, with a visible model child and a trigger.
    static ItemInformation& Item(TypeItems kind, glm::vec3 at, GameObject* parent = nullptr) {
        GameObject* o = GameObject::Create(TypeItemsName(kind), parent);
        o->transform().SetPosition(at);
        auto& item = o->AddComponent<ItemInformation>();
        item.typeItem = kind;
        item.startNow = true;
        GameObject::Create("Model", o);
        auto& sphere = o->AddComponent<SphereCollider>();
        sphere.radius = 0.8f;
        sphere.isTrigger = true;
        if (kind == TypeItems::coin) o->AddComponent<MoveToMagnet>().SetEnabled(false);
        return item;
    }

    // A magnet model of `kind` carried by the hero at its origin.
    MagnetController& Magnet(TypeMagnet kind) {
        GameObject* o = GameObject::Create("Magnet", heroObject);
        auto& m = o->AddComponent<MagnetController>();
        m.typeMagnet = kind;
        return m;
    }

    std::string dataDir;
    GameObject* heroObject = nullptr;
    HeroController* hero = nullptr;
};
