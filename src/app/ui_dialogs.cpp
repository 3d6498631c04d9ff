// The settings dialog, the prompts and the not-enough-keys dialog, loaded with the game scene as
// roots of their own (their references start at their own root); with the game page they take
// the places of its titled placeholders.

#include "app/app.h"
#include "game/kit/kit.h"
#include "game/state/Modules.h"
#include "game/ui/AllLanguages.h"
#include "game/state/PageMainGame.h"
#include "game/ui/SettingsDialogs.h"
#include "game/ui/SmallDialogs.h"
#include "platform/ui/ui.h"

namespace {
// Each language's flag and its two fonts, as the settings and the language list show them,
// when the loading scene has not registered them (the main scene started on its own).
void RegisterLanguageAssets() {
    if (AllLanguages::listIconLang.size() == size_t(kLanguageCount) &&
        AllLanguages::listFontLangA.size() == size_t(kLanguageCount))
        return;
    AllLanguages::listIconLang.clear();
    AllLanguages::listFontLangA.clear();
    AllLanguages::listFontLangB.clear();
    const auto flags = Kit::FlagNames();
    for (int i = 0; i < kLanguageCount; ++i) {
        AllLanguages::listIconLang.emplace_back(size_t(i) < flags.size() ? Kit::IconSprite(flags[size_t(i)]) : nullptr);
        AllLanguages::listFontLangA.emplace_back(Fonts::ForLanguage(i, FontRole::titles));
        AllLanguages::listFontLangB.emplace_back(Fonts::ForLanguage(i, FontRole::descriptions));
    }
}
}  // namespace

void BuildUiDialogs(bool showFps) {
    RegisterLanguageAssets();
    GameObject* setting = Prefab::LoadFile("ui/settings_dialog.json");
    GameObject* rate = Prefab::LoadFile("ui/rate_dialog.json");
    Prefab::LoadFile("ui/share_dialog.json");
    GameObject* invite = Prefab::LoadFile("ui/invite_dialog.json");
    if (GameObject* buyKeys = Prefab::LoadFile("ui/buy_keys_dialog.json")) Modules::mesNotEnoughKey = buyKeys;
    (void)invite;  // the menu has no invitation button; MessageInviteFB::Open is its way in
    if (showFps) Prefab::LoadFile("ui/debug_overlay.json");
    if (PageMainGame* page = PageMainGame::instance()) {
        for (auto [slot, dialog] : {std::pair{&page->settingBox, setting}, std::pair{&page->rateBox, rate}}) {
            if (!dialog) continue;
            if (GameObject* placeholder = slot->Get()) Destroy(placeholder);
            *slot = dialog;
        }
        page->mesNotEnoughKey = Modules::mesNotEnoughKey;
    }
}
