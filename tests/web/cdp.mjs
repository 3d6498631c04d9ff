// A small DevTools-protocol client for headless Chromium over node's own WebSocket: start the
// browser, open a page, send commands and wait for events. No npm package.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function launchChromium({ profile, flags = [] } = {}) {
  const dir = profile || fs.mkdtempSync(path.join(os.tmpdir(), 'trolvane-chromium-'));
  // A kept profile holds the port of its last launch.
  fs.rmSync(path.join(dir, 'DevToolsActivePort'), { force: true });
  const child = spawn('chromium', ['--headless=new', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--autoplay-policy=no-user-gesture-required', '--no-first-run', '--no-default-browser-check', '--mute-audio',
    ...flags, `--user-data-dir=${dir}`, '--remote-debugging-port=0', 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  // The file may exist before its port line is written: wait for the number.
  const portFile = path.join(dir, 'DevToolsActivePort');
  const readPort = () => { try { return /^\d+\n/.exec(fs.readFileSync(portFile, 'utf8'))?.[0].trim(); } catch { return undefined; } };
  for (let i = 0; i < 300 && !readPort(); ++i) await sleep(100);
  const port = readPort();
  if (!port) throw new Error('chromium did not start: ' + stderr.slice(-2000));
  let targets = [];
  for (let i = 0; i < 100 && !targets.some((t) => t.type === 'page'); ++i) {
    targets = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
    await sleep(50);
  }
  const page = targets.find((t) => t.type === 'page');
  return {
    profile: dir,
    page: await connect(page.webSocketDebuggerUrl),
    // `signal` SIGKILL ends it as a phone ends a tab: nothing more is written.
    async close(signal = 'SIGTERM') {
      // The whole group: Chromium's helper processes too, or they keep writing the profile.
      const exited = new Promise((r) => child.once('exit', r));
      try { process.kill(-child.pid, signal); } catch { child.kill(signal); }
      await exited;
      await sleep(200);
      if (!profile) {
        try { fs.rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }); } catch (e) {
          console.warn('web: profile left at ' + dir + ': ' + e.message);
        }
      }
    },
  };
}

async function connect(url) {
  const ws = new WebSocket(url);
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
  let next = 1;
  const pending = new Map();
  const listeners = [];
  ws.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.id && pending.has(msg.id)) {
      const { resolve, reject } = pending.get(msg.id);
      pending.delete(msg.id);
      msg.error ? reject(new Error(msg.error.message)) : resolve(msg.result);
    } else if (msg.method) {
      for (const l of listeners) l(msg.method, msg.params);
    }
  };
  return {
    send(method, params = {}) {
      const id = next++;
      ws.send(JSON.stringify({ id, method, params }));
      return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
    },
    on(fn) { listeners.push(fn); },
    async evaluate(expression) {
      const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
      return r.result.value;
    },
    // Resolves once test() holds, polling every 50 ms; rejects after ms.
    async until(test, ms, what) {
      const end = Date.now() + ms;
      while (!(await test())) {
        if (Date.now() > end) throw new Error('timed out waiting for ' + what);
        await sleep(50);
      }
    },
    close() { ws.close(); },
  };
}

// Decodes an 8-bit RGB or RGBA PNG (what Chromium and the game write) to {width, height, rgba}.
export async function decodePng(bytes) {
  const zlib = await import('node:zlib');
  let pos = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (pos < bytes.length) {
    const len = bytes.readUInt32BE(pos), kind = bytes.toString('ascii', pos + 4, pos + 8);
    const body = bytes.subarray(pos + 8, pos + 8 + len);
    if (kind === 'IHDR') { width = body.readUInt32BE(0); height = body.readUInt32BE(4); type = body[9]; }
    if (kind === 'IDAT') idat.push(body);
    pos += 12 + len;
  }
  const channels = type === 6 ? 4 : 3;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels, out = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? line[x - channels] : 0, b = prev[x], c = x >= channels ? prev[x - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const add = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      line[x] = (line[x] + add) & 255;
    }
    for (let x = 0; x < width; ++x)
      for (let k = 0; k < 4; ++k) out[(y * width + x) * 4 + k] = k < channels ? line[x * channels + k] : 255;
    prev = line;
  }
  return { width, height, rgba: out };
}
