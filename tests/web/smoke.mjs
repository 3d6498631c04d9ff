// The browser build in headless Chromium (SwiftShader's WebGL2), driven over DevTools: the page
// loads with no console error, plays tests/web/run.script from a fresh profile, and its dump
// and last frame are compared with the native headless run of the same seed, script and dt.
// Mid-run the page loses its WebGL context (WEBGL_lose_context) and gets it back: the game must
// wait meanwhile and draw its frames exactly as before afterwards. A reload on the same profile
// finds the store the first visit saved.
// Usage: node --experimental-websocket tests/web/smoke.mjs NATIVE_PROGRAM [OUT_DIR]
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium, decodePng } from './cdp.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const native = path.resolve(process.argv[2] || path.join(root, 'build/release/trolvane'));
const out = path.resolve(process.argv[3] || path.join(root, 'build/web/smoke'));
const seed = '7', dt = '0.0166667';
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };

fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });
const checks = path.join(root, 'build/web/checks');
fs.mkdirSync(checks, { recursive: true });
fs.copyFileSync(path.join(root, 'tests/web/run.script'), path.join(checks, 'run.script'));

// The native reference: the same run headless, drawn off screen.
const nativeRun = spawnSync(native, ['--headless', '--quiet', '--seed', seed, '--dt', dt, '--data-dir', path.join(out, 'native-data'),
  '--script', path.join(checks, 'run.script'), '--screenshot', path.join(out, 'native.png')],
{ cwd: out, env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', ALSOFT_DRIVERS: 'null' }, encoding: 'utf8' });
if (nativeRun.status !== 0) throw new Error('the native run failed: ' + nativeRun.stderr);
const nativeDump = JSON.parse(fs.readFileSync(path.join(out, 'run.json'), 'utf8'));

const server = spawn(path.join(root, 'scripts/web-serve'), ['--port', '0', '--quiet'], { stdio: ['ignore', 'pipe', 'ignore'] });
const address = await new Promise((resolve, reject) => {
  server.stdout.on('data', (d) => { const m = /http:\S+/.exec(String(d)); if (m) resolve(m[0]); });
  server.once('exit', () => reject(new Error('web-serve did not start')));
});
const browser = await launchChromium();
try {
  const page = browser.page;
  const lines = [], errors = [];
  page.on((method, p) => {
    if (method === 'Runtime.consoleAPICalled') {
      const text = p.args.map((a) => a.value ?? a.description ?? '').join(' ');
      lines.push(text);
      if (p.type === 'error') errors.push(text);
    } else if (method === 'Runtime.exceptionThrown') {
      errors.push(p.exceptionDetails.exception?.description || p.exceptionDetails.text);
    }
  });
  await page.send('Runtime.enable');
  await page.send('Page.enable');
  await page.send('Emulation.setDeviceMetricsOverride', { width: 450, height: 800, deviceScaleFactor: 1, mobile: true });
  // The time between animation frames, for the report line (not a check: CI machines vary).
  await page.send('Page.addScriptToEvaluateOnNewDocument', { source:
    'window.__frames = []; (function tick(t) { window.__frames.push(t); requestAnimationFrame(tick); })(0);' });
  const started = Date.now();
  await page.send('Page.navigate', { url: `${address}index.html?script=checks/run.script&seed=${seed}&dt=${dt}&screenshot=1` });
  // The graphics taken away at the first mid-run dump: no game time passes until they are back
  // (the next dump is 1.5 s of play later, and 2.5 s pass), then every object is made again.
  const seen = (prefix) => lines.some((l) => l.startsWith(prefix));
  await page.until(async () => seen("trolvane: dump 'mid.json'") || seen('trolvane: dump mid.json') || errors.length > 0, 180000, 'the mid-run dump');
  await page.evaluate("window.__lose = document.getElementById('canvas').getContext('webgl2').getExtension('WEBGL_lose_context'); window.__lose.loseContext(); true");
  await page.until(async () => seen('trolvane: graphics lost') || errors.length > 0, 20000, 'the game to see the graphics lost');
  const dumpsWhenLost = lines.filter((l) => l.startsWith('trolvane: dump')).length;
  await new Promise((r) => setTimeout(r, 2500));
  check(lines.filter((l) => l.startsWith('trolvane: dump')).length === dumpsWhenLost, 'the game ran on while its graphics were lost');
  check(await page.evaluate("!document.getElementById('notice').hidden"), 'no notice while the graphics were lost');
  const lostShot = await page.send('Page.captureScreenshot', { format: 'png' });
  fs.writeFileSync(path.join(out, 'lost.png'), Buffer.from(lostShot.data, 'base64'));
  await page.evaluate('window.__lose.restoreContext(); true');
  await page.until(async () => seen('trolvane: graphics restored') || seen('trolvane: finished') || errors.length > 0, 20000, 'the graphics to come back');
  check(seen('trolvane: graphics restored'), 'the game did not make its GPU objects again');
  await page.until(async () => seen("trolvane: dump 'mid2.json'") || seen('trolvane: dump mid2.json') || seen('trolvane: finished'), 60000, 'play after the graphics came back');
  const backShot = await page.send('Page.captureScreenshot', { format: 'png' });
  fs.writeFileSync(path.join(out, 'restored.png'), Buffer.from(backShot.data, 'base64'));
  check(await page.evaluate("document.getElementById('notice').hidden"), 'the notice stayed after the graphics came back');
  await page.until(async () => seen('trolvane: finished') || errors.length > 0, 180000, 'the run to finish');
  const seconds = (Date.now() - started) / 1000;
  // The game's own screenshot of its last frame (the canvas is gone once the run stops).
  const shot = await page.evaluate("(() => { try { return btoa(String.fromCharCode.apply(null, Array.from(FS.readFile('/screenshot.png')))); } catch (e) { return ''; } })()");
  check(shot, 'the page wrote no screenshot');
  fs.writeFileSync(path.join(out, 'web.png'), Buffer.from(shot || '', 'base64'));
  fs.writeFileSync(path.join(out, 'console.txt'), lines.join('\n') + '\n');

  check(errors.length === 0, 'console errors: ' + errors.slice(0, 5).join(' | '));
  // An English page never needs the whole CJK faces: their package stays on the server.
  check(!lines.some((l) => /CJK faces arrived|NotoSansCJK.*asked for/.test(l)), 'the English page fetched the CJK faces');
  check(lines.includes('trolvane: finished status=0'), 'the page did not finish with status 0');
  const marker = lines.findIndex((l) => /^trolvane: dump '?run\.json/.test(l));
  check(marker >= 0, 'no dump on the console');
  if (marker >= 0) {
    const web = JSON.parse(lines[marker + 1]);
    fs.writeFileSync(path.join(out, 'web-dump.json'), JSON.stringify(web, null, 2));
    const same = (pick, what) => {
      const a = JSON.stringify(pick(nativeDump)), b = JSON.stringify(pick(web));
      check(a === b, `${what}: native ${a} vs browser ${b}`);
    };
    same((d) => d.engine.scene, 'scene');
    same((d) => d.engine.frameCount, 'frames');
    same((d) => d.track.listShowTerrain, 'chunks shown');
    same((d) => d.anim.players.map((p) => p.object + ' ' + p.clip), 'animation states');
    same((d) => [d.labels, d.modules.totalCoin, d.modules.coinPlayer], 'pick-ups');
    const a = nativeDump.track.scorePlayer, b = web.track.scorePlayer;
    check(Math.abs(a - b) <= 0.005 * Math.max(Math.abs(a), 1), `score: native ${a} vs browser ${b}`);
  }
  // The last frames side by side: a few pixels differ where the two GL rasterise edges apart.
  const n = await decodePng(fs.readFileSync(path.join(out, 'native.png')));
  const w = shot ? await decodePng(fs.readFileSync(path.join(out, 'web.png'))) : { width: 0, height: 0 };
  check(n.width === w.width && n.height === w.height, `frame sizes: native ${n.width}x${n.height}, browser ${w.width}x${w.height}`);
  if (shot && n.width === w.width && n.height === w.height) {
    let apart = 0;
    for (let i = 0; i < n.rgba.length; i += 4)
      if (Math.max(Math.abs(n.rgba[i] - w.rgba[i]), Math.abs(n.rgba[i + 1] - w.rgba[i + 1]), Math.abs(n.rgba[i + 2] - w.rgba[i + 2])) > 24) ++apart;
    const share = apart / (n.width * n.height);
    console.log(`web smoke: ${(share * 100).toFixed(2)} % of pixels differ by more than 24 levels`);
    check(share < 0.05, `the browser's frame differs from the native one in ${(share * 100).toFixed(1)} % of its pixels`);
  }
  const times = await page.evaluate('window.__frames');
  const gaps = times.slice(2).map((t, i) => t - times[i + 1]).sort((a, b) => a - b);
  const at = (q) => gaps[Math.min(gaps.length - 1, Math.floor(q * gaps.length))] || 0;
  const summary = lines.find((l) => l.startsWith('trolvane: frames=')) || '';
  console.log(`web smoke: the run took ${seconds.toFixed(1)} s in the browser; frame gaps p50 ${at(0.5).toFixed(1)} ms,` +
    ` p99 ${at(0.99).toFixed(1)} ms; ${summary}`);
  // The store outlives the page: a reload on the same profile finds the consent and counts a
  // second start (IndexedDB, copied after each commit).
  fs.writeFileSync(path.join(checks, 'again.script'), 'at 0.5 dump again.json\nat 0.6 quit\n');
  lines.length = 0;
  await page.send('Page.navigate', { url: `${address}index.html?script=checks/again.script&seed=${seed}&dt=${dt}` });
  await page.until(async () => lines.some((l) => l.startsWith('trolvane: finished')) || errors.length > 0, 180000, 'the reload to finish');
  const again = lines.findIndex((l) => l.startsWith('trolvane: dump'));
  check(again >= 0, 'no dump after the reload');
  if (again >= 0) {
    const store = JSON.parse(lines[again + 1]).store;
    check(store.dialog_save === 1, 'the consent given before the reload was lost');
    check(store.SaveTotalUseGame === 2, `starts after a reload: ${store.SaveTotalUseGame}, not 2`);
  }
} finally {
  await browser.close();
  server.kill();
}
if (failures.length) {
  for (const f of failures) console.log('web smoke: FAIL ' + f);
  process.exit(1);
}
console.log('web smoke: ok (' + out + ')');
