// Cost of switching the interface language: the settings dialog's texts laid out and their
// glyphs drawn into the atlas, once warm in English, then the first time in each CJK language
// (its face loads lazily and every glyph is new) and again once warm; as ratios to the warm
// English pass, measured in the same run.
#include <chrono>
#include <cstdio>
#include <vector>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_util.h"
#include "platform/ui/text_internal.h"

namespace {
const char* kCodes[] = {"EN", "RU", "FR", "DE", "ES", "PT", "SA", "JP", "KR", "CN", "VN"};

// The settings dialog's texts of a language, from its texts file (run from the repository).
std::vector<std::string> SettingsTexts(int language) {
    std::ifstream in(std::string("content/texts/") + kCodes[language] + ".json");
    const nlohmann::json texts = nlohmann::json::parse(in, nullptr, false, true);
    std::vector<std::string> out;
    for (const char* key : {"menuSetting", "menuLanguage", "menuBGMusic", "menuActionSound", "menuLevelEffect",
                            "menuSkyEffect", "menuSensitivity", "menuCompititor", "menuCurvedWorld", "menuPrivacyPolicy",
                            "menuQuitGame", "menuOn", "menuOff", "menuHigh", "menuCountry"})
        if (texts.is_object() && texts.contains(key) && texts[key].is_string()) out.push_back(texts[key]);
    return out;
}

std::vector<std::string> texts[11];

// Lays out every settings text of `language` and draws its glyphs; microseconds.
double Pass(int language) {
    TextEngine& engine = TextEngine::Get();
    static TextLayout layout;
    const auto start = bench::Clock::now();
    for (FontRole role : {FontRole::titles, FontRole::descriptions}) {
        TextSettings settings;
        settings.font = engine.FontForLanguage(language, role);
        settings.pixelSize = 22;
        for (const std::string& text : texts[language]) {
            engine.Layout(text, settings, layout);
            for (const LaidGlyph& g : layout.glyphs) engine.Glyph(g.face, g.glyph, settings.pixelSize);
        }
    }
    return std::chrono::duration<double, std::micro>(bench::Clock::now() - start).count();
}
}  // namespace

int main() {
    for (int i = 0; i < 11; ++i) texts[i] = SettingsTexts(i);
    if (texts[0].empty() || texts[7].empty()) {
        std::printf("run from the repository: content/texts not found\n");
        return 1;
    }
    Pass(0);
    const double english = bench::BestMeanMicros(20, 5, [] { Pass(0); });
    std::printf("warm English pass: 1.0 (%.0f us)\n", english);
    for (auto [language, name] : {std::pair{7, "Japanese"}, {8, "Korean"}, {9, "Chinese"}}) {
        const double first = Pass(language);
        const double warm = bench::BestMeanMicros(20, 5, [language] { Pass(language); });
        std::printf("%-8s first pass: %.0fx (%.1f ms), warm: %.1fx\n", name, first / english, first / 1000.0,
                    warm / english);
    }
    return 0;
}
