// The page in headless Chromium when something keeps the game from starting: each case must
// end in a message in words on the page, never a blank canvas.
// Usage: node --experimental-websocket tests/web/bad_input.mjs
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './cdp.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const web = path.join(root, 'build/web');
const cases = [
  { name: 'no WebGL 2', flags: ['--disable-webgl2'], expect: /needs WebGL 2/ },
  { name: 'no data package', missing: 'trolvane.data', expect: /data could not be loaded/ },
  { name: 'no program', missing: 'trolvane.js', expect: /program could not be loaded/ },
  { name: 'no script', query: '?script=checks/none.script', expect: /script .* could not be fetched/ },
];

const failures = [];
for (const c of cases) {
  // A copy of the page's folder (links) without the file the case takes away.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trolvane-web-bad-'));
  for (const f of fs.readdirSync(web))
    if (f !== c.missing && f !== c.missing + '.gz') fs.symlinkSync(path.join(web, f), path.join(dir, f));
  // The server's output never goes to ours: a server left behind would hold the test's pipe.
  const server = spawn(path.join(root, 'scripts/web-serve'), ['--port', '0', '--quiet', dir], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve) => server.stdout.on('data', (d) => { const m = /http:\S+/.exec(String(d)); if (m) resolve(m[0]); }));
  let browser = null;
  try {
    browser = await launchChromium({ flags: c.flags || [] });
    const page = browser.page;
    await page.send('Runtime.enable');
    await page.send('Page.navigate', { url: address + 'index.html' + (c.query || '') });
    const text = () => page.evaluate("(() => { const n = document.getElementById('notice'); return n && !n.hidden ? n.textContent : ''; })()");
    try {
      await page.until(async () => c.expect.test(await text()), 60000, c.name);
      console.log(`web bad input: ok   ${c.name}: "${await text()}"`);
    } catch (e) {
      failures.push(`${c.name}: the page says "${await text()}"`);
    }
  } catch (e) {
    failures.push(`${c.name}: ${e.message}`);
  } finally {
    if (browser) await browser.close();
    server.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
for (const f of failures) console.log('web bad input: FAIL ' + f);
process.exit(failures.length ? 1 : 0);
