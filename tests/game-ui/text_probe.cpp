/*
 * Lays the text out once with the shared TextEngine and reads the missing glyphs, faces and
 * cluster order from the result; with `forms` it also lays out each glyph's letter alone to
 * compare the two.
 */
#include "text_probe.h"

#include "platform/ui/text_internal.h"

TextProbe ProbeText(const std::string& text, int language, bool titles, bool forms) {
    TextEngine& engine = TextEngine::Get();
    TextSettings settings;
    settings.font = engine.FontForLanguage(language, titles ? FontRole::titles : FontRole::descriptions);
    settings.pixelSize = 24;
    TextLayout layout;
    engine.Layout(text, settings, layout);
    TextProbe probe;
    probe.missingGlyphs = layout.missingGlyphs;
    probe.glyphs = int(layout.glyphs.size());
    for (size_t i = 0; i < layout.glyphs.size(); ++i) {
        const LaidGlyph& g = layout.glyphs[i];
        probe.faces.push_back(engine.FaceDescription(g.face));
        // Only neighbours on the same line are compared. Equal clusters break neither flag, so a
        // single glyph leaves both true.
        if (i > 0 && layout.glyphs[i - 1].line == g.line) {
            if (layout.glyphs[i - 1].cluster > g.cluster) probe.clustersFallLeftToRight = false;
            if (layout.glyphs[i - 1].cluster < g.cluster) probe.clustersFallRightToLeft = false;
        }
        if (!forms) continue;
        std::string letter;
        AppendUtf8(layout.chars[size_t(g.cluster)], letter);
        TextLayout alone;
        engine.Layout(letter, settings, alone);
        // A letter that gives several glyphs alone is not counted.
        if (alone.glyphs.size() == 1 && alone.glyphs[0].glyph != g.glyph) ++probe.joinedForms;
    }
    return probe;
}
