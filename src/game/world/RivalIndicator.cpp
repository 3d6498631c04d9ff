// Seeding the rival indicator when a run begins, and the rival picture download.

#include "game/world/RivalIndicator.h"

#include "game/state/Modules.h"
#include "game/ui/AllLanguages.h"
#include "game/world/WorldHud.h"
#include "platform/services/services.h"
#include "platform/ui/ui.h"

// The run-start half of the rival display: it polls the shared rival list through a
// self-rescheduling Invoke, then fills the panel and sets the first score to beat in
// Modules::totalScoreNow. The list's last entry is the first target, and
// TerrainController::RivalCheck works towards the front from there. The picture arrives later
// through a coroutine, so the caption and the target never wait for the network.
TROLVANE_COMPONENT(RivalIndicator, maxTime, Runtime);
TROLVANE_METHODS(RivalIndicator, CheckAvatarEnemy, UpdateAvatarEnemy);

namespace {
// Hands a request back to the pool however the routine ends (also when it is stopped).
struct RequestGuard {
    WebRequest* request = nullptr;
    ~RequestGuard() {
        if (request) request->Release();
    }
};

GameObject* IndicatorPart(const char* name) {
    return Modules::panelHighScoreNow ? Modules::panelHighScoreNow->Find(name) : nullptr;
}

RivalIndicator* installedIndicator = nullptr;  // the one the menu reset cancels
}  // namespace

void RivalIndicator::Awake() {
    installedIndicator = this;
    Modules::CancelRivalCheck.Install([] {
        if (installedIndicator) installedIndicator->CancelCheck();
    });
}

void RivalIndicator::OnDestroy() {
    // Only the installed instance may clear the hook; an older one destroyed after its successor's
    // Awake must leave the successor's in place.
    if (installedIndicator != this) return;
    installedIndicator = nullptr;
    Modules::CancelRivalCheck.Install(nullptr);
}

void RivalIndicator::CancelCheck() {
    CancelInvoke<&RivalIndicator::CheckAvatarEnemy>();
    Runtime = 0;
}

Routine DownloadRivalPicture(std::string url) {
    if (url == "Null") co_return;
    RequestGuard guard{WebRequest::Get(url)};
    while (!guard.request->isDone()) co_await WaitForSeconds{0.1f};
    if (!guard.request->error().empty()) co_return;
    Picture picture;
    if (!AvatarFromDownload(guard.request->body(), picture)) co_return;
    // The panel is looked up again here, after the download, because it may have changed while the
    // routine was waiting.
    PictureOps::Set(IndicatorPart("Avatar"), PictureOps::Make(picture));
}

void RivalIndicator::CheckAvatarEnemy() {
    // With maxTime 5, calls one to five each find Runtime at most 5 and retry a second later; the
    // sixth makes it 6 and falls through, so an empty list delays the indicator by five seconds.
    if (Modules::fbHighScore.empty()) {
        Runtime += 1;
        if (Runtime <= maxTime) {
            Invoke<&RivalIndicator::CheckAvatarEnemy>(1);
            return;
        }
    }
    Runtime = 0;
    UpdateAvatarEnemy();
}

void RivalIndicator::UpdateAvatarEnemy() {
    if (Modules::startViewOnline) {
        SceneOps::SetActive(Modules::panelViewEnemy, true);
        if (Modules::panelViewEnemy) Modules::panelViewEnemy->SendMessage("ResetView");
    } else {
        SceneOps::SetActive(Modules::panelHighScoreNow, true);
    }
    // The default target, which stands when there are no rivals; otherwise the last line of this
    // method replaces it with the rival's score.
    Modules::totalScoreNow = Modules::totalScore;
    GameObject* avatar = IndicatorPart("Avatar");
    GameObject* caption = IndicatorPart("TextHighScore");
    const size_t n = Modules::fbHighScore.size();
    if (n == 0) {
        if (Modules::fbMyAvatar) {
            PictureOps::Set(avatar, Modules::fbMyAvatar);
            CaptionOps::Set(caption, UpperCaseText(Modules::fbName));
        } else {
            PictureOps::Set(avatar, Modules::iconAvatarNull);
            CaptionOps::Set(caption, AllLanguages::Text(AllLanguages::playHighScore));
        }
        return;
    }
    // The lists are parallel; a shorter name or picture list reads as "Null" for the missing
    // entries instead of reading past its end.
    const size_t last = n - 1;
    StartCoroutine(LoadImage(last < Modules::fbAvatarEnemy.size() ? Modules::fbAvatarEnemy[last] : "Null"));
    CaptionOps::Set(caption, UpperCaseText(last < Modules::fbNameEnemy.size() ? Modules::fbNameEnemy[last] : "Null"));
    Modules::totalScoreNow = Modules::fbHighScore[last];
}

Routine RivalIndicator::LoadImage(std::string url) { co_await DownloadRivalPicture(std::move(url)); }
