// The game's calls into its page (web/page.js sets the handlers on Module). Under node, where
// no page sets them, they do nothing.
mergeInto(LibraryManager.library, {
  trolvane_sync_store: function() {
    if (Module['trolvaneSyncStore']) Module['trolvaneSyncStore']();
  },
  trolvane_page_started: function() {
    if (Module['trolvaneStarted']) Module['trolvaneStarted']();
  },
  trolvane_page_finished: function(status) {
    if (Module['trolvaneFinished']) Module['trolvaneFinished'](status);
  },
  trolvane_font_wanted: function(file) {
    return Module['trolvaneFontWanted'] && Module['trolvaneFontWanted'](UTF8ToString(file)) ? 1 : 0;
  },
});
