// Until the shop page carries them: the coin and key packages and the coin video offer are put
// on the scene's shop page (a page that has its own "ShopPackages" is left alone).

#include "app/app.h"
#include "game/state/Modules.h"
#include "game/ui/AllLanguages.h"
#include "platform/core/core.h"

void BuildShopPackagesStandIn() {
    GameObject* shop = Modules::containShopItem.Get();
    if (!shop || shop->Find("ShopPackages")) return;
    GameObject* packages = Prefab::LoadFile("ui/shop_packages.json", shop);
    if (!packages) return;
    if (GameObject* note = shop->Find("Note")) note->SetActive(false);  // the placeholder's "Coming soon"
    if (GameObject* label = packages->FindPath("VideoCoinAds/Text"))
        SceneOps::SetText(ObjectRef(label), AllLanguages::Text(AllLanguages::shopwatchcoin) + "  +250");
}
