// The store in the browser across visits, restarts and a killed tab, on one Chromium profile:
// - the coins of a run (the bot plays; the pause dialog's HOME ends the run) survive a browser
//   restart;
// - a tab killed while the copy of a commit to IndexedDB is under way loses that commit and
//   keeps the store as the last finished copy left it, undamaged;
// - a copy that never finishes (its transaction aborted) does not keep later commits from
//   being copied;
// - a coin total edited outside the game, without its check copy, loads as no coins (as on the
//   desktop) while the rest of the store stays.
// Usage: node --experimental-websocket tests/web/persistence.mjs [OUT_DIR]
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './cdp.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const out = path.resolve(process.argv[2] || path.join(root, 'build/web/persistence'));
fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });
const profile = path.join(out, 'profile');
const checks = path.join(root, 'build/web/checks');
fs.mkdirSync(checks, { recursive: true });
fs.writeFileSync(path.join(checks, 'coins.script'), 'at 30 click Hud/ButtonPause\nat 30.5 click MessagePauseGame/Box/ButtonHome\n' +
  'at 30.9 dump coins.json\nat 30.95 quit\n');
fs.writeFileSync(path.join(checks, 'look.script'), 'at 0.5 dump look.json\nat 0.6 quit\n');
fs.writeFileSync(path.join(checks, 'late.script'), 'at 0.5 dump late.json\nat 11.5 quit\n');
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };
let coins = 0;
const STORE = '/libsdl/Trolvane/settings.sqlite3';

const server = spawn(path.join(root, 'scripts/web-serve'), ['--port', '0', '--quiet'], { stdio: ['ignore', 'pipe', 'ignore'] });
const address = await new Promise((resolve, reject) => {
  server.stdout.on('data', (d) => { const m = /http:\S+/.exec(String(d)); if (m) resolve(m[0]); });
  server.once('exit', () => reject(new Error('web-serve did not start')));
});

// One visit: loads the page with `query`, waits for the end and returns its dump, the dump's
// store and the console's warnings.
async function visit(browser, query, setup = '') {
  const page = browser.page;
  const lines = [], errors = [], warnings = [];
  page.on((method, p) => {
    if (method === 'Runtime.consoleAPICalled') {
      const text = p.args.map((a) => a.value ?? a.description ?? '').join(' ');
      lines.push(text);
      if (p.type === 'error') errors.push(text);
      if (p.type === 'warning') warnings.push(text);
    } else if (method === 'Runtime.exceptionThrown') {
      errors.push(p.exceptionDetails.exception?.description || p.exceptionDetails.text);
    }
  });
  await page.send('Runtime.enable');
  await page.send('Page.enable');
  await page.send('Emulation.setDeviceMetricsOverride', { width: 450, height: 800, deviceScaleFactor: 1, mobile: true });
  const added = setup ? await page.send('Page.addScriptToEvaluateOnNewDocument', { source: setup }) : null;
  await page.send('Page.navigate', { url: `${address}index.html?${query}` });
  await page.until(async () => lines.some((l) => l.startsWith('trolvane: finished')) || errors.length > 0, 240000, query);
  check(errors.length === 0, `${query}: console errors: ${errors.slice(0, 3).join(' | ')}`);
  if (added) await page.send('Page.removeScriptToEvaluateOnNewDocument', { identifier: added.identifier });
  const at = lines.findIndex((l) => l.startsWith('trolvane: dump'));
  const dump = at >= 0 ? JSON.parse(lines[at + 1]) : { store: {}, modules: {} };
  return { dump, store: dump.store, warnings, page };
}
const damaged = (warnings) => warnings.filter((w) => /store/i.test(w) && /damag|cannot be opened|integrity|set aside/i.test(w));

try {
  // A run's coins, then a browser restart.
  let browser = await launchChromium({ profile });
  const first = await visit(browser, 'bot=1&script=checks/coins.script&seed=7&dt=0.05');
  coins = Number(first.store.SaveCoin);
  check(coins > 0, `the bot's run saved no coins (${first.store.SaveCoin})`);
  await browser.close();

  browser = await launchChromium({ profile });
  const restarted = await visit(browser, 'script=checks/look.script');
  check(Number(restarted.store.SaveCoin) === coins, `coins after a browser restart: ${restarted.store.SaveCoin}, not ${coins}`);
  check(restarted.store.SaveTotalUseGame === 2, `starts after a restart: ${restarted.store.SaveTotalUseGame}, not 2`);

  // A visit whose copies to IndexedDB never finish (each is one transaction, aborted here as a
  // killed tab leaves it), then the browser killed outright.
  const hold = (copies) => `(() => { const put = IDBObjectStore.prototype.put; let left = ${copies};
    IDBObjectStore.prototype.put = function (...args) {
      const r = put.apply(this, args);
      if (left > 0 && !this.transaction.__held) { this.transaction.__held = true; --left; this.transaction.abort(); }
      else if (this.transaction.__held) this.transaction.abort();
      return r;
    }; })();`;
  await browser.close();
  browser = await launchChromium({ profile });
  const held = await visit(browser, 'script=checks/look.script', hold(1e9));
  check(held.store.SaveTotalUseGame === 3, `starts counted in the killed visit: ${held.store.SaveTotalUseGame}, not 3`);
  await browser.close('SIGKILL');

  // The next visit's first copy is held too; its end, after the 10 s the page waits for a copy,
  // is copied all the same.
  browser = await launchChromium({ profile });
  const late = await visit(browser, 'script=checks/late.script', hold(1));
  check(late.store.SaveTotalUseGame === 3, `starts after the killed visit: ${late.store.SaveTotalUseGame}, not 3 (its own commit lost, nothing else)`);
  check(Number(late.store.SaveCoin) === coins && late.store.dialog_save === 1, 'the store before the killed visit did not come back whole');
  check(damaged(late.warnings).length === 0, 'the store was found damaged: ' + damaged(late.warnings).join(' | '));
  check(late.warnings.some((w) => /did not finish/.test(w)), 'the held copy was not given up');
  const after = await visit(browser, 'script=checks/look.script');
  check(after.store.SaveTotalUseGame === 4, `starts after a held copy: ${after.store.SaveTotalUseGame}, not 4 (the later copy lost)`);

  // The coin total edited outside the game, its check copy left alone.
  const bytes = await after.page.evaluate(`btoa(String.fromCharCode.apply(null, Array.from(FS.readFile('${STORE}'))))`);
  const file = path.join(out, 'settings.sqlite3');
  fs.writeFileSync(file, Buffer.from(bytes, 'base64'));
  const edit = spawnSync('python3', ['-c', `import sqlite3, sys
c = sqlite3.connect(sys.argv[1]); c.execute("PRAGMA journal_mode=DELETE")
n = c.execute("UPDATE prefs SET text = '99999' WHERE key = 'SaveCoin'").rowcount
c.commit(); c.close(); sys.exit(0 if n == 1 else 1)`, file], { encoding: 'utf8' });
  check(edit.status === 0, 'the store could not be edited: ' + edit.stderr);
  const forged = fs.readFileSync(file).toString('base64');
  await after.page.evaluate(`(() => {
    for (const f of ['-wal', '-shm']) try { FS.unlink('${STORE}' + f); } catch (e) {}
    FS.writeFile('${STORE}', Uint8Array.from(atob('${forged}'), (c) => c.charCodeAt(0)));
    return new Promise((done) => FS.syncfs(false, (err) => done(String(err || 'ok'))));
  })()`);
  const edited = await visit(browser, 'script=checks/look.script');
  check(Number(edited.store.SaveCoin) === 99999, `the edit did not reach the store: ${edited.store.SaveCoin}`);
  check(edited.dump.modules.totalCoin === 0, `coins loaded from an edited total: ${edited.dump.modules.totalCoin}, not 0`);
  check(edited.store.dialog_save === 1 && edited.store.SaveTotalUseGame === 5, 'the rest of the store did not stay');
  await browser.close();
} finally {
  server.kill();
}
if (failures.length) {
  for (const f of failures) console.log('web persistence: FAIL ' + f);
  process.exit(1);
}
console.log(`web persistence: ok: ${coins} coins kept over restarts, a killed tab's commit lost alone, an edited total refused (${out})`);
