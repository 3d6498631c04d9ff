// Screenshots of the page in headless Chromium at phone sizes, for looking at: consent, the
// menu, a dialog and a run (one walk through), and the menu in Arabic and Japanese (the
// browser's language). Usage: node --experimental-websocket tests/web/shots.mjs [OUT_DIR]
// Serves build/web with scripts/web-serve; each page starts from a fresh profile.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './cdp.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const out = path.resolve(process.argv[2] || path.join(root, 'build/web/shots'));
fs.mkdirSync(out, { recursive: true });
const checks = path.join(root, 'build/web/checks');
fs.mkdirSync(checks, { recursive: true });

// Each walk: its script (a dump marks each moment to capture) and the browser's language.
const walks = [
  { name: 'walk', locale: 'en-US', shots: ['consent', 'menu', 'dialog', 'run'], script: [
    'at 1 dump consent', 'at 1.2 click GDmenu/ButtonAccept', 'at 5 dump menu',
    'at 5.2 click PageMainGame/ContainMainGame/Menu/ButtonSetting', 'at 6.5 dump dialog', 'at 6.7 click MessageSetting/ButtonClose',
    'at 7.5 tap 225 600', 'at 11 dump run', 'at 11.2 quit'] },
  { name: 'arabic', locale: 'ar', shots: ['menu-ar'], script: ['at 0.2 click GDmenu/ButtonAccept', 'at 5 dump menu-ar', 'at 5.2 quit'] },
  { name: 'japanese', locale: 'ja', shots: ['menu-ja'], script: ['at 0.2 click GDmenu/ButtonAccept', 'at 5 dump menu-ja', 'at 5.2 quit'] },
  // Japanese chosen in the settings of an English page: the whole CJK faces come then.
  { name: 'switch', locale: 'en-US', shots: ['languages', 'menu-ja-chosen'], script: ['at 0.2 click GDmenu/ButtonAccept',
    'at 3.5 click ButtonSetting', 'at 4.0 click MessageSetting/ButtonLanguage', 'at 5.5 dump languages',
    'at 5.7 click ContentLanguages/ItemJP', 'at 6.2 key back', 'at 6.7 key back', 'at 8 dump menu-ja-chosen', 'at 8.2 quit'] },
];
const viewports = [{ width: 450, height: 800, ratio: 1 }, { width: 390, height: 844, ratio: 3 }];

const server = spawn(path.join(root, 'scripts/web-serve'), ['--port', '0', '--quiet'], { stdio: ['ignore', 'pipe', 'ignore'] });
const address = await new Promise((resolve) => server.stdout.on('data', (d) => { const m = /http:\S+/.exec(String(d)); if (m) resolve(m[0]); }));
try {
  for (const v of viewports) {
    for (const walk of walks) {
      fs.writeFileSync(path.join(checks, walk.name + '.script'), walk.script.join('\n') + '\n');
      const browser = await launchChromium();
      try {
        const page = browser.page;
        const marks = [];
        const errors = [];
        page.on((method, p) => {
          if (method !== 'Runtime.consoleAPICalled') return;
          const text = p.args.map((a) => a.value ?? '').join(' ');
          const m = /^trolvane: dump '?([\w-]+)/.exec(text);
          if (m) marks.push(m[1]);
          if (p.type === 'error') errors.push(text);
        });
        await page.send('Runtime.enable');
        await page.send('Page.enable');
        await page.send('Emulation.setLocaleOverride', { locale: walk.locale });
        await page.send('Emulation.setDeviceMetricsOverride', { width: v.width, height: v.height, deviceScaleFactor: v.ratio, mobile: true });
        await page.send('Page.navigate', { url: `${address}index.html?script=checks/${walk.name}.script&seed=7&dt=0.0166667&dpr=${v.ratio}&lang=${walk.locale}` });
        for (const shot of walk.shots) {
          await page.until(async () => marks.includes(shot), 300000, shot);
          const png = await page.send('Page.captureScreenshot', { format: 'png' });
          const file = path.join(out, `${shot}-${v.width}x${v.height}@${v.ratio}.png`);
          fs.writeFileSync(file, Buffer.from(png.data, 'base64'));
          console.log('web shots: ' + file);
        }
        if (errors.length) console.log('web shots: console errors: ' + errors.join(' | '));
      } finally {
        await browser.close();
      }
    }
  }
} finally {
  server.kill();
}
