// The page and createPlayer in headless Chromium: the frames the package's
// worklet plays against the native renderer's, loading by the file input,
// a drop and ?url=, real-time play, seeking, muting, the playlist, the
// channels in view, the media session, Save WAV and a damaged file.
//   [XMLOOP_CHECKS=WORDS] node test/browser-test.mjs BUILD_WEB XMLOOP_CLI [CORPUS]
// Exits 0 when every check passed; 77 (skipped) when Chromium is missing.
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';
import { buildApps } from './bundled-apps.mjs';
import { expect, nativeRunner, ownSong, root, runChecks, seeds, songsToCompare } from './songs.mjs';
import { writeXm } from './xm-writer.mjs';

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

// The tags of a LIST INFO chunk by their ids, each without its NULs.
function infoTags(list) {
  const tags = {};
  if (!list || list.toString('latin1', 0, 4) !== 'INFO') return tags;
  for (let at = 4; at + 8 <= list.length;) {
    const size = list.readUInt32LE(at + 4);
    tags[list.toString('latin1', at, at + 4)] = list.toString('latin1', at + 8, at + 8 + size).replace(/\0+$/, '');
    at += 8 + size + (size & 1);
  }
  return tags;
}

function expectSameWav(saved, expectedFile) {
  const native = readFileSync(expectedFile);
  const [ours, theirs] = [wavChunks(saved), wavChunks(native)];
  expect(ours['fmt ']?.equals(theirs['fmt ']), 'the WAV format differs from the CLI\'s');
  expect(ours.data?.equals(theirs.data), `the frames differ from the CLI's (${ours.data?.length} bytes, native ${theirs.data?.length})`);
  // Tag by tag, each up to the NULs that end and pad it (the two writers
  // count them differently); the CLI writes through libsndfile, which adds
  // its own version after the software tag the page writes.
  const [ourTags, theirTags] = [infoTags(ours.LIST), infoTags(theirs.LIST)];
  const shown = `${ours.LIST?.toString('latin1')} | ${theirs.LIST?.toString('latin1')}`;
  expect(ourTags.INAM === theirTags.INAM && ourTags.ICMT === theirTags.ICMT, `the tags differ: ${shown}`);
  expect(ourTags.ISFT !== undefined && (theirTags.ISFT ?? '').startsWith(ourTags.ISFT), `the software tags differ: ${shown}`);
  expect(Object.keys(ours).join() === Object.keys(theirs).join(), `the chunks differ: ${Object.keys(ours)} | ${Object.keys(theirs)}`);
}

check('Save WAV gives the file xmloop-cli render gives: format, frames and tags', async ({ page, client, downloads }) => {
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
  const entries = await page.$$eval('#playlist li > button[data-entry]', (l) => l.map((e) => e.textContent));
  expect(entries.slice(-2).join() === 'seed-wide,seed-song', `the playlist holds ${entries.join(', ')}`);
  if (await page.$eval('#play', (b) => b.getAttribute('aria-label')) === 'Play') await page.click('#play');
  await waitFor(page, () => document.querySelector('#playlist .current button')?.textContent === 'seed-song' &&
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

// Every head's edges against its column's, in the row on show.
async function headsOffColumns(page) {
  return page.evaluate(() => {
    const heads = [...document.querySelectorAll('#channel-heads .head')];
    const row = document.querySelector('#rows .row.now') ?? document.querySelector('#rows .row');
    const cells = [...row.querySelectorAll('.cell')];
    if (heads.length !== cells.length) return [`${heads.length} heads over ${cells.length} cells`];
    const off = [];
    heads.forEach((head, c) => {
      const h = head.getBoundingClientRect();
      const cell = cells[c].getBoundingClientRect();
      if (Math.abs(h.left - cell.left) > 1 || Math.abs(h.right - cell.right) > 1) {
        off.push(`channel ${c + 1}: head ${h.left.toFixed(1)}..${h.right.toFixed(1)}, column ${cell.left.toFixed(1)}..${cell.right.toFixed(1)}`);
      }
    });
    return off;
  });
}

check('every channel head sits over its column at 4 to 32 channels, 1280 and 1920 px wide', async ({ browser, url }) => {
  const page = await browser.newPage();
  const problems = [];
  try {
    for (const width of [1280, 1920]) {
      await page.setViewport({ width, height: 900 });
      for (const channels of [4, 8, 12, 16, 32]) {
        await page.goto(`${url}?url=test-songs/channels-${channels}.xm`);
        await waitFor(page, (n) => document.getElementById('channels').textContent === String(n), channels);
        const off = await headsOffColumns(page);
        if (off.length) problems.push(`${channels} channels at ${width} px: ${off.slice(0, 2).join('; ')}`);
        const right = await page.$$eval('.head', (h) => Math.max(...h.map((e) => e.getBoundingClientRect().right)));
        if (right > width) problems.push(`${channels} channels at ${width} px: the last head ends at ${right} px`);
        // The view steps down gradually: full cells while they fit, and no text too small to read.
        const view = await page.evaluate(() => {
          const cells = [...document.querySelectorAll('#rows .row:first-child .cell')];
          const shown = (selector) => cells.every((c) => { const e = c.querySelector(selector); return e && e.getBoundingClientRect().width > 0; });
          const sizes = [...document.querySelectorAll('#rows .row:first-child .cell span')]
            .filter((e) => e.getBoundingClientRect().width > 0).map((e) => parseFloat(getComputedStyle(e).fontSize));
          return { full: shown('.v') && shown('.e'), smallest: Math.min(...sizes), mode: document.getElementById('pattern-view').dataset.cells };
        });
        if (channels <= 12 && !view.full) problems.push(`${channels} channels at ${width} px: cells cut to ${view.mode}`);
        if (view.smallest < 9) problems.push(`${channels} channels at ${width} px: text of ${view.smallest} px`);
      }
    }
  } finally {
    await page.close();
  }
  expect(problems.length === 0, problems.join(' | '));
});

// 10 s of real play through patterns of 256 rows at 32 channels, a pattern
// every 3.2 s: the view redraws on every row and changes pattern three
// times, and no task of the page's may hold the main thread past 50 ms.
check('a 32-channel song of 256-row patterns plays 10 s with no long task over 50 ms', async ({ browser, url }) => {
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 1280, height: 900 });
    await page.goto(`${url}?url=test-songs/long-32.xm`);
    await waitFor(page, () => document.getElementById('channels').textContent === '32' && !document.getElementById('play').disabled);
    await page.evaluate(() => {
      window.longTasks = [];
      window.patternsSeen = new Set();
      new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration)))
        .observe({ type: 'longtask' });
      new MutationObserver(() => window.patternsSeen.add(document.getElementById('pattern').textContent))
        .observe(document.getElementById('pattern'), { childList: true, characterData: true, subtree: true });
    });
    await page.click('#play');
    await sleep(10000);
    const { tasks, patterns } = await page.evaluate(() => ({ tasks: window.longTasks, patterns: window.patternsSeen.size }));
    expect(patterns >= 3, `the view showed ${patterns} patterns in 10 s`);
    const longest = Math.max(0, ...tasks);
    expect(longest <= 50, `${tasks.length} long tasks, the longest ${longest.toFixed(0)} ms: ${tasks.map((t) => t.toFixed(0)).join(', ')}`);
    return `${patterns} patterns, ${tasks.length} long tasks, the longest ${longest.toFixed(0)} ms`;
  } finally {
    await page.close();
  }
});

check('the keys mute any of 32 channels, solo one, and ? lists them; rows in hex, empty cells dim', async ({ browser, url }) => {
  const page = await browser.newPage();
  try {
    await page.goto(`${url}?url=test-songs/channels-32.xm`);
    await waitFor(page, () => document.getElementById('channels').textContent === '32');
    const muted = () => page.$$eval('.head button', (b) => b.map((e) => e.getAttribute('aria-pressed') === 'true')
      .flatMap((m, c) => (m ? [c + 1] : [])));
    await page.evaluate(() => document.activeElement?.blur());
    for (const key of ['1', '2', '3', '2']) await page.keyboard.press(key);
    await waitFor(page, () => document.querySelectorAll('.head button[aria-pressed="true"]').length === 2);
    expect(String(await muted()) === '12,32', `muted: ${await muted()}`);
    await page.keyboard.press('7');  // no channel 70: at once
    expect(String(await muted()) === '7,12,32', `muted after 7: ${await muted()}`);
    await page.keyboard.press('1');  // channel 1, once no second digit comes
    await waitFor(page, () => document.querySelector('.head[data-channel="0"] button').getAttribute('aria-pressed') === 'true');
    await page.keyboard.down('Shift');
    await page.keyboard.press('5');
    await page.keyboard.up('Shift');
    const solo = await muted();
    expect(solo.length === 31 && !solo.includes(5), `after Shift+5: ${solo.length} muted, 5 ${solo.includes(5) ? '' : 'not '}among them`);
    await page.keyboard.down('Shift');
    await page.keyboard.press('5');
    await page.keyboard.up('Shift');
    expect((await muted()).length === 0, `after Shift+5 again: ${await muted()}`);
    await page.keyboard.press('?');
    expect(await page.$eval('#keys-help', (d) => d.open && d.textContent.includes('Shift')), 'the list of keys did not open');
    await page.keyboard.press('Escape');
    expect(await page.$eval('#keys-help', (d) => !d.open), 'Escape did not close the list of keys');
    const rownums = await page.$$eval('#rows .rownum', (r) => r.map((e) => e.textContent));
    expect(rownums.at(-1) === '0F', `the last of 16 rows is numbered ${rownums.at(-1)}`);
    const dim = await page.$eval('#rows .row:nth-child(2) .cell', (c) => [...c.children].every((p) => p.classList.contains('x')));
    expect(dim, 'an empty cell is not drawn dim');
  } finally {
    await page.close();
  }
});

check('a bad file in the playlist is marked and passed over: the songs after it play', async ({ page }) => {
  await page.$eval('#loop', (e) => e.checked && e.click());
  await (await page.$('#open')).uploadFile(wide, damaged, short);
  await expectShown(page, wide);
  if (await page.$eval('#play', (b) => b.getAttribute('aria-label')) === 'Play') await page.click('#play');
  // At the end of the first, the damaged one is passed over.
  await waitFor(page, () => document.querySelector('#playlist .current')?.textContent.startsWith('seed-song') &&
                            document.getElementById('play').getAttribute('aria-label') === 'Pause');
  const bad = await page.$$eval('#playlist li.bad', (l) => l.map((e) => e.textContent));
  // The one given with them (an earlier check gave the page another copy).
  expect(bad.length >= 1 && bad.at(-1).startsWith('damaged-17-samples') && bad.at(-1).includes(native.reason(damaged)),
         `marked: ${bad.join(', ')}`);
  // Previous passes over it too, and lands on the song before.
  await page.click('#previous-song');
  await expectShown(page, wide);
  await page.click('#next-song');
  await expectShown(page, short);
  await page.click('#play');  // pause
  await page.$eval('#loop', (e) => e.checked || e.click());
});

check('the playlist: remove, repeat all, shuffle and clear', async ({ page }) => {
  const entries = () => page.$$eval('#playlist li > button[data-entry]', (l) => l.map((e) => e.textContent));
  const current = () => page.$eval('#playlist .current button[data-entry]', (e) => e.textContent).catch(() => null);
  await page.click('#clear');
  expect((await entries()).length === 0 && await text(page, 'title') === '–', 'Clear left a song');
  expect(await page.$eval('#play', (b) => b.disabled), 'play is enabled without a song');
  await page.$eval('#loop', (e) => e.checked && e.click());
  await (await page.$('#open')).uploadFile(wide, short);
  await expectShown(page, wide);
  await page.click('#playlist li:first-child .remove');  // the song playing goes: the next one is shown
  await expectShown(page, short);
  expect(String(await entries()) === 'seed-song', `after the removal: ${await entries()}`);
  await (await page.$('#open')).uploadFile(wide);
  await expectShown(page, wide);
  await page.$eval('#repeat-all', (e) => e.checked || e.click());
  await page.click('#play');
  // The last one ends: repeat all goes on from the first.
  await waitFor(page, () => document.querySelector('#playlist .current button')?.textContent === 'seed-song' &&
                            document.getElementById('play').getAttribute('aria-label') === 'Pause');
  await page.click('#play');  // pause
  await page.click('#shuffle');
  expect(await current() === 'seed-song' && (await entries())[0] === 'seed-song' && (await entries()).length === 2,
         `after a shuffle: ${await entries()}, current ${await current()}`);
  await page.click('#clear');
  expect(await page.$eval('#play', (b) => b.disabled), 'play is enabled after Clear');
  await page.$eval('#repeat-all', (e) => e.checked && e.click());
  await page.$eval('#loop', (e) => e.checked || e.click());
  await (await page.$('#open')).uploadFile(short);
  await expectShown(page, short);
});

// The playlist as it reads, the entry marked as current and what is said.
const playlistShown = (page) => page.evaluate(() => ({
  names: [...document.querySelectorAll('#playlist li > button[data-entry]')].map((e) => e.textContent),
  current: [...document.querySelectorAll('#playlist li[aria-current="true"]')].map((e) => e.querySelector('[data-entry]').textContent),
  said: document.getElementById('playlist-status').textContent,
  focused: document.activeElement?.closest('#playlist li')?.querySelector('[data-entry]')?.textContent ?? null,
  part: document.activeElement?.dataset.move ?? (document.activeElement?.dataset.entry !== undefined ? 'entry' : null),
}));

// Drags an entry's grip onto another entry's upper half, through the
// mouse or the touch screen, in steps as a hand would.
async function dragEntry(page, from, onto, { touch = false } = {}) {
  const box = async (selector) => {
    const r = await page.$eval(selector, (e) => { e.scrollIntoView({ block: 'nearest' }); const b = e.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; });
    return { x: r[0] + r[2] / 2, y: r[1] + r[3] / 2, top: r[1] };
  };
  const grip = await box(`#playlist li:nth-child(${from + 1}) .grip`);
  const target = await box(`#playlist li:nth-child(${onto + 1})`);
  const y = target.top + 4;
  if (touch) {
    await page.touchscreen.touchStart(grip.x, grip.y);
    for (let i = 1; i <= 8; ++i) await page.touchscreen.touchMove(grip.x, grip.y + ((y - grip.y) * i) / 8);
    await page.touchscreen.touchEnd();
  } else {
    await page.mouse.move(grip.x, grip.y);
    await page.mouse.down();
    await page.mouse.move(grip.x, y, { steps: 8 });
    await page.mouse.up();
  }
}

check('the playlist reorders by a drag and by the keys: the song playing plays on, and what comes next follows the new order', async ({ browser, url }) => {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  try {
    await page.setViewport({ width: 1280, height: 900 });
    await page.goto(`${url}?url=test-songs/seed-song.xm,test-songs/seed-wide.xm,test-songs/channels-4.xm`);
    await expectShown(page, short);
    await page.$eval('#loop', (e) => e.checked && e.click());
    const four = join(buildDir, 'test-songs/channels-4.xm');
    await page.click('#play');
    await waitFor(page, () => Number(document.getElementById('seek').value) > 0.3);

    // Dragged with the mouse from last to first; the playing entry, now
    // second, keeps its mark and its music.
    await dragEntry(page, 2, 0);
    let shown = await playlistShown(page);
    expect(String(shown.names) === 'channels-4,seed-song,seed-wide' && String(shown.current) === 'seed-song',
           `after the drag: ${shown.names}, current ${shown.current}`);
    expect(shown.said === 'channels-4 moved to position 1 of 3.', `said: "${shown.said}"`);
    expect(await seconds(page) > 0.3 && await text(page, 'title') === native.info(short).title &&
           await page.$eval('#play', (b) => b.getAttribute('aria-label')) === 'Pause', 'the song playing was stopped or changed');

    // A drag that Escape ends puts the entry back.
    const grip = await page.$eval('#playlist li:nth-child(1) .grip', (e) => { const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
    await page.mouse.move(...grip);
    await page.mouse.down();
    await page.mouse.move(grip[0], grip[1] + 200, { steps: 8 });
    await page.keyboard.press('Escape');
    await page.mouse.up();
    shown = await playlistShown(page);
    expect(String(shown.names) === 'channels-4,seed-song,seed-wide', `after a drag ended by Escape: ${shown.names}`);

    // Alt+↓ on the last entry moves nothing; Alt+↑ moves it and the focus
    // goes with it, so a second Alt+↑ moves it on.
    await page.focus('#playlist li:nth-child(3) [data-entry]');
    await page.keyboard.down('Alt');
    await page.keyboard.press('ArrowDown');
    shown = await playlistShown(page);
    expect(String(shown.names) === 'channels-4,seed-song,seed-wide', `Alt+↓ on the last entry: ${shown.names}`);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.up('Alt');
    shown = await playlistShown(page);
    expect(String(shown.names) === 'seed-wide,channels-4,seed-song' && String(shown.current) === 'seed-song',
           `after Alt+↑ twice: ${shown.names}, current ${shown.current}`);
    expect(shown.focused === 'seed-wide' && shown.part === 'entry', `the focus is on ${shown.focused} (${shown.part})`);
    expect(shown.said === 'seed-wide moved to position 1 of 3.', `said: "${shown.said}"`);

    // The move buttons, named for their entry; the focus stays on the one
    // pressed, or on its partner where the move disabled it.
    const named = await page.$$eval('#playlist li:nth-child(2) [data-move]', (b) => b.map((e) => e.getAttribute('aria-label')));
    expect(String(named) === 'Move channels-4 up,Move channels-4 down', `the move buttons are named ${named}`);
    await page.click('#playlist li:nth-child(2) [data-move="1"]');
    shown = await playlistShown(page);
    expect(String(shown.names) === 'seed-wide,seed-song,channels-4' && shown.focused === 'channels-4' && shown.part === '-1',
           `after Move down: ${shown.names}, the focus on ${shown.focused} (${shown.part})`);
    expect(await page.$eval('#previous-song', (b) => !b.disabled) && await page.$eval('#next-song', (b) => !b.disabled),
           'Previous and Next do not follow the new order');
    // The playing entry itself, moved to the end and back: its mark goes
    // with it, and the focus, its Move down disabled there, goes to Move up.
    await page.click('#playlist li:nth-child(2) [data-move="1"]');
    shown = await playlistShown(page);
    expect(String(shown.names) === 'seed-wide,channels-4,seed-song' && String(shown.current) === 'seed-song' &&
           shown.focused === 'seed-song' && shown.part === '-1', `the playing entry moved down: ${JSON.stringify(shown)}`);
    expect(await page.$eval('#next-song', (b) => b.disabled), 'Next is enabled after the last entry');
    await page.keyboard.down('Alt');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.up('Alt');
    shown = await playlistShown(page);
    expect(String(shown.names) === 'seed-wide,seed-song,channels-4' && String(shown.current) === 'seed-song',
           `the playing entry moved back up: ${shown.names}, current ${shown.current}`);

    // The end of the song goes on to the entry now after it.
    await waitFor(page, () => document.querySelector('#playlist li[aria-current="true"] [data-entry]')?.textContent === 'channels-4' &&
                              document.getElementById('play').getAttribute('aria-label') === 'Pause');
    await expectShown(page, four);
    // Previous goes to the entry now before it.
    await page.click('#previous-song');
    await expectShown(page, short);
    await page.click('#play');  // pause
    expect(problems.length === 0, problems.join(' | '));
  } finally {
    await page.close();
  }
});

check('space works a focused control; it plays and pauses only when no control has the focus', async ({ page }) => {
  const playing = () => page.$eval('#play', (b) => b.getAttribute('aria-label') === 'Pause');
  const before = await playing();
  await page.focus('#loop');
  const loop = await page.$eval('#loop', (e) => e.checked);
  await page.keyboard.press('Space');
  expect(await page.$eval('#loop', (e) => e.checked) === !loop, 'space on the Loop box did not tick it');
  expect(await playing() === before, 'space on the Loop box played or paused');
  await page.keyboard.press('Space');  // back
  await page.focus('.head[data-channel="0"] button');
  await page.keyboard.press('Space');
  expect(await page.$eval('.head[data-channel="0"] button', (b) => b.getAttribute('aria-pressed')) === 'true',
         'space on a mute button did not mute');
  expect(await playing() === before, 'space on a mute button played or paused');
  await page.keyboard.press('Space');  // unmuted
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Space');
  await waitFor(page, (was) => (document.getElementById('play').getAttribute('aria-label') === 'Pause') !== was, before);
  await page.keyboard.press('Space');
  await waitFor(page, (was) => (document.getElementById('play').getAttribute('aria-label') === 'Pause') === was, before);
});

check('after the first pass the clock and the bar show the time within the pass, and the pass', async ({ page }) => {
  await page.$eval('#loop', (e) => e.checked || e.click());
  await (await page.$('#open')).uploadFile(wide);
  await expectShown(page, wide);
  if (await page.$eval('#play', (b) => b.getAttribute('aria-label')) === 'Play') await page.click('#play');
  const duration = native.info(wide).duration ?? 1.2;
  const seen = [];
  for (let i = 0; i < 30; ++i) {
    await sleep(100);
    seen.push(await page.evaluate(() => ({
      at: Number(document.getElementById('seek').value), max: Number(document.getElementById('seek').max),
      pass: document.getElementById('pass').hidden ? '' : document.getElementById('pass').textContent })));
  }
  await page.click('#play');  // pause
  const beyond = seen.filter((s) => s.at > s.max + 1e-9);
  expect(beyond.length === 0, `the bar went past its end: ${JSON.stringify(beyond[0])}`);
  expect(seen.some((s) => /^pass [2-9]/.test(s.pass)), `no later pass shown in ${3 * duration} s: ${seen.map((s) => s.pass).join(',')}`);
  expect(seen.some((s, i) => i > 0 && s.at < seen[i - 1].at), 'the bar never went back to the pass\'s start');
});

check('a failed ?url= leaves the controls disabled until a song is loaded, then the next song plays', async ({ browser, url }) => {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  try {
    // Neither the address nor the page's own song can be had.
    await page.setRequestInterception(true);
    page.on('request', (request) => {
      const { pathname } = new URL(request.url());
      if (pathname.endsWith('.xm') && !pathname.endsWith('seed-song.xm')) request.respond({ status: 404, body: '' });
      else request.continue();
    });
    await page.goto(`${url}?url=test-songs/missing.xm`);
    await waitFor(page, () => document.getElementById('message').classList.contains('error'));
    expect(/missing\.xm: 404/.test(await text(page, 'message')), `the reason: ${await text(page, 'message')}`);
    const enabled = await page.$$eval('.controls button, #save, #seek', (b) => b.filter((e) => !e.disabled).map((e) => e.id));
    expect(enabled.length === 0, `enabled without a song: ${enabled.join(', ')}`);
    await page.keyboard.press('Space');
    await page.keyboard.press('ArrowRight');
    await (await page.$('#open')).uploadFile(short);
    await expectShown(page, short);
    await page.click('#play');
    const rowNow = () => text(page, 'row');
    const first = await rowNow();
    await waitFor(page, (r) => document.getElementById('row').textContent !== r, first);
    const moved = await page.$eval('#rows', (e) => e.style.transform);
    expect(moved.includes('translateY'), 'the pattern view did not move');
    expect(problems.length === 0, problems.join(' | '));
  } finally {
    await page.close();
  }
});

check('a ?url= that fails falls back to the page\'s own song with the reason', async ({ browser, url }) => {
  const page = await browser.newPage();
  try {
    await page.goto(`${url}?url=test-songs/none.xm`);
    await expectShown(page, ownSong);
    const message = await text(page, 'message');
    expect(/none\.xm: 404/.test(message) && /own song/.test(message), `the message: ${message}`);
    await page.goto(`${url}?url=test-songs/none.xm,test-songs/seed-song.xm`);
    await expectShown(page, short);
  } finally {
    await page.close();
  }
});

check('the media session carries the song\'s title, and not the tracker as its artist', async ({ page }) => {
  const { title, artist } = await page.evaluate(() => ({ ...navigator.mediaSession.metadata && {
    title: navigator.mediaSession.metadata.title, artist: navigator.mediaSession.metadata.artist } }));
  expect(title === native.info(wide).title, `the media session says "${title}"`);
  expect(artist === '', `the artist is "${artist}"`);
});

// The controls outside the pattern view that are cut off by the screen's
// sides or smaller than a finger (44 px), each by its name.
const controlsOffScreenOrSmall = (page) => page.evaluate(() => {
  const found = [];
  for (const e of document.querySelectorAll('button, .button, select, summary, input[type=range], .toggle, .grip')) {
    if (e.closest('#pattern-view, dialog') || e.closest('[hidden]') || !e.checkVisibility()) continue;
    const r = e.getBoundingClientRect();
    const name = e.id || e.getAttribute('aria-label') || e.textContent.trim().slice(0, 20);
    if (r.left < 0 || r.right > innerWidth + 0.5) found.push(`${name} at ${r.left.toFixed(0)}..${r.right.toFixed(0)}`);
    if (!e.matches('input[type=range]') && (r.height < 44 || r.width < 44)) found.push(`${name} ${r.width.toFixed(0)}x${r.height.toFixed(0)}`);
  }
  return found;
});

check('on a 390 x 844 phone every control is on screen and 44 px to touch, the settings too', async ({ browser, url }) => {
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    await page.goto(url);
    await expectShown(page, ownSong);
    const offending = () => controlsOffScreenOrSmall(page);
    const closed = await offending();
    expect(closed.length === 0, `with the settings closed: ${closed.join(', ')}`);
    await page.click('.settings summary');
    const panel = await page.$eval('.settings .panel', (p) => { const r = p.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom]; });
    expect(panel[0] >= 0 && panel[1] <= 390 && panel[2] >= 0 && panel[3] <= 844, `the settings panel at ${panel.map(Math.round)}`);
    const open = await offending();
    expect(open.length === 0, `with the settings open: ${open.join(', ')}`);
    // Row numbers stay at the left while the channels scroll under them.
    await page.click('.settings summary');
    const numbers = await page.evaluate(() => {
      const view = document.getElementById('pattern-view');
      view.scrollLeft = 300;
      const left = view.getBoundingClientRect().left;
      const row = document.querySelector('#rows .row .rownum').getBoundingClientRect().left;
      const head = document.querySelector('#channel-heads .rownum').getBoundingClientRect().left;
      return { scrolled: view.scrollLeft, row: row - left, head: head - left };
    });
    expect(numbers.scrolled > 0 && Math.abs(numbers.row) <= 2 && Math.abs(numbers.head) <= 2,
           `scrolled ${numbers.scrolled} px: row numbers at ${numbers.row} px, the heads' at ${numbers.head} px`);
  } finally {
    await page.close();
  }
});

check('on a phone the playlist\'s controls are on screen and 44 px, and a finger drags an entry by its grip', async ({ browser, url }) => {
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    await page.goto(`${url}?url=test-songs/seed-song.xm,test-songs/seed-wide.xm,test-songs/channels-4.xm`);
    await expectShown(page, short);
    const off = await controlsOffScreenOrSmall(page);
    expect(off.length === 0, `with three songs in the list: ${off.join(', ')}`);
    const top = await page.evaluate(() => scrollY);
    await dragEntry(page, 2, 0, { touch: true });
    const shown = await playlistShown(page);
    expect(String(shown.names) === 'channels-4,seed-song,seed-wide' && String(shown.current) === 'seed-song',
           `after the touch drag: ${shown.names}, current ${shown.current}`);
    expect(await page.evaluate(() => scrollY) === top, 'the drag scrolled the page');
  } finally {
    await page.close();
  }
});

check('the volume, loop, interpolation and separation chosen are there after a reload', async ({ browser, url }) => {
  const page = await browser.newPage();
  try {
    await page.goto(url);
    await expectShown(page, ownSong);
    await page.$eval('#volume', (e) => { e.value = '30'; e.dispatchEvent(new Event('input')); e.dispatchEvent(new Event('change')); });
    await page.select('#interpolation', 'cubic');
    await page.$eval('#stereo', (e) => { e.value = '50'; e.dispatchEvent(new Event('input')); e.dispatchEvent(new Event('change')); });
    await page.$eval('#loop', (e) => e.checked && e.click());
    await page.reload();
    await expectShown(page, ownSong);
    const kept = await page.evaluate(() => [document.getElementById('volume').value, document.getElementById('interpolation').value,
      document.getElementById('stereo').value, document.getElementById('loop').checked].join());
    expect(kept === '30,cubic,50,false', `after the reload: ${kept}`);
    // What storage holds that the page did not write is passed over.
    await page.evaluate(() => localStorage.setItem('xmloop.page.settings', '{"volume": 900, "interpolation": "best"'));
    await page.reload();
    await expectShown(page, ownSong);
    const fallen = await page.evaluate(() => [document.getElementById('volume').value, document.getElementById('interpolation').value].join());
    expect(fallen === '80,linear', `after a damaged entry: ${fallen}`);
  } finally {
    await page.evaluate(() => localStorage.clear()).catch(() => {});
    await page.close();
  }
});

check('the focus ring of Open… is drawn on Open…', async ({ page }) => {
  await page.evaluate(() => { document.activeElement?.blur(); document.querySelector('h1').setAttribute('tabindex', '-1'); document.querySelector('h1').focus(); });
  // Tab from the heading: the keyboard's focus, which shows its ring.
  await page.keyboard.press('Tab');
  const ring = await page.evaluate(() => ({
    focused: document.activeElement?.id,
    label: getComputedStyle(document.querySelector('label[for="open"]')).outlineStyle,
    save: getComputedStyle(document.getElementById('save')).outlineStyle,
  }));
  await page.evaluate(() => document.querySelector('h1').removeAttribute('tabindex'));
  expect(ring.focused === 'open' && ring.label === 'solid' && ring.save === 'none', JSON.stringify(ring));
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

check('an app bundled by Vite and one by esbuild play a song through the package', async ({ browser, url }) => {
  for (const bundler of ['vite', 'esbuild']) {
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
    try {
      await page.goto(`${url}apps/${bundler}/dist/index.html`);
      await waitFor(page, () => typeof window.playSong === 'function');
      const played = await page.evaluate(() => window.playSong('song.xm'));
      expect(played.title === native.info(short).title, `${bundler}: the song's title is "${played.title}"`);
      expect(played.rows >= 4, `${bundler}: ${played.rows} rows played`);
      expect(problems.length === 0, `${bundler}: ${problems.join(' | ')}`);
    } finally {
      await page.close();
    }
  }
});

check('player.close() ends the processor: nothing is posted after it, and calls reject', async ({ page }) => {
  const result = await page.evaluate(async (data) => {
    const { createPlayer } = await import('./package/index.js');
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const context = new AudioContext();
    await context.resume();
    const results = [];
    // Five songs in turn, each closed, the way a playlist goes through them.
    for (let i = 0; i < 5; ++i) {
      const player = await createPlayer(context, bytes, { playing: true });
      player.connect(context.destination);
      const seen = [];
      player.port.addEventListener('message', (event) => seen.push(event.data.type));
      await new Promise((resolve) => player.addEventListener('position', resolve, { once: true }));
      const disposer = i % 2 ? () => player.close() : () => player[Symbol.asyncDispose]();
      await disposer();
      await new Promise((resolve) => setTimeout(resolve, 300));
      const rejected = await player.play().then(() => false, () => true);
      const at = seen.indexOf('closed');
      results.push({ last: seen[at], after: at < 0 ? seen.length : seen.length - at - 1, rejected, closed: player.closed });
    }
    await context.close();
    return results;
  }, readFileSync(short).toString('base64'));
  for (const [i, { last, after, rejected, closed }] of result.entries()) {
    expect(last === 'closed' && after === 0, `player ${i}: ${after} messages after its close`);
    expect(rejected && closed, `player ${i}: play() after close did not reject`);
  }
});

check('a seek far into a long song is prepared in parts: the song plays on meanwhile, then goes on from there', async ({ page }) => {
  // 32 channels for about 13 minutes: running it unheard takes far longer than a render quantum.
  const long = writeXm({ title: 'long', channels: 32, rows: 64, speed: 3, tempo: 125, orders: 200, patterns: 4 });
  const result = await page.evaluate(async (data) => {
    const { createPlayer } = await import('./package/index.js');
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const context = new AudioContext();
    await context.resume();
    const player = await createPlayer(context, bytes, { playing: true });
    player.connect(context.destination);
    let reports = 0;
    let last = null;
    player.addEventListener('position', (event) => { ++reports; last = event.detail; });
    await new Promise((resolve) => player.addEventListener('position', resolve, { once: true }));
    const before = reports;
    const target = player.duration - 20;
    const done = await player.seek(target);
    const meanwhile = reports - before;
    await new Promise((resolve) => player.addEventListener('position', resolve, { once: true }));
    const at = last.seconds;
    // Back near the start and far ahead again: the song is prepared now, so the seeks are short.
    const again = reports;
    await player.seek(5);
    await player.seek(target - 100);
    const second = reports - again;
    await new Promise((resolve) => player.addEventListener('position', resolve, { once: true }));
    const after = last.seconds;
    await player.close();
    await context.close();
    return { done, meanwhile, at, target, second, after };
  }, Buffer.from(long).toString('base64'));
  expect(result.done === true, `the seek gave ${result.done}`);
  expect(result.meanwhile >= 3, `only ${result.meanwhile} reports while the seek was prepared: the audio thread waited`);
  expect(result.at >= result.target && result.at < result.target + 2, `at ${result.at} s after a seek to ${result.target} s`);
  expect(result.after >= result.target - 100 && result.after < result.target - 98, `at ${result.after} s after the seek back`);
  return `${result.meanwhile} reports while preparing, ${result.second} for two seeks after`;
});

check('in the browser a song\'s stream makes a Response and pipes to a sink, frame for frame', async ({ page }) => {
  const result = await page.evaluate(async (data) => {
    const { Song } = await import('./package/index.js');
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const open = async () => { const song = await Song.open(bytes); song.repeatCount = 0; return song; };
    const hex = async (buffer) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', buffer))]
      .map((b) => b.toString(16).padStart(2, '0')).join('');
    const whole = await open();
    const expected = await hex(whole.render(whole.durationFrames + 1));
    whole.close();
    const asResponse = await open();
    const response = await hex(await new Response(asResponse.stream(4096, { type: 'bytes' })).arrayBuffer());
    asResponse.close();
    const piped = await open();
    const parts = [];
    await piped.stream(4096).pipeTo(new WritableStream({ write: (block) => { parts.push(block); } }));
    piped.close();
    const joined = new Int16Array(parts.reduce((n, p) => n + p.length, 0));
    parts.reduce((at, p) => (joined.set(p, at), at + p.length), 0);
    return { response: response === expected, piped: await hex(joined) === expected };
  }, readFileSync(short).toString('base64'));
  expect(result.response, 'a Response of the byte stream differs from one render');
  expect(result.piped, 'the stream piped to a WritableStream differs from one render');
});

check('player settings are checked at once: a bad one is refused with an XmloopError and changes nothing', async ({ page }) => {
  const result = await page.evaluate(async (data) => {
    const { createPlayer, XmloopError, constants } = await import('./package/index.js');
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: 44100, sampleRate: 44100 });
    const failures = [];
    // The refusal a Song gives: the code says a number out of range from what is no such value.
    const refusal = (error, code) => error instanceof XmloopError && error.code === code && error.reason;
    const { ERROR_RANGE: RANGE, ERROR_ARGUMENT: ARGUMENT } = constants;
    // Options a player would take and never play with.
    for (const [options, code] of [[{ interpolation: 'best' }, ARGUMENT], [{ stereoSeparation: 300 }, RANGE],
      [{ gain: NaN }, ARGUMENT], [{ repeatCount: -2 }, RANGE], [{ subsong: 5 }, RANGE], [{ muted: 'all' }, ARGUMENT],
      [{ seek: -1 }, RANGE], [{ speed: 2 }, ARGUMENT], [{ playing: 'yes' }, ARGUMENT]]) {
      const error = await createPlayer(context, bytes, options).then(() => null, (e) => e);
      if (!refusal(error, code)) failures.push(`createPlayer ${JSON.stringify(options)}: ${error} (${error?.code})`);
    }
    const player = await createPlayer(context, bytes);
    let unhandled = 0;
    window.addEventListener('unhandledrejection', () => ++unhandled);
    for (const [name, value, code] of [['interpolation', 'toString', ARGUMENT], ['stereoSeparation', 201, RANGE],
      ['gain', 13, RANGE], ['repeatCount', 1.5, ARGUMENT], ['subsong', 1, RANGE]]) {
      const before = player[name];
      let thrown = null;
      try { player[name] = value; } catch (e) { thrown = e; }
      if (!refusal(thrown, code) || player[name] !== before) failures.push(`${name} = ${value}: ${thrown}, now ${player[name]}`);
    }
    // The calls with a promise reject it, at once, and send nothing.
    for (const [name, call, code] of [['mute(2**32 + 3)', () => player.mute(2 ** 32 + 3), RANGE],
      ['seek(-1)', () => player.seek(-1), RANGE], ["set({ gain: 'loud' })", () => player.set({ gain: 'loud' }), ARGUMENT]]) {
      let thrown = null;
      const answer = call();
      try { await answer; } catch (e) { thrown = e; }
      if (!(answer instanceof Promise) || !refusal(thrown, code)) failures.push(`${name}: ${thrown}`);
    }
    // A time past the end is the audio thread's to refuse: the promise rejects with its reason.
    await player.set({ repeatCount: 0 });
    const late = await player.seek(3600).then(() => null, (e) => e);
    if (!refusal(late, constants.ERROR_RANGE)) failures.push(`seek(3600): ${late} (${late?.code})`);
    player.interpolation = 'cubic';
    if (player.interpolation !== 'cubic') failures.push('a good value did not take');
    await new Promise((resolve) => setTimeout(resolve, 100));
    if (unhandled) failures.push(`${unhandled} unhandled rejections`);
    return failures;
  }, readFileSync(short).toString('base64'));
  expect(result.length === 0, result.join('; '));
});

// ---- Run ---------------------------------------------------------------

// XMLOOP_CHECKS=WORDS runs only the checks whose names contain them, while
// working on one part of the page.
const chosen = checks.filter((c) => !process.env.XMLOOP_CHECKS || c.name.includes(process.env.XMLOOP_CHECKS));

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'xmloop-web-'));
  mkdirSync(join(buildDir, 'test-songs'), { recursive: true });
  copyFileSync(short, join(buildDir, 'test-songs/seed-song.xm'));
  copyFileSync(wide, join(buildDir, 'test-songs/seed-wide.xm'));
  for (const channels of [4, 8, 12, 16, 32]) {
    writeFileSync(join(buildDir, `test-songs/channels-${channels}.xm`), writeXm({ title: `${channels} channels`, channels }));
  }
  writeFileSync(join(buildDir, 'test-songs/long-32.xm'),
                writeXm({ title: '256 rows at 32 ch', channels: 32, rows: 256, speed: 1, tempo: 200, orders: 8, patterns: 4 }));
  buildApps(join(buildDir, 'apps'), join(buildDir, 'xmloop-1.0.0.tgz'), short);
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
    failed = await runChecks(chosen, {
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
  console.log(`${chosen.length + 1 - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
