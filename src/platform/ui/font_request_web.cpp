// In the browser the data package holds only the few symbols of the CJK faces; the whole faces
// are a package of their own (fonts-cjk/ beside the page), fetched by the page only when a
// label needs them: most players never download them.

#include <emscripten.h>

#include "platform/ui/text_internal.h"

// The page's side (web/library_trolvane.js): 1 when it fetches the file.
extern "C" int trolvane_font_wanted(const char* file);

bool RequestFontFile(const char* file) { return trolvane_font_wanted(file) != 0; }

// The page wrote a fetched file into the font folder.
extern "C" EMSCRIPTEN_KEEPALIVE void trolvane_font_arrived(const char* file) { TextEngine::Get().FontFileArrived(file); }
