/*
 * Drives the run's pop-up panels, which act on the shared counters and run status held in Modules.
 * A crash panel turns a key payment, a video result or a time-out into either a revive or the end
 * of the run. Pausing sets Time::timeScale to 0, and resuming or leaving for home sets it back to
 * 1. The reward panels poll a saved time stamp once a second, while the in-run buttons spend a
 * counter, save it and start the item on the hero. Closing mostly goes through one helper that
 * prefers the close animation, so a panel can stay active for a while after it was told to close.
 */
#include "game/state/GameDialogs.h"

#include <ctime>

#include "game/hero/HeroController.h"
#include "game/state/PageMainGame.h"
#include "platform/anim/anim.h"
#include "platform/ui/ui.h"

TROLVANE_COMPONENT(MessageSaveMe, iconCooldown, textKey, totalTextKey, textSaveMe, textButUpVideo, Buttonwatch,
                   timeCooldown, mesShow, totalTime, tunTime, waitVideo);
TROLVANE_METHODS(MessageSaveMe, StartShowMessage, ButtonSaveMeClick, Buttonshowadsclick, Rescue, PanelOutsideClick);
TROLVANE_COMPONENT(MessagePauseGame, countTimeResume, effectCount, textSetting, textGoHome, textButUpVideo);
TROLVANE_METHODS(MessagePauseGame, ShowMessageBox, ButtonCloseClick, ButtonHomeClick);
TROLVANE_COMPONENT(MessageTimeCount, effectTimeShow, pointShow, numberBegin, textStartIn);
TROLVANE_METHODS(MessageTimeCount, StartCount);
TROLVANE_COMPONENT(UpdateCountTime, parentMe, timeBegin, myText);
TROLVANE_METHODS(UpdateCountTime, UpdateValueCount);
TROLVANE_COMPONENT(CooldownKey, secondsCooldown, runProgress, textNumMenu, messageBox, allowClick, textTitle, textInfo,
                   textStatus);
// UpdateTime is started by its name through InvokeRepeating, so a rename has to change that
// string, the CancelInvoke strings and this list together.
TROLVANE_METHODS(CooldownKey, ShowMessageBox, UpdateTime, ButtonCloseClick);
TROLVANE_COMPONENT(CooldownSkis, secondsCooldown, runProgress, textNumMenu, messageBox, allowClick, textTitle, textInfo,
                   textStatus);
TROLVANE_METHODS(CooldownSkis, ShowMessageBox, UpdateTime, ButtonCloseClick);
TROLVANE_COMPONENT(DeactiveMessageBox);
TROLVANE_METHODS(DeactiveMessageBox, DeactiveBox, PlayAudioShow);
TROLVANE_COMPONENT(ButtonItemBuy, codeItem, dropSpeed, dropping);
TROLVANE_METHODS(ButtonItemBuy, ClickButton, AddForeDown, RemoveGuide);
TROLVANE_COMPONENT(PagePlaceholder);
TROLVANE_METHODS(PagePlaceholder, CallStart, ButtonHomeClick, ButtonPlayClick, ButtonCloseClick);

namespace {
void ButtonSound() { Modules::PlayAudioClipFree(Modules::audioButton, false); }

// Marks the vertices dirty only when the fill differs, so repeated calls with the same value cause
// no rebuild. An empty reference or an object without an Image is ignored.
void SetFill(const Ref<GameObject>& object, float fill) {
    if (auto* image = object ? object->GetComponent<Image>() : nullptr; image && image->fillAmount != fill) {
        image->fillAmount = fill;
        image->SetVerticesDirty();
    }
}

// A missing image reads as 0, the same as an empty bar, so a cool-down dialog without one opens
// with the waiting text.
float GetFill(const Ref<GameObject>& object) {
    const auto* image = object ? object->GetComponent<Image>() : nullptr;
    return image ? image->fillAmount : 0.0f;
}

void SetNumber(const Ref<GameObject>& label, long long value) {
    // The longest 64-bit value, the lowest negative one, takes 20 characters with its sign, plus
    // the closing zero: 24 bytes hold any count.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    SceneOps::SetText(label, text);
}

// Closes a dialog with its animation, or at once when it has none.
void CloseDialog(GameObject& dialog) {
    // With an Animator the object stays active until the animation's end calls DeactiveBox. Code
    // after this call must not take the dialog for hidden, which is why callers keep flags of
    // their own such as mesShow.
    if (dialog.GetComponent<Animator>()) SceneOps::SetTrigger(ObjectRef(&dialog), "TriClose");
    else dialog.SetActive(false);
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Revive

void MessageSaveMe::StartShowMessage() {
    SceneOps::SetText(textSaveMe, AllLanguages::Text(AllLanguages::playSaveMe));
    SceneOps::SetText(textButUpVideo, AllLanguages::Text(AllLanguages::menuUpVideo));
    SetNumber(totalTextKey, Modules::totalKey);
    SetNumber(textKey, Modules::RevivePrice());
    SetFill(iconCooldown, 1);
    // The length is in FixedUpdate steps, not seconds, because FixedUpdate adds 1 to tunTime per
    // step until it reaches this value.
    totalTime = Modules::SecondsToTimePerFrame(timeCooldown);
    tunTime = 0;
    mesShow = true;
    waitVideo = false;
    // Asked for as the offer opens, so that a video can become ready while the bar runs; Update
    // then brings up its button.
    if (Modules::rewarded) Modules::rewarded->LoadRewarded();
}

void MessageSaveMe::FixedUpdate() {
    if (!mesShow) return;
    if (tunTime < totalTime) {
        tunTime += 1;
        // With totalTime 150, step 30 leaves 1 - 30/150 = 0.8 of the bar. The division never meets
        // a zero: tunTime starts at 0 and is below totalTime here, so totalTime is at least 1.
        SetFill(iconCooldown, 1.0f - static_cast<float>(tunTime) / static_cast<float>(totalTime));
        return;
    }
    // Cleared before EndRun, so the time-out fires once and later presses are refused.
    mesShow = false;
    EndRun();
}

// Readiness is polled because a video can arrive while the offer is already open. SetActive is
// called only when the state changes.
void MessageSaveMe::Update() {
    const bool ready = Modules::rewarded && Modules::rewarded->IsRewardedReady(RewardedNetworks::videoThenZone);
    if (Buttonwatch && Buttonwatch->activeSelf() != ready) Buttonwatch->SetActive(ready);
}

void MessageSaveMe::ButtonSaveMeClick() {
    // Only while the bar runs: a second press during the close would pay and revive again.
    if (!mesShow) return;
    ButtonSound();
    if (!Modules::HandleReborn()) return;  // too few keys: the bar keeps running
    // Stopping the bar is what keeps the time-out from ending the run that was just revived.
    Close();
}

void MessageSaveMe::Buttonshowadsclick() {
    if (!mesShow) return;
    ButtonSound();
    // Asked again at the press, since the button's visibility dates from the last Update.
    const bool ready = Modules::rewarded && Modules::rewarded->IsRewardedReady(RewardedNetworks::videoThenZone);
    LogInfo("revive: rewardedVideo ready %s", ready ? "yes" : "no");
    if (!ready) {
        LogInfo("ads not ready");
        return;
    }
    // The bar stops before the video starts, so no time-out can end the run behind it; from here
    // the video's result decides. waitVideo is set ahead of ShowRewarded, so a result delivered
    // during that very call would still be accepted.
    Close();
    waitVideo = true;
    // The callback may outlive the dialog, so it keeps a Ref and looks the object up when the
    // result comes instead of capturing this.
    Ref<MessageSaveMe> self(this);
    // Either network's video revives only once it has been watched to its end.
    Modules::rewarded->ShowRewarded(RewardedNetworks::videoThenZone, [self](VideoResult result) {
        if (MessageSaveMe* box = self.Get()) box->HandleShowResult(result);
    });
}

void MessageSaveMe::HandleShowResult(VideoResult result) {
    if (!waitVideo) return;  // one result per video
    waitVideo = false;
    if (result == VideoResult::finished) {
        Rescue();
        return;
    }
    if (result == VideoResult::failed) LogError("The ad failed to be shown.");
    else LogInfo("The ad was skipped before reaching the end.");
    // Without a reward the run would stay crashed for ever: it ends as on a time-out.
    EndRun();
}

void MessageSaveMe::Rescue() {
    // A result that arrives after the run has ended (a time-out meanwhile) revives nothing.
    if (Modules::statusGame == StatusGame::over && !Modules::gameOverDone) Modules::RebornRescue();
}

void MessageSaveMe::PanelOutsideClick() {
    // Only while the bar runs on a crashed run: later it would end a revived run.
    if (!mesShow || Modules::statusGame != StatusGame::over) return;
    mesShow = false;
    EndRun();
}

float MessageSaveMe::fill() const { return GetFill(iconCooldown); }

// Time-out, outside tap and unrewarded video all end here. The panel is hidden at once, without
// the close animation, and when the status is no longer over nothing else happens. A bonusFirst of
// 0 or less leads to the first bonus, a higher value to the game over.
void MessageSaveMe::EndRun() {
    gameObject().SetActive(false);
    if (Modules::statusGame != StatusGame::over) return;
    if (Modules::bonusFirst <= 0) Modules::ShowBonusFirst();
    else Modules::HandleGameOver();
}

// Unlike EndRun this leaves the run's outcome alone: it is called after a paid revive or just
// before a video. With mesShow false, FixedUpdate, both buttons and the outside tap do nothing
// until StartShowMessage runs again.
void MessageSaveMe::Close() {
    CloseDialog(gameObject());
    tunTime = 0;
    mesShow = false;
}

// ---------------------------------------------------------------------------------------
// Pause and count-down

void MessagePauseGame::ShowMessageBox() {
    SceneOps::SetText(textSetting, AllLanguages::Text(AllLanguages::playSetting));
    SceneOps::SetText(textGoHome, AllLanguages::Text(AllLanguages::playGoHome));
    SceneOps::SetText(textButUpVideo, AllLanguages::Text(AllLanguages::menuUpVideo));
    // Stays 0 until the count-down reaches zero, StartCount finds no effect to show, or
    // ButtonHomeClick leaves the run. Any new way out of the pause has to restore it too.
    Time::timeScale = 0;
}

void MessagePauseGame::ButtonCloseClick() {
    // A second press (or the back key) while the count-down runs changes nothing.
    if (!countTimeResume || countTimeResume->activeSelf()) return;
    CloseDialog(gameObject());
    // Besides showing the count-down, the active panel is the flag that makes both pause buttons
    // refuse further presses.
    countTimeResume->SetActive(true);
    if (auto* count = countTimeResume->GetComponent<MessageTimeCount>()) {
        // The pause dialog's template takes precedence; without one the panel keeps the template
        // it already has.
        if (effectCount) count->effectTimeShow = effectCount;
        count->StartCount();
    }
    ButtonSound();
}

void MessagePauseGame::ButtonHomeClick() {
    if (countTimeResume && countTimeResume->activeSelf()) return;
    // The advertisement, the track's resume point, the best score and the coins, as a game over.
    Modules::HandleLeaveRun();
    // Time must run again before the reset, or the menu and the next run would inherit the frozen
    // clock.
    Time::timeScale = 1;
    gameObject().SetActive(false);
    Modules::autoTapPlay = false;
    if (PageMainGame* page = PageMainGame::instance()) page->ResetGame();
    else Modules::ResetGame();
}

void MessageTimeCount::StartCount() {
    SceneOps::SetText(textStartIn, AllLanguages::Text(AllLanguages::playStartIn));
    if (!effectTimeShow) {
        // Without the effect nothing would count down: resume at once.
        Time::timeScale = 1;
        gameObject().SetActive(false);
        return;
    }
    // The copy becomes a child of this panel, which is where shown() looks for the running number.
    GameObject* effect = Instantiate(*effectTimeShow, &gameObject());
    effect->transform().SetLocalPosition(pointShow);
    effect->transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
    // Filled in before the effect is activated, so that its Start writes numberBegin and not the
    // number stored in the template.
    if (auto* count = effect->GetComponent<UpdateCountTime>()) {
        count->parentMe = ObjectRef(&gameObject());
        count->timeBegin = numberBegin;
    }
    effect->SetActive(true);
}

int MessageTimeCount::shown() const {
    const auto* count = gameObject().GetComponentInChildren<UpdateCountTime>();
    return count ? count->timeBegin : -1;
}

void UpdateCountTime::Start() { SetNumber(myText ? myText : ObjectRef(&gameObject()), timeBegin); }

// The animation sets the pace, this only counts. Starting from 3, three calls show 2, 1 and 0, and
// the third also resumes time, hides the panel and removes the effect.
void UpdateCountTime::UpdateValueCount() {
    timeBegin -= 1;
    SetNumber(myText ? myText : ObjectRef(&gameObject()), timeBegin);
    if (timeBegin > 0) return;
    Time::timeScale = 1;
    SceneOps::SetActive(parentMe, false);
    // The number object serves one count-down only; StartCount makes a new copy for the next
    // pause.
    Destroy(&gameObject());
}

// ---------------------------------------------------------------------------------------
// Free rewards

long long SecondsBetween(const DateTime& from, const DateTime& to) {
    // mktime takes the fields as local time, with years counted from 1900 and months from 0: the
    // year 2000 is passed as 100 and March as 2.
    auto instant = [](const DateTime& d) {
        std::tm t{};
        t.tm_year = d.year - 1900;
        t.tm_mon = d.month - 1;
        t.tm_mday = d.day;
        t.tm_hour = d.hour;
        t.tm_min = d.minute;
        t.tm_sec = d.second;
        t.tm_isdst = -1;  // the zone's rule for that date
        return static_cast<long long>(std::mktime(&t));
    };
    // Negative when `to` lies before `from`; UpdateTime relies on that sign to notice a clock that
    // was set back.
    return instant(to) - instant(from);
}

namespace {
// Holds what differs between the two rewards, so one template serves both. count refers to the
// live total in Modules: writing to it changes the player's amount, and save has to follow to
// store it.
struct CooldownParts {
    const char* prefix;
    const LangTexts& title;
    const LangTexts& info;
    int& count;
    void (*save)();
};

const CooldownParts& PartsOf(CooldownKind kind) {
    static const CooldownParts key{"GetKey", AllLanguages::menuGetKeys, AllLanguages::menuNoteKeys, Modules::totalKey,
                                   &Modules::SaveKey};
    static const CooldownParts skis{"GetSkis", AllLanguages::menuGetHoverboard, AllLanguages::menuNoteHoverboard,
                                    Modules::totalSkis, &Modules::SaveSkis};
    return kind == CooldownKind::key ? key : skis;
}
}  // namespace

template <CooldownKind Kind>
void CooldownReward<Kind>::ShowMessageBox() {
    const CooldownParts& parts = PartsOf(Kind);
    // Without a messageBox the component's own object is the dialog. ButtonCloseClick makes the
    // same choice, so opening and closing act on the same panel.
    GameObject* box = messageBox ? messageBox.Get() : &gameObject();
    box->SetActive(true);
    SceneOps::SetTrigger(ObjectRef(box), "TriOpen");
    SceneOps::SetText(textTitle, AllLanguages::Text(parts.title));
    SceneOps::SetText(textInfo, AllLanguages::Text(parts.info));
    // A first guess from the bar as last drawn; UpdateTime replaces it with the answer from the
    // saved stamp.
    SceneOps::SetText(textStatus, AllLanguages::Text(GetFill(runProgress) < 1 ? AllLanguages::menuPleaseWait
                                                                              : AllLanguages::menuClickView));
    // Cancelled first, so that opening a dialog twice does not leave two timers running.
    CancelInvoke("UpdateTime");
    InvokeRepeating("UpdateTime", 0, 1);
}

template <CooldownKind Kind>
void CooldownReward<Kind>::UpdateTime() {
    const CooldownParts& parts = PartsOf(Kind);
    const long long elapsed = SecondsBetween(Modules::LoadOldDateTime(parts.prefix), DeviceInfo::Now());
    if (elapsed < 0) {
        // The clock was set back: the reward count is forfeited and the wait starts again.
        parts.count = 0;
        parts.save();
        SetNumber(textNumMenu, 0);
        // The new stamp comes from the set-back clock, so the next elapsed time starts near 0
        // instead of being negative again.
        Modules::SaveNewDateTime(parts.prefix);
        // Closing also cancels the repeating call.
        ButtonCloseClick();
        return;
    }
    // With a wait of 15 seconds and 6 elapsed the ratio is 0.4, which is also the bar's fill; from
    // 15 on the reward is open and the fill is held at 1. A wait of 0 or less counts as over and
    // avoids the division.
    const float ratio = secondsCooldown > 0 ? static_cast<float>(elapsed) / static_cast<float>(secondsCooldown) : 1.0f;
    allowClick = ratio >= 1;
    SceneOps::SetText(textStatus, AllLanguages::Text(allowClick ? AllLanguages::menuClickView : AllLanguages::menuPleaseWait));
    SetFill(runProgress, allowClick ? 1.0f : ratio);
}

template <CooldownKind Kind>
void CooldownReward<Kind>::ButtonCloseClick() {
    ButtonSound();
    CancelInvoke("UpdateTime");
    CloseDialog(messageBox ? *messageBox : gameObject());
}

// The member bodies are in this source file, so both kinds are instantiated here for code that
// includes only the header.
template class CooldownReward<CooldownKind::key>;
template class CooldownReward<CooldownKind::skis>;

// ---------------------------------------------------------------------------------------
// Dialog parts

void DeactiveMessageBox::DeactiveBox() { gameObject().SetActive(false); }
void DeactiveMessageBox::PlayAudioShow() { Modules::PlayAudioClipFree(Modules::audioShowMessage, false); }

namespace {
// The hero rides from its own lane (its x), as a pick-up at its place would start it.
void StartBoughtItem(TypeItems kind) {
    GameObject* hero = Modules::mainCharacter.Get();
    if (auto* controller = hero ? hero->GetComponent<HeroController>() : nullptr)
        controller->RunFunctionItem(kind, hero->transform().position().x, true);
}
}  // namespace

// Chooses counter, save function and item kind by codeItem, then follows one spending path for
// both items. Each refusal returns before the counter changes, so a rejected press costs nothing.
void ButtonItemBuy::ClickButton() {
    if (Modules::statusGame != StatusGame::play) return;
    GameObject* number = gameObject().Find("Number");
    int* count = nullptr;
    void (*save)() = nullptr;
    // The head start keeps this default; the score booster branch replaces it.
    TypeItems kind = TypeItems::hoverbike;
    if (codeItem == "headStart") {
        if (!Modules::allowUseHoverbike) return;
        if (Modules::gameGuide == "YES") {
            // During the tutorial the head start answers only at step 5. That press moves on to
            // step 6 and stores the guide as finished at once, while its panel stays up for one
            // more second. The delayed call is placed on the page, not on this button, which may
            // close below.
            if (Modules::stepGuide != 5) return;
            Modules::stepGuide = 6;
            if (GameObject* panel = Modules::panelGameGuide.Get()) {
                SceneOps::SetText(ObjectRef(panel->Find("TextGuide")), AllLanguages::Text(AllLanguages::playBeginMove));
                SceneOps::SetActive(ObjectRef(panel->Find("IconItemBuy")), false);
            }
            Modules::gameGuide = "NO";
            Modules::SaveGameGuide();
            if (PageMainGame* page = PageMainGame::instance()) page->Invoke("RemoveGuide", 1.0f);
        }
        count = &Modules::totalHeadStart, save = &Modules::SaveHeadStart;
    } else if (codeItem == "scoreBooster") {
        if (Modules::gameGuide == "YES") return;
        count = &Modules::totalScoreBooster, save = &Modules::SaveScoreBooster, kind = TypeItems::scoreBooster;
    } else {
        return;
    }
    if (*count < 1) return;
    *count -= 1;
    // Stored before the item starts, so the spending is on record whatever happens in the run
    // afterwards.
    save();
    SetNumber(ObjectRef(number), *count);
    StartBoughtItem(kind);
    AddForeDown();
    // Spending the last one, from 1 to 0, closes this button as well, which AddForeDown leaves
    // standing.
    if (*count <= 0) {
        *count = 0;
        CloseDialog(gameObject());
    }
}

void ButtonItemBuy::AddForeDown() {
    const ObjectRef& container = Modules::containButtonBuy;
    if (!container) return;
    for (int i = 0; i < container->childCount(); ++i) {
        auto* button = container->child(i)->GetComponent<ButtonItemBuy>();
        // Passes over buttons with the same codeItem, this one included, and those already
        // falling, whose speed would otherwise jump back to 300.
        if (!button || button->codeItem == codeItem || button->dropping) continue;
        button->dropping = true;
        button->dropSpeed = 300;  // a push, then gravity
        // A button on its way out must not spend another item.
        if (auto* press = button->gameObject().GetComponent<Button>()) press->interactable = false;
    }
}

void ButtonItemBuy::Update() {
    if (!dropping) return;
    auto* rect = gameObject().GetComponent<RectTransform>();
    // The speed grows before the move: in a first frame of 0.02 s it goes from 300 to 348, and the
    // button drops 348 * 0.02 = 6.96 units. Without a RectTransform there is nothing to move and
    // the button is hidden in that frame.
    dropSpeed += 2400 * Time::deltaTime;
    if (rect) rect->anchoredPosition.y -= dropSpeed * Time::deltaTime;
    // Past the screen's bottom edge it is gone for this run.
    if (!rect || rect->anchoredPosition.y < -400) gameObject().SetActive(false);
}

void ButtonItemBuy::RemoveGuide() {
    if (PageMainGame* page = PageMainGame::instance()) page->RemoveGuide();
}

void PagePlaceholder::CallStart() { LogInfo("page %s: not built yet", gameObject().parent() ? gameObject().parent()->name().c_str() : "?"); }

void PagePlaceholder::ButtonHomeClick() {
    ButtonSound();
    Modules::autoTapPlay = false;
    if (PageMainGame* page = PageMainGame::instance()) page->ResetGame();
}

void PagePlaceholder::ButtonPlayClick() {
    ButtonSound();
    // The one difference from ButtonHomeClick: both reset the page, and this flag carries the wish
    // to play across the reset.
    Modules::autoTapPlay = true;
    if (PageMainGame* page = PageMainGame::instance()) page->ResetGame();
}

void PagePlaceholder::ButtonCloseClick() {
    ButtonSound();
    CloseDialog(gameObject());
}
