// The page around the game: options from the address (?script=URL&seed=N&dt=S&frames=N&bot=1
// &screenshot=1&dpr=N&lang=xx),
// the store's folder on IndexedDB, audio started by the first tap and paused with the tab,
// the back key, and a message in words for whatever keeps the game from starting.
'use strict';
(function () {
  const query = new URLSearchParams(location.search);
  const canvas = document.getElementById('canvas');
  const notice = document.getElementById('notice');
  const STORE = '/libsdl';  // SDL_GetPrefPath's root in the browser: the settings store lives below
  let started = false;
  let storeReady = false;  // the saved store is read back: copies may start

  // `warn`: a passing state, not a failure, so not a console error.
  function say(text, warn) {
    notice.textContent = text;
    notice.hidden = false;
    (warn ? console.warn : console.error)('trolvane: page: ' + text);
  }

  // Without WebGL2 the game cannot draw: say so before loading anything.
  const probe = document.createElement('canvas');
  if (!probe.getContext('webgl2')) {
    say('This browser cannot show the game: it needs WebGL 2, which is off or missing here.');
    return;
  }

  // A phone's pixel ratio of 3 is a 3.5-megapixel frame: the canvas stops at 2 unless ?dpr= says.
  const ratioCap = Math.max(1, Number(query.get('dpr')) || 2);
  const deviceRatio = window.devicePixelRatio || 1;
  Object.defineProperty(window, 'devicePixelRatio', { get: () => Math.min(deviceRatio, ratioCap) });

  // Every audio context the game makes, to resume on a tap (autoplay rules; iOS wants touchend)
  // and suspend while the tab is hidden.
  const audioContexts = [];
  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const Base = window[name];
    if (!Base) continue;
    window[name] = class extends Base {
      constructor(...args) {
        super(...args);
        audioContexts.push(this);
      }
    };
  }
  function resumeAudio() {
    if (document.hidden || graphicsLost) return;
    for (const c of audioContexts) if (c.state === 'suspended') c.resume().catch(() => {});
  }
  const automated = query.has('script') || query.has('bot');
  let fullscreenAsked = false;
  function onGesture() {
    resumeAudio();
    // Fullscreen only from a gesture, once, and never under automation.
    if (!fullscreenAsked && !automated && document.documentElement.requestFullscreen) {
      fullscreenAsked = true;
      document.documentElement.requestFullscreen({ navigationUI: 'hide' }).catch(() => {});
    }
  }
  for (const type of ['touchend', 'pointerup', 'keydown']) window.addEventListener(type, onGesture, true);

  // No page scroll, zoom or pull-to-refresh on swipes.
  for (const type of ['touchmove', 'gesturestart', 'wheel'])
    document.addEventListener(type, (e) => e.preventDefault(), { passive: false });

  // The store's folder is memory over IndexedDB: copied after each commit (coalesced) and when
  // the page goes away.
  // A copy whose IndexedDB transaction is aborted (storage full, the browser closing) never
  // calls back: after 10 s it counts as failed, so later commits are copied again instead of
  // waiting behind it for good.
  let syncing = 0, syncAgain = false;  // syncing: the copy under way (its number), 0 = none
  let copies = 0;
  function syncStore() {
    if (!storeReady) return;
    if (syncing) { syncAgain = true; return; }
    const copy = syncing = ++copies;
    const finish = (err) => {
      if (syncing !== copy) return;  // the watchdog gave up on it
      clearTimeout(watchdog);
      syncing = 0;
      if (err) console.warn('trolvane: page: the store could not be saved: ' + err);
      if (syncAgain) { syncAgain = false; syncStore(); }
    };
    const watchdog = setTimeout(() => finish('its copy to IndexedDB did not finish in 10 s'), 10000);
    FS.syncfs(false, finish);
  }
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      syncStore();
      for (const c of audioContexts) if (c.state === 'running') c.suspend().catch(() => {});
    } else {
      resumeAudio();
    }
  });
  window.addEventListener('pagehide', syncStore);

  // The browser's back: the game's back key (Escape), and the page stays.
  history.pushState({ trolvane: 1 }, '');
  window.addEventListener('popstate', () => {
    history.pushState({ trolvane: 1 }, '');
    for (const type of ['keydown', 'keyup'])
      window.dispatchEvent(new KeyboardEvent(type, { key: 'Escape', code: 'Escape', keyCode: 27, which: 27, bubbles: true }));
  });

  // The browser may take the graphics back (a phone short of memory, a tab in the background).
  // Asking to have them back keeps the game: it waits, silent, and makes its GPU objects again
  // when they return. A tap on the notice reloads if they never do.
  let graphicsLost = false;
  canvas.addEventListener('webglcontextlost', (e) => {
    e.preventDefault();
    graphicsLost = true;
    for (const c of audioContexts) if (c.state === 'running') c.suspend().catch(() => {});
    say('The graphics were taken back by the browser; the game waits for them. Tap here to reload.', true);
    notice.addEventListener('click', () => { if (graphicsLost) location.reload(); }, { once: true });
  });
  canvas.addEventListener('webglcontextrestored', () => {
    graphicsLost = false;
    notice.hidden = true;
    resumeAudio();
  });

  // Whatever fails before the game runs (the data package, the program) is said in words.
  window.addEventListener('error', (e) => {
    if (started) return;
    const text = String(e.message || e.error || '');
    say(/NetworkError|data|404|Not Found/i.test(text)
      ? 'The game\'s data could not be loaded (' + text + '). Check the connection and reload.'
      : 'The game could not start: ' + text);
  });

  // The whole CJK faces (a package of their own; the data package holds only their few
  // symbols): fetched before the game starts when the page's language needs them, else when a
  // label first shows a character the faces at hand lack.
  const FONTS = '/usr/share/fonts/';
  const lazyFonts = ['opentype/noto/NotoSansCJK-Regular.ttc', 'opentype/noto/NotoSansCJK-Bold.ttc'];
  let lazyFontsFetch = null;
  function fetchLazyFonts() {
    lazyFontsFetch = lazyFontsFetch || Promise.all(lazyFonts.map((file) =>
      fetch('fonts-cjk/' + file).then((r) => {
        if (!r.ok) throw new Error('HTTP ' + r.status);
        return r.arrayBuffer();
      }).then((bytes) => new Uint8Array(bytes))));
    return lazyFontsFetch;
  }
  // Written over the data package's cut-down copies, which must be in place first.
  function writeLazyFonts(all) {
    lazyFonts.forEach((file, i) => FS.writeFile(FONTS + file, all[i]));
    console.log('trolvane: page: the CJK faces arrived');
  }
  let fontsAtStart = null;
  const language = query.get('lang') || navigator.language || 'en';

  const args = [];
  if (query.has('seed')) args.push('--seed', query.get('seed'));
  if (query.has('dt')) args.push('--dt', query.get('dt'));
  if (query.has('frames')) args.push('--frames', query.get('frames'));
  if (query.has('scene')) args.push('--scene', query.get('scene'));
  if (query.has('bot')) args.push('--bot');
  if (query.has('script')) args.push('--script', '/script.txt');
  // The last frame as a PNG in the page's memory (FS.readFile('/screenshot.png')), as natively.
  if (query.has('screenshot')) args.push('--screenshot', '/screenshot.png');

  window.Module = {
    canvas,
    arguments: args,
    print: (line) => console.log(line),
    // The game's errors are the console's errors; its warnings and notes stay warnings.
    printErr: (line) => (/^(error: |trolvane: )/.test(line) ? console.error(line) : console.warn(line)),
    preRun: [() => {
      ENV.TROLVANE_CONTENT = '/trolvane/content';
      // The browser's language (or ?lang=), as a locale the game reads like the desktop's LANG.
      ENV.LANG = language.replace('-', '_') + '.UTF-8';
      if (/^(ja|zh|ko)\b/i.test(language)) {
        addRunDependency('fonts');
        fetchLazyFonts().then((all) => { fontsAtStart = all; })
          .catch((err) => console.warn('trolvane: page: the CJK faces could not be fetched: ' + err.message))
          .finally(() => removeRunDependency('fonts'));
      }
      FS.mkdir(STORE);
      FS.mount(IDBFS, {}, STORE);
      addRunDependency('store');
      FS.syncfs(true, (err) => {
        if (err) console.warn('trolvane: page: the saved store could not be read: ' + err);
        storeReady = true;
        removeRunDependency('store');
      });
      if (query.has('script')) {
        addRunDependency('script');
        fetch(query.get('script')).then((r) => {
          if (!r.ok) throw new Error('HTTP ' + r.status);
          return r.text();
        }).then((text) => {
          FS.writeFile('/script.txt', text);
          removeRunDependency('script');
        }).catch((err) => say('The script ' + query.get('script') + ' could not be fetched: ' + err.message));
      }
    }],
    // Every run dependency (the data package, the fonts) is met: before main.
    onRuntimeInitialized: () => { if (fontsAtStart) writeLazyFonts(fontsAtStart); },
    trolvaneSyncStore: syncStore,
    trolvaneFontWanted: (file) => {
      if (!lazyFonts.includes(file)) return false;
      fetchLazyFonts().then((all) => {
        writeLazyFonts(all);
        for (const f of lazyFonts) Module.ccall('trolvane_font_arrived', null, ['string'], [f]);
      })
        .catch((err) => console.warn('trolvane: page: the CJK faces could not be fetched: ' + err.message));
      return true;
    },
    trolvaneStarted: () => {
      started = true;
      notice.hidden = true;
      // The second animation frame from here follows the game's first frame: the time to a
      // first picture, for measuring.
      requestAnimationFrame(() => requestAnimationFrame(() => { window.trolvaneFirstFrameMs = performance.now(); }));
    },
    trolvaneFinished: (status) => {
      window.trolvaneStatus = status;
      syncStore();
      if (status !== 0 && !started) say('The game could not start (status ' + status + '); the console says why.');
    },
    onAbort: (what) => say('The game stopped: ' + what),
  };

  const program = document.createElement('script');
  program.src = 'trolvane.js';
  program.onerror = () => say('The game\'s program could not be loaded. Check the connection and reload.');
  document.body.appendChild(program);
})();
