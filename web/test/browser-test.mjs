// The page in headless Chromium: the frames the worklet plays against the
// native renderer's, loading by the file input and by a real drop, real-time
// play, muting, Save WAV and a damaged file.
//   node test/browser-test.mjs BUILD_WEB XMLOOP_CLI [CORPUS]
// Exits 0 when every check passed; 77 (skipped) when Chromium is missing.
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const [buildDir, cli, corpusArg] = process.argv.slice(2).map((p) => p && resolve(p));
const chromium = process.env.XMLOOP_CHROMIUM ?? '/usr/bin/chromium';
if (!buildDir || !cli) {
  console.error('usage: browser-test.mjs BUILD_WEB XMLOOP_CLI [CORPUS]');
  process.exit(2);
}
if (!existsSync(chromium)) {
  console.log(`browser tests skipped: ${chromium} is not installed`);
  process.exit(77);
}

const ownSong = join(root, 'assets/xmloop.xm');
const seeds = join(root, 'tests/fuzz/corpus');
const damaged = join(seeds, 'damaged-17-samples.xm');

function findSongs(dir) {
  const songs = [];
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) songs.push(...findSongs(path));
    else if (name.toLowerCase().endsWith('.xm')) songs.push(path);
  }
  return songs;
}

// The corpus of real songs, or the writer's songs where it is absent.
function songsToCompare() {
  const corpus = corpusArg ?? resolve(root, '../shared/corpus');
  if (existsSync(corpus)) return findSongs(corpus);
  console.log(`${corpus} is absent: comparing the project's song and the writer's seed songs`);
  return [ownSong, ...readdirSync(seeds).filter((n) => /^seed-.*\.xm$/.test(n)).sort().map((n) => join(seeds, n))];
}

function native(args) {
  const run = spawnSync(cli, args, { maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`xmloop-cli ${args.join(' ')}: ${run.stderr.toString().trim()}`);
  return run.stdout;
}
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const nativeHash = (song, ...options) => sha256(native(['render', song, '-o', '-', '--seconds', '10', ...options]));
const nativeInfo = (song) => JSON.parse(native(['info', song, '--json']).toString());

// ---- The server and the browser ---------------------------------------

function startServer() {
  const server = spawn('python3', [join(root, 'web/serve.py'), '--port', '0', buildDir], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolvePromise, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      // Read to the newline: the line may come in pieces.
      const line = text.split('\n')[0];
      const match = text.includes('\n') && line.match(/at (http:\/\/\S+)/);
      if (match) resolvePromise({ server, url: match[1] });
    });
    server.on('exit', (code) => reject(new Error(`the server ended (${code}) before it listened`)));
  });
}

const checks = [];
const check = (name, run) => checks.push({ name, run });
function expect(condition, message) {
  if (!condition) throw new Error(message);
}
const waitFor = (page, fn, ...args) => page.waitForFunction(fn, { timeout: 20000, polling: 50 }, ...args);

// ---- The checks --------------------------------------------------------

check('every song: the first 10 s through the worklet hash as the native render', async ({ page, songs }) => {
  const failures = [];
  for (const song of songs) {
    const base64 = readFileSync(song).toString('base64');
    const hash = await page.evaluate(async (data) => {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      return window.xmloopPage.renderThroughWorklet(10, bytes);
    }, base64);
    if (hash !== nativeHash(song)) failures.push(basename(song));
  }
  expect(failures.length === 0, `${failures.length} of ${songs.length} songs differ: ${failures.join(', ')}`);
  return `${songs.length} songs`;
});

check('the project\'s song is ready at the start', async ({ page }) => {
  const info = nativeInfo(ownSong);
  expect(await page.$eval('#title', (e) => e.textContent) === info.title, 'title');
  expect(await page.$eval('#channels', (e) => e.textContent) === String(info.channels), 'channel count');
  const rows = await page.$$eval('#rows .row', (r) => r.length);
  expect(rows > 0, 'the pattern view is empty');
});

async function expectShown(page, song) {
  const info = nativeInfo(song);
  await waitFor(page, (title, channels) =>
    document.getElementById('title').textContent === title &&
    document.getElementById('channels').textContent === channels, info.title || basename(song, '.xm'), String(info.channels));
}

check('a file given to the file input loads and shows its title and channels', async ({ page, sample }) => {
  await (await page.$('#open')).uploadFile(sample);
  await expectShown(page, sample);
});

check('a file dropped on the page loads and shows its title and channels', async ({ page, client }) => {
  // A real drop, with the file in the drag data, through the input layer.
  const data = { items: [], files: [ownSong], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await client.send('Input.dispatchDragEvent', { type, x: 300, y: 300, data });
  }
  await expectShown(page, ownSong);
});

check('a damaged file shows the loader\'s reason and the page goes on', async ({ page }) => {
  const run = spawnSync(cli, ['info', damaged]);
  const reason = run.stderr.toString().trim().split(': ').slice(2).join(': ');
  expect(reason.length > 0, 'xmloop-cli gave no reason');
  await (await page.$('#open')).uploadFile(damaged);
  await waitFor(page, (r) => document.getElementById('message').textContent.includes(r), reason);
  expect(await page.$eval('#message', (e) => e.classList.contains('error')), 'not shown as an error');
  expect(await page.$eval('#title', (e) => e.textContent) === nativeInfo(ownSong).title, 'the song playing before was dropped');
});

check('2 s of real-time play advance the rows and the worklet\'s frames, also with the main thread busy', async ({ page, shots }) => {
  await page.click('#play');
  await waitFor(page, () => window.xmloopPage.status()?.playing && window.xmloopPage.status().frame > 0);
  const before = await page.evaluate(() => ({ row: document.getElementById('row').textContent, ...window.xmloopPage.status() }));
  await new Promise((r) => setTimeout(r, 2000));
  const after = await page.evaluate(() => ({ row: document.getElementById('row').textContent, ...window.xmloopPage.status() }));
  expect(after.frame - before.frame > 1.5 * 44100, `only ${after.frame - before.frame} frames in 2 s`);
  expect(after.row !== before.row || after.order !== before.order, 'the row display did not move');
  // A second of busy main thread: the worklet renders on regardless.
  const busy = await page.evaluate(async () => {
    const start = window.xmloopPage.status();
    const until = performance.now() + 1000;
    while (performance.now() < until) { /* busy */ }
    await new Promise((r) => setTimeout(r, 100));
    return { start, end: window.xmloopPage.status() };
  });
  const rendered = busy.end.frame - busy.start.frame;
  expect(rendered > 0.9 * 44100, `the worklet rendered only ${rendered} frames in a busy second`);
  await page.screenshot({ path: shots });
});

check('a mute toggle silences exactly that channel', async ({ page }) => {
  const channel = 2;
  await page.click(`.head[data-channel="${channel}"] button`);
  await waitFor(page, (c) => window.xmloopPage.status()?.levels[c] === 0, channel);
  const hash = await page.evaluate(() => window.xmloopPage.renderThroughWorklet(10));
  expect(hash === nativeHash(ownSong, '--mute', String(channel + 1)), 'the frames differ from xmloop-cli render --mute');
  await page.keyboard.press(String(channel + 1));  // the key toggles it back
  expect(await page.evaluate(() => window.xmloopPage.muted().every((m) => !m)), 'the key did not unmute');
  await page.click('#play');  // pause
});

// The frames of a WAV file: its data chunk (xmloop-cli's files carry tags
// after it).
function wavFrames(bytes) {
  for (let at = 12; at + 8 <= bytes.length; ) {
    const size = bytes.readUInt32LE(at + 4);
    if (bytes.toString('latin1', at, at + 4) === 'data') return bytes.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  return Buffer.alloc(0);
}

check('Save WAV gives the frames xmloop-cli render gives', async ({ page, client, downloads }) => {
  await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  const done = new Promise((r) => client.on('Browser.downloadProgress', (e) => e.state === 'completed' && r()));
  await page.click('#save');
  await Promise.race([done, new Promise((_, reject) => setTimeout(() => reject(new Error('no download within 60 s')), 60000))]);
  const saved = readFileSync(join(downloads, 'xmloop.wav'));
  const expected = join(downloads, 'native.wav');
  native(['render', ownSong, '-o', expected]);
  const nativeWav = readFileSync(expected);
  expect(saved.subarray(8, 36).equals(nativeWav.subarray(8, 36)), 'the WAV format differs');
  expect(wavFrames(saved).equals(wavFrames(nativeWav)),
    `the WAV's frames differ (${saved.length} bytes, native ${statSync(expected).size})`);
});

check('the keyboard: space plays and pauses, the arrows step through the orders', async ({ page }) => {
  const status = () => page.evaluate(() => window.xmloopPage.status());
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Space');
  await waitFor(page, () => window.xmloopPage.status()?.playing);
  const from = (await status()).order;
  await page.keyboard.press('ArrowRight');
  await waitFor(page, (o) => window.xmloopPage.status().order === o, from + 1);
  await page.keyboard.press('ArrowRight');
  await waitFor(page, (o) => window.xmloopPage.status().order === o, from + 2);
  await page.keyboard.press('ArrowLeft');
  await waitFor(page, (o) => window.xmloopPage.status().order === o, from + 1);
  await page.keyboard.press('Space');
  await waitFor(page, () => !window.xmloopPage.status().playing);
});

// ---- Run ---------------------------------------------------------------

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'xmloop-web-'));
  const { server, url } = await startServer();
  const args = ['--autoplay-policy=no-user-gesture-required', '--mute-audio'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  let failed = 0;
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1100, height: 720 });
    const problems = [];
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(e.message));
    await page.goto(url);
    await waitFor(page, () => document.body.dataset.ready === 'true' ||
                              document.getElementById('message').classList.contains('error'));
    if (!await page.evaluate(() => document.body.dataset.ready === 'true')) {
      throw new Error(`the page did not start: ${await page.$eval('#message', (e) => e.textContent)}`);
    }
    const client = await page.createCDPSession();
    const songs = songsToCompare();
    const context = {
      page, client, downloads: work, songs, sample: songs.at(-1),
      shots: join(buildDir, 'screenshot.png'),
    };
    for (const { name, run } of checks) {
      const started = Date.now();
      try {
        const note = await run(context);
        console.log(`ok    ${name}${note ? ` (${note})` : ''} ${Date.now() - started} ms`);
      } catch (error) {
        ++failed;
        console.log(`FAIL  ${name}: ${error.message}`);
      }
    }
    if (problems.length) {
      ++failed;
      console.log(`FAIL  the console stayed clean: ${problems.join(' | ')}`);
    }
  } finally {
    await browser.close();
    server.kill();
    rmSync(work, { recursive: true, force: true });
  }
  console.log(failed ? `${failed} browser check(s) failed` : `all ${checks.length} browser checks passed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
