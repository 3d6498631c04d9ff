// The advertising networks' facade and the local sandbox behind it: placements that become
// ready a fixed time after their load request, and one full-screen card at a time.

#include <algorithm>
#include <fstream>

#include "platform/core/core.h"
#include "platform/services/services.h"

namespace {

// Placement requests become slots, each found by network, kind and name, which go from idle
// through loading to ready or noFill. A show uses up a ready slot and opens a card, or waits
// behind the card already open. Closing or skipping that card queues its outcome and opens the
// next one waiting. Nothing is reported on the spot: events and callbacks collect in a queue that
// BeginFrame delivers after advancing the clocks. All of it shares one state object, which Start
// must switch to the sandbox before load requests have any effect.
enum class SlotState { idle, loading, ready, noFill };
// Indexed by the integer value of SlotState, so the order here must follow the enum.
const char* const kSlotStateNames[] = {"idle", "loading", "ready", "noFill"};
const char* const kNetworkNames[] = {"adUnit", "zone", "video"};
const char* const kKindNames[] = {"interstitial", "rewarded"};

// The video network's placements: "video" is its default (an interstitial video),
// "rewardedVideo" pays when watched to the end.
constexpr const char* kDefaultVideo = "video";
constexpr const char* kRewardedVideo = "rewardedVideo";

// Network, kind and name together are the key, and Load keeps it unique by searching before it
// adds. Load also fills the first three members by position, so their order matters.
struct Slot {
    AdNetwork network = AdNetwork::adUnit;
    AdKind kind = AdKind::interstitial;
    std::string name;
    SlotState state = SlotState::idle;
    double waited = 0;  // seconds since the load request
};

// Travels by move from ShowSlot to open or waiting and then to EndCard. Only ShowVideo supplies a
// callback; for the other networks done stays empty.
struct Show {
    AdCard card;
    std::function<void(VideoShowResult)> done;
};

// The callback travels with its event so that it runs right after the handler has seen that event,
// with the same result.
struct Queued {
    AdEvent event;
    std::function<void(VideoShowResult)> done;
};

struct AdsState {
    std::string provider = "none";
    bool sandbox = false;
    AdSandboxConfig config;
    std::vector<Slot> slots;
    std::optional<Show> open;
    // First in, first out. These shows have already used up their slots, so the same placement can
    // be loaded again while its show waits here.
    std::vector<Show> waiting;
    std::vector<Queued> queue, delivering;
    std::function<void(const AdEvent&)> handler;
};

AdsState& S() {
    static AdsState state;
    return state;
}

// The networks' names in the events' placement: the default video placement is "video".
const std::string& VideoName(const std::string& placement) {
    static const std::string fallback = kDefaultVideo;
    return placement.empty() ? fallback : placement;
}

// Linear search: a handful of slots, and a per-frame readiness test must not allocate.
Slot* Find(AdNetwork network, AdKind kind, const std::string& name) {
    // The result points into the slots vector: it holds only until Load adds a slot or the state
    // is replaced.
    for (Slot& slot : S().slots)
        if (slot.network == network && slot.kind == kind && slot.name == name) return &slot;
    return nullptr;
}

// The answer is per network and is asked when the wait ends, so all placements of one network fill
// or fail alike.
bool Filled(AdNetwork network) {
    const AdSandboxConfig& c = S().config;
    return network == AdNetwork::adUnit ? c.fillAdUnit : network == AdNetwork::zone ? c.fillZone : c.fillVideo;
}

// Only stores the event; the caller returns before any handler runs. The result matters for events
// of kind result, and the others leave it at failed.
void Queue(AdNetwork network, AdKind kind, AdEvent::Kind what, const std::string& placement,
           VideoShowResult result = VideoShowResult::failed, std::function<void(VideoShowResult)> done = {}) {
    AdEvent event;
    event.network = network;
    event.adKind = kind;
    event.kind = what;
    event.placement = placement;
    event.result = result;
    S().queue.push_back({std::move(event), std::move(done)});
}

// A load request: a repeated one while loading or ready does nothing.
void Load(AdNetwork network, AdKind kind, const std::string& name) {
    if (!S().sandbox) return;
    Slot* slot = Find(network, kind, name);
    if (!slot) {
        S().slots.push_back({network, kind, name});
        // Taken after the push, because growing the vector may move every slot.
        slot = &S().slots.back();
    }
    // Idle and noFill both pass, so a placement that found no fill can be requested again.
    if (slot->state == SlotState::loading || slot->state == SlotState::ready) return;
    slot->state = SlotState::loading;
    // A slot is reused for later loads; without the reset the old wait would count and the reload
    // would be ready on the next frame.
    slot->waited = 0;
}

bool Ready(AdNetwork network, AdKind kind, const std::string& name) {
    const Slot* slot = S().sandbox ? Find(network, kind, name) : nullptr;
    return slot && slot->state == SlotState::ready;
}

// No card may be open here: ShowSlot checks for that and EndCard resets first. The card is visible
// through OpenCard at once, while its opened event arrives with the next delivery.
void OpenNow(Show show) {
    AdsState& s = S();
    const AdCard& c = show.card;
    LogInfo("ads sandbox: %s %s card \"%s\" opens", kNetworkNames[static_cast<int>(c.network)],
            kKindNames[static_cast<int>(c.kind)], c.placement.c_str());
    Queue(c.network, c.kind, AdEvent::Kind::opened, c.placement);
    if (c.kind == AdKind::rewarded) Queue(c.network, c.kind, AdEvent::Kind::started, c.placement);
    // Comes last, since c refers to the card inside show until it is moved.
    s.open = std::move(show);
}

// A show takes the ready placement; it opens a card now or after the open one.
void ShowSlot(AdNetwork network, AdKind kind, const std::string& name, std::function<void(VideoShowResult)> done) {
    AdsState& s = S();
    Slot* slot = s.sandbox ? Find(network, kind, name) : nullptr;
    const bool ready = slot && slot->state == SlotState::ready;
    // The load is used up even when showFails then makes the show fail.
    if (slot && ready) slot->state = SlotState::idle;
    if (!ready || s.config.showFails) {
        LogInfo("ads sandbox: %s \"%s\" %s", kNetworkNames[static_cast<int>(network)], name.c_str(),
                ready ? "fails to show" : "is not ready");
        // Whoever waits for an outcome hears that nothing was watched.
        if (network == AdNetwork::video) {
            // Queued with or without a slot, and with provider "none" too, so a ShowVideo callback
            // still gets its failed result from the next BeginFrame.
            Queue(network, kind, AdEvent::Kind::result, name, VideoShowResult::failed, std::move(done));
            // Restarts an idle or noFill slot and leaves a loading one alone. A placement without
            // a slot does not gain one here.
            if (slot) Load(network, kind, name);
        } else if (kind == AdKind::rewarded && ready) {
            // A rewarded show that was ready but failed reports closed without rewarded. One that
            // was not ready is only logged.
            Queue(network, kind, AdEvent::Kind::closed, name);
        }
        return;
    }
    Show show;
    show.card.network = network;
    show.card.kind = kind;
    show.card.placement = name;
    // Rewarded cards can be skipped at any moment; interstitials can only be closed, once
    // closeAfter has passed.
    show.card.skippable = kind == AdKind::rewarded;
    show.card.closeAfter = kind == AdKind::rewarded ? s.config.rewardedSeconds : s.config.interstitialCloseSeconds;
    show.done = std::move(done);
    if (s.open) s.waiting.push_back(std::move(show));
    else OpenNow(std::move(show));
}

// The open card ends: its outcome events, a reload for the video network, the next card.
void EndCard(bool watchedToEnd) {
    AdsState& s = S();
    // Needs an open card, which both callers check. It is moved out and the place emptied first,
    // so that OpenNow can fill it again below.
    Show show = std::move(*s.open);
    s.open.reset();
    const AdCard& c = show.card;
    if (c.network == AdNetwork::video) {
        Queue(c.network, c.kind, AdEvent::Kind::result, c.placement,
              watchedToEnd ? VideoShowResult::finished : VideoShowResult::skipped, std::move(show.done));
    } else if (watchedToEnd && c.kind == AdKind::rewarded) {
        Queue(c.network, c.kind, AdEvent::Kind::rewarded, c.placement);
    }
    // Follows the outcome and precedes the next card's opened event. Skipping "rewardedVideo" with
    // a show waiting therefore queues result (skipped), closed, opened.
    Queue(c.network, c.kind, AdEvent::Kind::closed, c.placement);
    LogInfo("ads sandbox: card \"%s\" closes after %.2f s%s", c.placement.c_str(), c.elapsed,
            watchedToEnd ? "" : " (skipped)");
    // Only video placements reload themselves; ad units and zones need a new load call after each
    // show.
    if (c.network == AdNetwork::video) Load(c.network, c.kind, c.placement);
    if (!s.waiting.empty()) {
        Show next = std::move(s.waiting.front());
        s.waiting.erase(s.waiting.begin());
        OpenNow(std::move(next));
    }
}

}  // namespace

bool Ads::Start(std::string_view provider, const AdSandboxConfig& config) {
    // Runs before the provider is checked, so an unknown name also ends the earlier sandbox and
    // leaves "none" in force.
    Stop();
    if (provider == "none") return true;
    if (provider != "sandbox") {
        LogError("ads: unknown provider \"%.40s\"; none is used", std::string(provider).c_str());
        return false;
    }
    AdsState& s = S();
    s.provider = "sandbox";
    s.sandbox = true;
    s.config = config;
    // Both vectors get room because BeginFrame swaps them.
    s.queue.reserve(32);
    s.delivering.reserve(32);
    // Must come after sandbox is set, or Load would ignore it. These two are the only video
    // placements that ever get a slot.
    Load(AdNetwork::video, AdKind::interstitial, kDefaultVideo);
    Load(AdNetwork::video, AdKind::rewarded, kRewardedVideo);
    LogInfo("ads: sandbox provider (ready after %.2f s, close after %.2f s, videos %.2f s)", config.readySeconds,
            config.interstitialCloseSeconds, config.rewardedSeconds);
    return true;
}

const std::string& Ads::ProviderName() { return S().provider; }

// The handler survives a restart. Slots, the open card, waiting shows and undelivered events are
// dropped, and their callbacks are not called.
void Ads::Stop() {
    auto handler = std::move(S().handler);
    S() = AdsState{};
    S().handler = std::move(handler);
}

void Ads::SetEventHandler(std::function<void(const AdEvent&)> handler) { S().handler = std::move(handler); }

void Ads::BeginFrame(double seconds) {
    AdsState& s = S();
    if (s.sandbox) {
        // Handlers run only after this loop, so a load they request cannot move the slots during
        // the walk, and its wait starts with the next frame.
        for (Slot& slot : s.slots) {
            if (slot.state != SlotState::loading) continue;
            slot.waited += seconds;
            // The small tolerance absorbs rounding: ten frames of 0.1 s add up to just under 1.0,
            // yet a readySeconds of 1 is met on the tenth.
            if (slot.waited + 1e-9 < s.config.readySeconds) continue;
            const bool fill = Filled(slot.network);
            slot.state = fill ? SlotState::ready : SlotState::noFill;
            Queue(slot.network, slot.kind, fill ? AdEvent::Kind::loaded : AdEvent::Kind::failedToLoad, slot.name);
        }
        // Waiting cards do not age; their time starts once they are open.
        if (s.open) s.open->card.elapsed += seconds;
    }
    // Handlers may queue more (a show from a result): those wait for the next frame.
    std::swap(s.queue, s.delivering);
    // Queue adds to the other vector, so a handler that loads or shows does not disturb this loop.
    for (Queued& q : s.delivering) {
        if (s.handler) s.handler(q.event);
        if (q.done) q.done(q.event.result);
    }
    // Must be empty before the next swap, or these events would be delivered again. Clearing keeps
    // the capacity.
    s.delivering.clear();
}

void Ads::LoadInterstitial(const std::string& adUnit) { Load(AdNetwork::adUnit, AdKind::interstitial, adUnit); }
bool Ads::IsInterstitialLoaded(const std::string& adUnit) { return Ready(AdNetwork::adUnit, AdKind::interstitial, adUnit); }
void Ads::ShowInterstitial(const std::string& adUnit) { ShowSlot(AdNetwork::adUnit, AdKind::interstitial, adUnit, {}); }
void Ads::LoadRewardedVideo(const std::string& adUnit) { Load(AdNetwork::adUnit, AdKind::rewarded, adUnit); }
bool Ads::IsRewardedVideoLoaded(const std::string& adUnit) { return Ready(AdNetwork::adUnit, AdKind::rewarded, adUnit); }
void Ads::ShowRewardedVideo(const std::string& adUnit) { ShowSlot(AdNetwork::adUnit, AdKind::rewarded, adUnit, {}); }

// Banners and native views have no slot and send no events.
void Ads::RequestBanner(const std::string& adUnit) { LogInfo("ads: banner %s requested (not shown here)", adUnit.c_str()); }
void Ads::ShowBanner() {}
void Ads::HideBanner() {}
void Ads::DestroyBanner() {}
void Ads::RequestNativeExpress(const std::string& adUnit, float, float, float, float) {
    LogInfo("ads: native view %s requested (not shown here)", adUnit.c_str());
}
void Ads::ShowNativeExpress() {}
void Ads::HideNativeExpress() {}
void Ads::DestroyNativeExpress() {}

void Ads::PreloadZoneInterstitial(const std::string& zone) { Load(AdNetwork::zone, AdKind::interstitial, zone); }
bool Ads::IsZoneInterstitialPreloaded(const std::string& zone) { return Ready(AdNetwork::zone, AdKind::interstitial, zone); }
void Ads::ShowZoneInterstitial(const std::string& zone) { ShowSlot(AdNetwork::zone, AdKind::interstitial, zone, {}); }
void Ads::LoadZoneRewarded(const std::string& zone) { Load(AdNetwork::zone, AdKind::rewarded, zone); }
bool Ads::IsZoneRewardedReady(const std::string& zone) { return Ready(AdNetwork::zone, AdKind::rewarded, zone); }
void Ads::ShowZoneRewarded(const std::string& zone) { ShowSlot(AdNetwork::zone, AdKind::rewarded, zone, {}); }

bool Ads::IsVideoReady(const std::string& placement) {
    const std::string& name = VideoName(placement);
    // The kind follows from the name alone: "rewardedVideo" is rewarded, and any other name, the
    // default included, is an interstitial. ShowVideo uses the same rule, so both look up the same
    // slot.
    return Ready(AdNetwork::video, name == kRewardedVideo ? AdKind::rewarded : AdKind::interstitial, name);
}

void Ads::ShowVideo(const std::string& placement, std::function<void(VideoShowResult)> done) {
    const std::string& name = VideoName(placement);
    ShowSlot(AdNetwork::video, name == kRewardedVideo ? AdKind::rewarded : AdKind::interstitial, name, std::move(done));
}

// Points into the shared state: null without a card, and to be fetched anew after a close or skip,
// which may put the next card in the same place.
const AdCard* Ads::OpenCard() { return S().open ? &S().open->card : nullptr; }

// False means either no card or too early. With closeAfter at 5, a close at 4.98 s is refused and
// one at 5 s counts as watched to the end.
bool Ads::CloseCard() {
    AdsState& s = S();
    if (!s.open) return false;
    const AdCard& c = s.open->card;
    if (c.elapsed + 1e-9 < c.closeAfter) {
        LogInfo("ads sandbox: close refused at %.2f s (usable from %.2f s)", c.elapsed, c.closeAfter);
        return false;
    }
    EndCard(true);
    return true;
}

bool Ads::SkipCard() {
    AdsState& s = S();
    if (!s.open || !s.open->card.skippable) return false;
    EndCard(false);  // a skip never pays, even at the end
    return true;
}

size_t Ads::WaitingShows() { return S().waiting.size(); }

// A ready rewarded video reads as "video/rewarded/rewardedVideo" paired with "ready". Sorting
// makes the list independent of the order of the load requests.
std::vector<std::pair<std::string, std::string>> Ads::PlacementStates() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Slot& slot : S().slots)
        out.emplace_back(std::string(kNetworkNames[static_cast<int>(slot.network)]) + "/" +
                             kKindNames[static_cast<int>(slot.kind)] + "/" + (slot.name.empty() ? "default" : slot.name),
                         kSlotStateNames[static_cast<int>(slot.state)]);
    std::sort(out.begin(), out.end());
    return out;
}

const AdSandboxConfig& Ads::Config() { return S().config; }

// On failure config stays untouched and error says why, because values are gathered in a local
// copy.
bool ReadAdSandboxConfig(const std::string& path, AdSandboxConfig& config, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // Parses without exceptions and accepts comments. Broken JSON gives a discarded value, which
    // the object test below turns away.
    const Json json = Json::parse(in, nullptr, false, true);
    if (!json.is_object()) {
        error = path + " is not a JSON object";
        return false;
    }
    // Starts from the defaults, not from the caller's values, so a setting left out of the file
    // returns to its default.
    AdSandboxConfig c;
    for (const auto& [key, value] : json.items()) {
        if (key == "fill") {
            if (!value.is_object()) {
                error = path + ": fill wants an object of network: true|false";
                return false;
            }
            for (const auto& [network, on] : value.items()) {
                bool* target = network == "adUnit" ? &c.fillAdUnit : network == "zone" ? &c.fillZone
                               : network == "video"                    ? &c.fillVideo
                                                                       : nullptr;
                if (!target || !on.is_boolean()) {
                    error = path + ": fill." + network + " wants true or false, for adUnit, zone or video";
                    return false;
                }
                *target = on.get<bool>();
            }
        } else if (key == "readySeconds" || key == "interstitialCloseSeconds" || key == "rewardedSeconds") {
            // The type is tested first because get would throw on a string. Both 0 and 600 are
            // accepted.
            if (!value.is_number() || !(value.get<double>() >= 0 && value.get<double>() <= 600)) {
                error = path + ": " + key + " wants seconds from 0 to 600";
                return false;
            }
            // The last choice needs no test of its own, since only three keys reach this branch.
            double& target = key == "readySeconds" ? c.readySeconds
                             : key == "interstitialCloseSeconds" ? c.interstitialCloseSeconds
                                                                 : c.rewardedSeconds;
            target = value.get<double>();
        } else if (key == "showFails") {
            if (!value.is_boolean()) {
                error = path + ": showFails wants true or false";
                return false;
            }
            c.showFails = value.get<bool>();
        } else {
            // Unknown keys are errors, so a misspelt setting is reported instead of silently
            // leaving the default.
            error = path + ": unknown setting \"" + key + "\"";
            return false;
        }
    }
    config = c;
    return true;
}
