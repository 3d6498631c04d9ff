// Figures of the browser build in headless Chromium (SwiftShader's WebGL2), not a check: the
// time to the first frame, the frame cost of the bot's play (p50/p99, beside the native
// program drawing the same play with Mesa's llvmpipe), the wasm and JS heaps, and their growth
// over long bot play at a fast dt.
// Usage: node --experimental-websocket tests/web/perf.mjs NATIVE_RELEASE_PROGRAM [MINUTES_OF_PLAY]
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import os from 'node:os';
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './cdp.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const native = path.resolve(process.argv[2] || path.join(root, 'build/release/trolvane'));
const minutes = Number(process.argv[3] || 10);
const frames = 1800;
const botLine = (text) => {
  const m = /frame_us_p50=(\d+) p99=(\d+)/.exec(text);
  return m ? { p50: Number(m[1]), p99: Number(m[2]) } : null;
};

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trolvane-perf-'));
const nativeRun = spawnSync(native, ['--headless', '--bot', '--seed', '7', '--dt', '0.0166667', '--frames', String(frames),
  '--data-dir', path.join(dir, 'data'), '--screenshot', path.join(dir, 'native.png')],
{ env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', ALSOFT_DRIVERS: 'null' }, encoding: 'utf8' });
const nativeCost = botLine(nativeRun.stdout);
fs.rmSync(dir, { recursive: true, force: true });

const server = spawn(path.join(root, 'scripts/web-serve'), ['--port', '0', '--quiet'], { stdio: ['ignore', 'pipe', 'ignore'] });
const address = await new Promise((resolve) => server.stdout.on('data', (d) => { const m = /http:\S+/.exec(String(d)); if (m) resolve(m[0]); }));
const browser = await launchChromium({ flags: ['--enable-precise-memory-info'] });
const heaps = async (page) => {
  await page.send('HeapProfiler.collectGarbage');
  return page.evaluate('({ wasm: wasmMemory.buffer.byteLength, js: performance.memory.usedJSHeapSize })');
};
try {
  const page = browser.page;
  const lines = [];
  page.on((method, p) => {
    if (method === 'Runtime.consoleAPICalled') lines.push(p.args.map((a) => a.value ?? '').join(' '));
  });
  await page.send('Runtime.enable');
  await page.send('Page.enable');
  await page.send('HeapProfiler.enable');
  await page.send('Emulation.setDeviceMetricsOverride', { width: 450, height: 800, deviceScaleFactor: 1, mobile: true });
  const navigated = Date.now();
  await page.send('Page.navigate', { url: `${address}index.html?bot=1&seed=7&dt=0.0166667&frames=${frames}` });
  await page.until(async () => (await page.evaluate('window.trolvaneFirstFrameMs || 0')) > 0, 120000, 'the first frame');
  const firstFrame = await page.evaluate('window.trolvaneFirstFrameMs');
  const firstWall = Date.now() - navigated;
  await page.until(async () => lines.some((l) => l.startsWith('trolvane: finished')), 600000, 'the bot run');
  const webCost = botLine(lines.find((l) => /^bot run=/.test(l)) || '');
  const after = await heaps(page);
  console.log(`web perf: first frame ${firstFrame.toFixed(0)} ms after the page began (${firstWall} ms from navigation)`);
  console.log(`web perf: frame cost over ${frames} frames of bot play, p50/p99 µs: browser ${webCost?.p50}/${webCost?.p99},` +
    ` native ${nativeCost?.p50}/${nativeCost?.p99}; browser ÷ native ${(webCost?.p50 / nativeCost?.p50).toFixed(2)} / ${(webCost?.p99 / nativeCost?.p99).toFixed(2)}`);
  console.log(`web perf: after the run, wasm memory ${(after.wasm / 1048576).toFixed(1)} MiB, JS heap ${(after.js / 1048576).toFixed(1)} MiB`);

  // Long play: the bot at a fast dt, the heaps sampled after a forced collection.
  lines.length = 0;
  const gameSeconds = minutes * 60, dt = 0.05;
  await page.send('Page.navigate', { url: `${address}index.html?bot=1&seed=7&dt=${dt}&frames=${Math.round(gameSeconds / dt)}` });
  await page.until(async () => (await page.evaluate('window.trolvaneFirstFrameMs || 0')) > 0, 120000, 'the first frame');
  const samples = [];
  const started = Date.now();
  while (!lines.some((l) => l.startsWith('trolvane: finished'))) {
    await new Promise((r) => setTimeout(r, 15000));
    samples.push({ s: (Date.now() - started) / 1000, ...(await heaps(page)) });
    const x = samples[samples.length - 1];
    console.log(`web perf: ${x.s.toFixed(0)} s: wasm ${(x.wasm / 1048576).toFixed(1)} MiB, JS heap ${(x.js / 1048576).toFixed(2)} MiB, ` +
      `frame ${await page.evaluate('Browser.mainLoop.currentFrameNumber')}`);
  }
  const mib = (b) => (b / 1048576).toFixed(1);
  console.log(`web perf: ${minutes} min of bot play at dt ${dt} took ${((Date.now() - started) / 1000).toFixed(0)} s;` +
    ` runs: ${lines.filter((l) => /^bot run=/.test(l)).length}`);
  console.log('web perf: wasm MiB ' + samples.map((x) => mib(x.wasm)).join(' ') + '; JS heap MiB ' + samples.map((x) => mib(x.js)).join(' '));
} finally {
  await browser.close();
  server.kill();
}
