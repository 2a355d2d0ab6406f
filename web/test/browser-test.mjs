// The page and createPlayer in headless Chromium: the frames the package's
// worklet plays against the native renderer's, loading by the file input,
// a drop and ?url=, real-time play, seeking, muting, the playlist, the
// channels in view, the media session, Save WAV and a damaged file.
//   node test/browser-test.mjs BUILD_WEB XMLOOP_CLI [CORPUS]
// Exits 0 when every check passed; 77 (skipped) when Chromium is missing.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';
import { expect, nativeRunner, ownSong, root, runChecks, seeds, songsToCompare } from './songs.mjs';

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

const native = nativeRunner(cli);
const damaged = join(seeds, 'damaged-17-samples.xm');
const wide = join(seeds, 'seed-wide.xm');   // 32 channels, 1.2 s
const short = join(seeds, 'seed-song.xm');  // 4 channels, 4.8 s
const RATE = 44100;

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
const waitFor = (page, fn, ...args) => page.waitForFunction(fn, { timeout: 20000, polling: 50 }, ...args);
const text = (page, id) => page.$eval(`#${id}`, (e) => e.textContent);
const seconds = (page) => page.$eval('#seek', (e) => Number(e.value));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The SHA-256 of the 16-bit frames createPlayer plays in an
// OfflineAudioContext at 44,100 Hz, from the package the page is built on.
function renderInPage(page, song, options, seconds, rate = RATE) {
  return page.evaluate(async (data, options, seconds, rate) => {
    const { createPlayer } = await import('./package/index.js');
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const frames = Math.round(seconds * rate);
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: rate });
    let player;
    try {
      player = await createPlayer(context, bytes, { ...options, playing: true });
    } catch (error) {
      return { error: error.message };
    }
    let refused = null;
    player.addEventListener('error', (event) => { refused = event.detail.reason; });
    player.connect(context.destination);
    const buffer = await context.startRendering();
    if (refused) return { error: refused };
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    const pcm = new Int16Array(frames * 2);
    for (let i = 0; i < frames; ++i) {
      pcm[2 * i] = Math.round(left[i] * 32768);
      pcm[2 * i + 1] = Math.round(right[i] * 32768);
    }
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', pcm));
    return { hash: [...digest].map((b) => b.toString(16).padStart(2, '0')).join('') };
  }, readFileSync(song).toString('base64'), options, seconds, rate);
}

async function expectShown(page, song) {
  const info = native.info(song);
  await waitFor(page, (title, channels) =>
    document.getElementById('title').textContent === title &&
    document.getElementById('channels').textContent === channels, info.title || basename(song).replace(/\.(xm|mod)$/i, ''), String(info.channels));
}

// ---- The checks --------------------------------------------------------

check('every song: the first 10 s through createPlayer hash as the native render', async ({ page, songs }) => {
  const failures = [];
  for (const song of songs) {
    const { hash, error } = await renderInPage(page, song, {}, 10);
    if (hash !== native.hash(song)) failures.push(`${basename(song)}${error ? ` (${error})` : ''}`);
  }
  expect(failures.length === 0, `${failures.length} of ${songs.length} songs differ: ${failures.join(', ')}`);
  return `${songs.length} songs`;
});

check('createPlayer starting at a time gives the frames the CLI\'s --seek gives', async ({ page }) => {
  const { hash, error } = await renderInPage(page, ownSong, { seek: 30 }, 2);
  expect(!error, error);
  let expected;
  if (native.takes('--seek')) {
    expected = native.run(['render', ownSong, '-o', '-', '--seek', '30', '--seconds', '2']);
  } else {
    expected = native.run(['render', ownSong, '-o', '-', '--seconds', '32']).subarray(30 * RATE * 4);
  }
  const { createHash } = await import('node:crypto');
  expect(hash === createHash('sha256').update(expected).digest('hex'), 'the frames after the seek differ');
});

check('createPlayer plays at the context\'s rate: 48,000 Hz as the CLI renders it', async ({ page }) => {
  const { hash, error } = await renderInPage(page, ownSong, {}, 10, 48000);
  expect(!error, error);
  expect(hash === native.hash(ownSong, '--samplerate', '48000'), 'the frames differ from xmloop-cli render --samplerate 48000');
});

check('the project\'s song is ready at the start, its instruments listed', async ({ page }) => {
  const info = native.info(ownSong);
  expect(await text(page, 'title') === info.title, 'title');
  expect(await text(page, 'channels') === String(info.channels), 'channel count');
  expect(await page.$$eval('#rows .row', (r) => r.length) > 0, 'the pattern view is empty');
  expect(await page.$$eval('#instruments tr', (r) => r.length) === info.instruments, 'the instruments panel');
  // Rounded, not cut: 87.928 s is 1:28.
  expect(await text(page, 'duration') === '1:28', `duration ${await text(page, 'duration')}`);
});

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
  const reason = native.reason(damaged);
  expect(reason.length > 0, 'xmloop-cli gave no reason');
  await (await page.$('#open')).uploadFile(damaged);
  await waitFor(page, (r) => document.getElementById('message').textContent.includes(r), reason);
  expect(await page.$eval('#message', (e) => e.classList.contains('error')), 'not shown as an error');
  expect(await text(page, 'title') === native.info(ownSong).title, 'the song before was dropped');
});

check('2 s of real-time play advance the rows and the seek bar, also with the main thread busy', async ({ page, shots }) => {
  await page.click('#play');
  await waitFor(page, () => document.getElementById('play').getAttribute('aria-label') === 'Pause' &&
                            Number(document.getElementById('seek').value) > 0);
  const before = { row: await text(page, 'row'), order: await text(page, 'order'), at: await seconds(page) };
  await sleep(2000);
  const after = { row: await text(page, 'row'), order: await text(page, 'order'), at: await seconds(page) };
  expect(after.at - before.at > 1.5, `only ${after.at - before.at} s in 2 s`);
  expect(after.row !== before.row || after.order !== before.order, 'the row display did not move');
  // A second of busy main thread: the worklet renders on regardless.
  const start = await seconds(page);
  await page.evaluate(() => { const until = performance.now() + 1000; while (performance.now() < until) { /* busy */ } });
  await sleep(300);
  const played = await seconds(page) - start;
  expect(played > 1.0, `only ${played} s shown after a busy second and 0.3 s`);
  await page.screenshot({ path: shots });
});

check('a mute toggle silences exactly that channel', async ({ page }) => {
  const channel = 2;
  await page.click(`.head[data-channel="${channel}"] button`);
  const level = (c) => parseFloat(document.querySelectorAll('.meter i')[c].style.transform.replace('scaleX(', ''));
  await waitFor(page, `(${level})(${channel}) === 0 && (${level})(0) + (${level})(1) > 0`);
  const muted = Array.from({ length: channel + 1 }, (_, c) => c === channel);
  const { hash } = await renderInPage(page, ownSong, { muted }, 10);
  expect(hash === native.hash(ownSong, '--mute', String(channel + 1)), 'the frames differ from xmloop-cli render --mute');
  await page.keyboard.press(String(channel + 1));  // the key toggles it back
  expect(await page.$eval(`.head[data-channel="${channel}"] button`, (b) => b.getAttribute('aria-pressed')) === 'false',
         'the key did not unmute');
});

check('the seek bar moves the song to the time asked', async ({ page }) => {
  await page.$eval('#seek', (e) => { e.value = '60'; e.dispatchEvent(new Event('change')); });
  // The song plays on from there: the bar never goes back before 60 s.
  for (let i = 0; i < 10; ++i) {
    await sleep(100);
    const at = await seconds(page);
    expect(at >= 60 && at < 62, `the bar shows ${at} s`);
  }
  expect(/^1:0[0-2]$/.test(await text(page, 'elapsed')), `elapsed ${await text(page, 'elapsed')}`);
});

check('the keyboard: space pauses and plays, the arrows step through the orders', async ({ page }) => {
  const order = async () => parseInt((await text(page, 'order')).split(' ')[0], 16);
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Space');
  await waitFor(page, () => document.getElementById('play').getAttribute('aria-label') === 'Play');
  const from = await order();
  await page.keyboard.press('ArrowRight');
  await waitFor(page, (o) => document.getElementById('order').textContent.startsWith(o), (from + 1).toString(16).toUpperCase().padStart(2, '0'));
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowLeft');
  await waitFor(page, (o) => document.getElementById('order').textContent.startsWith(o), (from + 1).toString(16).toUpperCase().padStart(2, '0'));
  expect(await order() === from + 1, 'the orders stepped wrongly');
});

// A WAV file's chunks by their ids.
function wavChunks(bytes) {
  const chunks = {};
  for (let at = 12; at + 8 <= bytes.length;) {
    const size = bytes.readUInt32LE(at + 4);
    chunks[bytes.toString('latin1', at, at + 4)] = bytes.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  return chunks;
}

function expectSameWav(saved, expectedFile) {
  const [ours, theirs] = [wavChunks(saved), wavChunks(readFileSync(expectedFile))];
  expect(ours['fmt ']?.equals(theirs['fmt ']), 'the WAV format differs from the CLI\'s');
  expect(ours.data?.equals(theirs.data), `the frames differ from the CLI's (${ours.data?.length} bytes, native ${theirs.data?.length})`);
}

check('Save WAV gives the format and frames xmloop-cli render gives', async ({ page, client, downloads }) => {
  await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  const done = new Promise((r) => client.on('Browser.downloadProgress', (e) => e.state === 'completed' && r()));
  await page.click('#save');
  await Promise.race([done, sleep(60000).then(() => { throw new Error('no download within 60 s'); })]);
  const expected = join(downloads, 'native.wav');
  native.run(['render', ownSong, '-o', expected]);
  expectSameWav(readFileSync(join(downloads, 'xmloop.wav')), expected);
});

check('the settings panel: interpolation and stereo separation reach the player and Save WAV', async ({ page, client, downloads }) => {
  await page.click('.settings summary');
  await page.select('#interpolation', 'cubic');
  await page.$eval('#stereo', (e) => { e.value = '50'; e.dispatchEvent(new Event('input')); });
  await page.click('#play');
  await sleep(300);
  expect(!await page.$eval('#message', (e) => e.classList.contains('error')), `the page says: ${await text(page, 'message')}`);
  await page.click('#play');  // pause
  rmSync(join(downloads, 'xmloop.wav'), { force: true });
  const done = new Promise((r) => client.on('Browser.downloadProgress', (e) => e.state === 'completed' && r()));
  await page.click('#save');
  await Promise.race([done, sleep(60000).then(() => { throw new Error('no download within 60 s'); })]);
  const expected = join(downloads, 'native-cubic.wav');
  native.run(['render', ownSong, '-o', expected, '--interpolation', 'cubic', '--stereo', '50']);
  expectSameWav(readFileSync(join(downloads, 'xmloop.wav')), expected);
  await page.select('#interpolation', 'linear');
  await page.$eval('#stereo', (e) => { e.value = '100'; e.dispatchEvent(new Event('input')); });
  await page.click('.settings summary');
});

check('two files make a playlist that goes on to the second at the end of the first', async ({ page }) => {
  await page.$eval('#loop', (e) => e.checked && e.click());
  await (await page.$('#open')).uploadFile(wide, short);
  await expectShown(page, wide);
  const entries = await page.$$eval('#playlist li', (l) => l.map((e) => e.textContent));
  expect(entries.slice(-2).join() === 'seed-wide,seed-song', `the playlist holds ${entries.join(', ')}`);
  if (await page.$eval('#play', (b) => b.getAttribute('aria-label')) === 'Play') await page.click('#play');
  await waitFor(page, () => document.querySelector('#playlist .current')?.textContent === 'seed-song' &&
                            document.getElementById('play').getAttribute('aria-label') === 'Pause');
  await page.click('#previous-song');
  await expectShown(page, wide);
  await page.click('#play');  // pause
  await page.$eval('#loop', (e) => e.checked || e.click());
});

check('a song of several subsongs offers them, each with its own length', async ({ page }) => {
  const options = await page.$$eval('#subsong option', (o) => o.length);
  expect(options === 3 && await page.$eval('#subsong-field', (e) => !e.hidden), `${options} subsongs offered`);
  await page.select('#subsong', '1');
  await waitFor(page, () => document.getElementById('duration').textContent === '0:02');
  await page.select('#subsong', '0');
});

check('all 32 channels of a 32-channel song in view at 1280 x 900; a scroller at phone width', async ({ page, shots }) => {
  expect(await text(page, 'channels') === '32', 'the 32-channel song is not shown');
  const heads = await page.$$eval('.head', (h) => h.map((e) => e.getBoundingClientRect().right));
  expect(heads.length === 32 && Math.max(...heads) <= 1280, `the last channel ends at ${Math.max(...heads)} px`);
  await page.screenshot({ path: shots.replace('.png', '-32.png') });
  await page.setViewport({ width: 390, height: 800 });
  await waitFor(page, () => { const v = document.getElementById('pattern-view'); return v.scrollWidth > v.clientWidth; });
  await page.screenshot({ path: shots.replace('.png', '-phone.png') });
  await page.setViewport({ width: 1280, height: 900 });
});

check('the media session carries the song\'s title', async ({ page }) => {
  const title = await page.evaluate(() => navigator.mediaSession.metadata?.title);
  expect(title === native.info(wide).title, `the media session says "${title}"`);
});

check('?url= opens a song from an address, and says why it cannot', async ({ browser, url }) => {
  const page = await browser.newPage();
  try {
    await page.goto(`${url}?url=test-songs/seed-song.xm`);
    await expectShown(page, short);
    await page.goto(`${url}?url=test-songs/none.xm`);
    await waitFor(page, () => /404/.test(document.getElementById('message').textContent));
  } finally {
    await page.close();
  }
});

// ---- Run ---------------------------------------------------------------

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'xmloop-web-'));
  mkdirSync(join(buildDir, 'test-songs'), { recursive: true });
  copyFileSync(short, join(buildDir, 'test-songs/seed-song.xm'));
  const { server, url } = await startServer();
  const args = ['--autoplay-policy=no-user-gesture-required', '--mute-audio'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
  let failed = 0;
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    const problems = [];
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    page.on('pageerror', (e) => problems.push(e.message));
    await page.goto(url);
    await waitFor(page, () => document.getElementById('message').textContent.startsWith('Loaded') ||
                              document.getElementById('message').classList.contains('error'));
    if (await page.$eval('#message', (e) => e.classList.contains('error'))) {
      throw new Error(`the page did not start: ${await text(page, 'message')}`);
    }
    const client = await page.createCDPSession();
    const songs = songsToCompare(corpusArg);
    failed = await runChecks(checks, {
      browser, page, client, url, downloads: work, songs, sample: songs.at(-1), shots: join(buildDir, 'screenshot.png'),
    });
    if (problems.length) {
      ++failed;
      console.log(`FAIL  the console stayed clean: ${problems.join(' | ')}`);
    }
  } finally {
    await browser.close();
    server.kill();
    rmSync(work, { recursive: true, force: true });
  }
  console.log(`${checks.length + 1 - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
