// The npm package as a user gets it: npm pack, installed from the tarball
// into an empty folder, every song's first 10 s rendered in Node against
// the native renderer, the loader's refusal, the settings and seeking, and
// a TypeScript consumer type-checked against the declarations.
//   node test/package-test.mjs PACKAGE_DIR XMLOOP_CLI [CORPUS]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { expect, nativeRunner, root, runChecks, seeds, sha256, songsToCompare } from './songs.mjs';

const [packageDir, cli, corpusArg] = process.argv.slice(2).map((p) => p && resolve(p));
if (!packageDir || !cli) {
  console.error('usage: package-test.mjs PACKAGE_DIR XMLOOP_CLI [CORPUS]');
  process.exit(2);
}
const native = nativeRunner(cli);
const npm = (args, cwd) => execFileSync('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'], { cwd, encoding: 'utf8' });
const bytesOf = (pcm) => new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength);

const checks = [];
const check = (name, run) => checks.push({ name, run });

check('every song: the first 10 s in Node hash as the native render', async ({ xmloop, songs }) => {
  const failures = [];
  for (const path of songs) {
    const song = await xmloop.Song.open(readFileSync(path));
    const frames = song.render(10 * xmloop.constants.DEFAULT_SAMPLE_RATE);
    song.close();
    if (sha256(bytesOf(frames)) !== native.hash(path)) failures.push(basename(path));
  }
  expect(failures.length === 0, `${failures.length} of ${songs.length} songs differ: ${failures.join(', ')}`);
  return `${songs.length} songs`;
});

// The module's vector loops (WebAssembly SIMD) serve every interpolation;
// each must give the frames of the native plain loops.
check('every song: nearest, cubic and sinc in Node hash as the native plain loops render', async ({ xmloop, songs }) => {
  const failures = [];
  for (const interpolation of ['none', 'cubic', 'sinc']) {
    for (const path of songs) {
      const song = await xmloop.Song.open(readFileSync(path));
      song.interpolation = interpolation;
      const frames = song.render(10 * xmloop.constants.DEFAULT_SAMPLE_RATE);
      song.close();
      if (sha256(bytesOf(frames)) !== native.plainHash(path, '--interpolation', interpolation)) {
        failures.push(`${basename(path)} (${interpolation})`);
      }
    }
  }
  expect(failures.length === 0, `${failures.length} renders differ: ${failures.join(', ')}`);
  return `${songs.length} songs three times`;
});

check('refused files reject with the loader\'s reason and code', async ({ xmloop }) => {
  const damaged = join(seeds, 'damaged-17-samples.xm');
  const cases = [
    { bytes: new TextEncoder().encode('not a song at all'), code: 'NOT_XM' },
    { bytes: readFileSync(damaged), code: 'TOO_MANY_SAMPLES', reason: native.reason(damaged) },
  ];
  for (const { bytes, code, reason } of cases) {
    const error = await xmloop.Song.open(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length))
      .then(() => null, (e) => e);
    expect(error instanceof xmloop.XmloopError, `${code}: not rejected with an XmloopError (${error})`);
    expect(error.codeName === code && error.code === xmloop.constants[`ERROR_${code}`], `${code}: code ${error.codeName}`);
    expect(!reason || error.message === reason, `reason "${error.message}", the CLI says "${reason}"`);
  }
});

check('the song\'s names, counts, cells and instruments as xmloop-cli info gives them', async ({ xmloop }) => {
  const song = await xmloop.Song.open(readFileSync(join(root, 'assets/xmloop.xm')));
  const info = native.info(join(root, 'assets/xmloop.xm'));
  expect(song.title === info.title && song.channels === info.channels, `${song.title}/${song.channels}`);
  expect(song.instruments.length === song.info.instruments && song.instruments[0].samples.length > 0, 'instruments');
  expect(song.cell(0, 0, 0).note >= 0, 'a cell inside the pattern');
  const played = song.render(44100);
  expect(song.position.frame === played.length / 2, 'the position follows the frames rendered');
  song.close();
  expect(song.closed, 'close');
  let threw = false;
  try { song.render(1); } catch { threw = true; }
  expect(threw, 'a closed song still renders');
});

check('a file that ends early says what it loses as xmloop-cli info --json does', async ({ xmloop, folder }) => {
  const whole = readFileSync(join(root, 'assets/xmloop.xm'));
  for (const size of [400, Math.floor(whole.length / 2), whole.length - 1]) {
    const path = join(folder, `cut-${size}.xm`);
    writeFileSync(path, whole.subarray(0, size));
    const song = await xmloop.Song.open(readFileSync(path));
    const { info } = song;
    const json = native.info(path);
    const fromOne = (index) => (index < 0 ? null : index + 1);
    expect(info.missingBytes === json.missingBytes && info.missingAtLeast === json.missingAtLeast &&
      (info.firstIncompletePattern < 0 ? null : info.firstIncompletePattern) === json.firstIncompletePattern &&
      fromOne(info.firstIncompleteInstrument) === json.firstIncompleteInstrument &&
      fromOne(info.firstIncompleteSamples) === json.firstIncompleteSamples, `cut at ${size}: ${JSON.stringify(info)}`);
    expect(info.missingBytes > 0 && info.cutIn !== xmloop.constants.CUT_NONE, `cut at ${size}: nothing is said lost`);
    song.close();
  }
});

check('the preparation for seeking in parts runs on from part to part and leaves the song where it was', async ({ xmloop }) => {
  const bytes = readFileSync(join(root, 'assets/xmloop.xm'));
  const song = await xmloop.Song.open(bytes);
  const whole = await xmloop.Song.open(bytes);
  const rate = xmloop.constants.DEFAULT_SAMPLE_RATE;
  const all = whole.render(song.durationFrames);
  song.render(rate);
  expect(song.preparedFrames === 0, `${song.preparedFrames} frames prepared before any preparation`);
  let parts = 0;
  for (let before = 0; song.preparedFrames < song.durationFrames; ++parts) {
    expect(song.prepareSeekingPart(50) === true, 'a part was refused');
    expect(song.preparedFrames > before, `part ${parts} made no progress`);
    before = song.preparedFrames;
  }
  expect(parts === Math.ceil(Math.floor(song.durationFrames / 884) / 50), `${parts} parts`);
  expect(song.position.frame === rate, `the parts moved the song to ${song.position.frame}`);
  const next = song.render(rate / 2);
  expect(sha256(bytesOf(next)) === sha256(bytesOf(all.subarray(2 * rate, 3 * rate))), 'the frames after the parts differ');
  song.seek(20);
  const part = song.render(rate / 2);
  expect(sha256(bytesOf(part)) === sha256(bytesOf(all.subarray(40 * rate, 41 * rate))), 'the frames after the seek differ');
  let refusal;
  try { song.prepareSeekingPart(0); } catch (e) { refusal = e; }
  expect(refusal instanceof xmloop.XmloopError && refusal.codeName === 'RANGE', `blocks 0: ${refusal}`);
  expect(song.prepareSeeking() === true, 'a whole preparation after the parts was refused');
  song.close();
  whole.close();
});

check('a seek gives the frames a whole render has there; renderFloat rounds to render', async ({ xmloop }) => {
  const bytes = readFileSync(join(root, 'assets/xmloop.xm'));
  const whole = await xmloop.Song.open(bytes);
  const rate = xmloop.constants.DEFAULT_SAMPLE_RATE;
  const all = whole.render(13 * rate);
  const sought = await xmloop.Song.open(bytes);
  expect(sought.seek(12.5) === true, 'the seek was refused');
  const at = Math.round(12.5 * rate) * 2;
  const part = sought.render(rate / 2);
  expect(sha256(bytesOf(part)) === sha256(bytesOf(all.subarray(at, at + rate))), 'the frames after the seek differ');
  expect(sought.position.frame === at / 2 + rate / 2, `the position after the seek is ${sought.position.frame}`);
  let refusal;
  try { sought.seek(-1); } catch (e) { refusal = e; }
  expect(refusal instanceof xmloop.XmloopError && refusal.codeName === 'RANGE' && refusal.reason.length > 0,
    `a negative time was not refused with the library's reason (${refusal})`);
  expect(sought.position.frame === at / 2 + rate / 2, 'a refused seek moved the song');
  whole.restart();
  const floats = whole.renderFloat(rate);
  const rounded = Int16Array.from(floats, (f) => Math.max(-32768, Math.min(32767, Math.round(f * 32768))));
  // Math.round rounds ties up, the library to even: compare within one step.
  expect(rounded.every((v, i) => Math.abs(v - all[i]) <= 1), 'renderFloat is not the mix of render');
  whole.close();
  sought.close();
});

check('subsongs: each selected restarts the song at its first order with its own duration', async ({ xmloop }) => {
  const song = await xmloop.Song.open(readFileSync(join(seeds, 'seed-wide.xm')));
  try {
    const subsongs = song.subsongs;
    expect(subsongs.length === song.subsongCount && subsongs.length > 1, `${subsongs.length} subsongs`);
    subsongs.forEach((subsong, index) => {
      song.render(1000);
      song.subsong = index;
      const at = song.position;
      expect(at.subsong === index && at.order === subsong.firstOrder && at.frame === 0, `subsong ${index} starts at ${at.order}`);
      expect(song.duration === subsong.durationSeconds, `subsong ${index} lasts ${song.duration}`);
    });
    let error;
    try { song.subsong = subsongs.length; } catch (e) { error = e; }
    expect(error instanceof xmloop.XmloopError && song.subsong === subsongs.length - 1, 'a subsong beyond the count was taken');
  } finally {
    song.close();
  }
});

check('the settings give the CLI\'s frames for the same options', async ({ xmloop }) => {
  const path = join(root, 'assets/xmloop.xm');
  const cases = [
    [{ sampleRate: 48000 }, ['--samplerate', '48000']],
    [{ interpolation: 'sinc', stereoSeparation: 50 }, ['--interpolation', 'sinc', '--stereo', '50']],
  ];
  for (const [settings, options] of cases) {
    const song = await xmloop.Song.open(readFileSync(path));
    Object.assign(song, settings);
    const frames = song.render(10 * song.sampleRate);
    song.close();
    expect(sha256(bytesOf(frames)) === native.hash(path, ...options), `${options.join(' ')}: the frames differ`);
  }
});

check('a refusal throws an XmloopError with the library\'s code and reason, and changes nothing', async ({ xmloop }) => {
  const song = await xmloop.Song.open(readFileSync(join(root, 'assets/xmloop.xm')));
  try {
    const settings = [['sampleRate', 1000, 'RANGE'], ['stereoSeparation', 201, 'RANGE'], ['gain', 13, 'RANGE'],
      ['interpolation', 'best', 'ARGUMENT'], ['interpolation', 'toString', 'ARGUMENT'],
      ['sampleRate', 2 ** 32 + 48000, 'ARGUMENT'], ['repeatCount', -2, 'RANGE']];
    for (const [name, value, code] of settings) {
      const before = song[name];
      let error;
      try { song[name] = value; } catch (e) { error = e; }
      expect(error instanceof xmloop.XmloopError && error.codeName === code && error.reason,
        `${name} = ${value} did not throw an XmloopError ${code} (${error})`);
      expect(song[name] === before, `${name} changed`);
    }
    for (const [call, args] of [['setPosition', [2 ** 32 + 5]], ['mute', [2 ** 32 + 3]], ['cell', [0, 2 ** 32, 0]],
      ['setPosition', [NaN]], ['orderPattern', [999]]]) {
      let error;
      try { song[call](...args); } catch (e) { error = e; }
      expect(error instanceof xmloop.XmloopError, `${call}(${args}) was taken (${error})`);
    }
    expect(song.position.order === 0 && !song.isMuted(3), 'a refused call moved or muted the song');
    song.sampleRate = 48000;
    expect(song.sampleRate === 48000 && Math.abs(song.durationFrames - song.duration * 48000) <= 1, 'the rate did not take');
  } finally {
    song.close();
  }
});

check('numbers past 32 bits, fractions and NaN are refused with an XmloopError before they wrap', async ({ xmloop }) => {
  const song = await xmloop.Song.open(readFileSync(join(root, 'assets/xmloop.xm')));
  try {
    song.render(4410);
    const before = song.position;
    // Each would wrap into a valid number (2**32 + 5 into 5) or become 0:
    // the package refuses it (ERROR_ARGUMENT), or the library does, as a
    // time or a gain beyond what it takes (ERROR_RANGE).
    const { ERROR_ARGUMENT: ARGUMENT, ERROR_RANGE: RANGE } = xmloop.constants;
    const calls = [
      ['setPosition(2**32 + 5)', () => song.setPosition(2 ** 32 + 5), ARGUMENT],
      ['setPosition(NaN)', () => song.setPosition(NaN), ARGUMENT],
      ['setPosition(1, 2**32)', () => song.setPosition(1, 2 ** 32), ARGUMENT],
      ['setPosition(1.5)', () => song.setPosition(1.5), ARGUMENT],
      ['seek(NaN)', () => song.seek(NaN), RANGE],
      ['mute(2**32 + 3)', () => song.mute(2 ** 32 + 3), ARGUMENT],
      ['isMuted(2**32)', () => song.isMuted(2 ** 32), ARGUMENT],
      ['level(NaN)', () => song.level(NaN), ARGUMENT],
      ['cell(0, 2**32, 0)', () => song.cell(0, 2 ** 32, 0), ARGUMENT],
      ['orderPattern(-2**32)', () => song.orderPattern(-(2 ** 32)), ARGUMENT],
      ['patternRows("1")', () => song.patternRows('1'), ARGUMENT],
      ['subsong = 2**32', () => { song.subsong = 2 ** 32; }, ARGUMENT],
      ['sampleRate = 2**32 + 44100', () => { song.sampleRate = 2 ** 32 + 44100; }, ARGUMENT],
      ['gain = 2**31', () => { song.gain = 2 ** 31; }, RANGE],
      ["interpolation = 'toString'", () => { song.interpolation = 'toString'; }, ARGUMENT],
      ["interpolation = '__proto__'", () => { song.interpolation = '__proto__'; }, ARGUMENT],
    ];
    for (const [name, call, code] of calls) {
      let error = null;
      try { call(); } catch (e) { error = e; }
      expect(error instanceof xmloop.XmloopError && error.code === code && error.reason,
        `${name} did not throw an XmloopError of code ${code} (${error}, ${error?.code})`);
    }
    const after = song.position;
    expect(after.order === before.order && after.row === before.row && after.frame === before.frame, 'the song moved');
    expect([...Array(song.channels).keys()].every((c) => !song.isMuted(c)), 'a channel was muted');
    expect(song.sampleRate === 44100 && song.interpolation === 'linear' && song.gain === 0, 'a setting changed');
  } finally {
    song.close();
  }
});

check('names beyond ASCII read as xmloop-cli info gives them, their bytes beside', async ({ xmloop }) => {
  const path = join(seeds, 'seed-names.xm');
  const song = await xmloop.Song.open(readFileSync(path));
  const info = JSON.parse(native.run(['info', path, '--json', '--instruments']).toString());
  try {
    expect(song.title === info.title && info.title === 'Caf\u00e9 \u00bd \u2591\u2592\u2593', `title "${song.title}"`);
    const names = song.instruments.map((i) => [i.name, ...i.samples.map((s) => s.name)]);
    const said = info.instrumentList.map((i) => [i.name, ...i.samples.map((s) => s.name)]);
    expect(JSON.stringify(names) === JSON.stringify(said), `${JSON.stringify(names)} against ${JSON.stringify(said)}`);
    const stored = song.nameBytes('title');
    expect(stored instanceof Uint8Array && stored[3] === 0x82 && stored.length === 10, `title bytes ${stored}`);
  } finally {
    song.close();
  }
});

check('songs dropped without close() give their memory back once collected', async ({ folder }) => {
  // Its own process, for a collector that can be asked to run.
  writeFileSync(join(folder, 'dropped.mjs'), `
import { readFileSync } from 'node:fs';
import { Song } from 'xmloop';
const bytes = readFileSync(process.argv[2]);
const memory = (await Song.open(bytes)).engine.memory;
let grown = 0;
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
for (let round = 0; round < 40; ++round) {
  for (let i = 0; i < 10; ++i) await Song.open(bytes);
  globalThis.gc();
  await tick();
  if (round === 4) grown = memory.buffer.byteLength;
}
console.log(JSON.stringify({ early: grown, late: memory.buffer.byteLength, song: bytes.length }));
`);
  const out = execFileSync('node', ['--expose-gc', 'dropped.mjs', join(root, 'assets/xmloop.xm')], { cwd: folder, encoding: 'utf8' });
  const { early, late, song } = JSON.parse(out);
  // 350 more songs after round 4: held, they would take hundreds of times a song's size.
  expect(late - early < 50 * song, `the memory grew from ${early} to ${late} bytes (a song file is ${song})`);
  return `${early} → ${late} bytes`;
});

// The chunks of a RIFF WAVE file by their ids, the LIST INFO chunk's tags
// among them, each value without its pad byte.
function riffChunks(file) {
  const chunks = new Map();
  const walk = (from, to) => {
    for (let at = from; at + 8 <= to;) {
      const id = file.toString('latin1', at, at + 4);
      const size = file.readUInt32LE(at + 4);
      if (id === 'LIST') walk(at + 12, at + 8 + size);
      else chunks.set(id, file.subarray(at + 8, at + 8 + size));
      at += 8 + size + (size % 2);
    }
  };
  walk(12, file.length);
  return chunks;
}

check('frames(n), stream(n) and wavFile give the frames and the file the CLI gives', async ({ xmloop, folder }) => {
  const path = join(root, 'assets/xmloop.xm');
  const open = async () => {
    const song = await xmloop.Song.open(readFileSync(path));
    song.repeatCount = 0;
    return song;
  };
  const whole = await open();
  const expected = whole.render(whole.durationFrames + 1);
  whole.close();
  const byBlocks = await open();
  const blocks = [...byBlocks.frames(10000)];
  expect(blocks.slice(0, -1).every((b) => b.length === 20000) && blocks.at(-1).length <= 20000, 'the blocks\' sizes');
  const joined = new Int16Array(blocks.reduce((n, b) => n + b.length, 0));
  blocks.reduce((at, b) => (joined.set(b, at), at + b.length), 0);
  expect(sha256(bytesOf(joined)) === sha256(bytesOf(expected)), 'frames() differ from one render');
  byBlocks.close();
  const streamed = await open();
  const parts = [];
  for await (const part of streamed.stream(8192)) parts.push(Buffer.from(bytesOf(part)));
  expect(sha256(Buffer.concat(parts)) === sha256(bytesOf(expected)), 'stream() differs from one render');
  streamed.close();
  const saved = await open();
  const wav = xmloop.wavFile(saved);
  saved.close();
  const native = join(folder, 'native.wav');
  execFileSync(cli, ['render', path, '-o', native]);
  // The CLI writes through libsndfile, which adds its own version to the
  // software tag; everything else, the frames and each tag, is the same.
  const ours = riffChunks(Buffer.from(wav));
  const theirs = riffChunks(readFileSync(native));
  // A tag's value is its text up to the NULs that end and pad it, which
  // the two writers count differently.
  const text = (chunks, id) => chunks.get(id)?.toString('latin1').replace(/\0+$/, '');
  for (const id of ['fmt ', 'data']) {
    expect(ours.get(id) !== undefined && theirs.get(id) !== undefined && ours.get(id).equals(theirs.get(id)),
      `wavFile's ${id} chunk differs from xmloop-cli render's file`);
  }
  for (const id of ['INAM', 'ICMT']) {
    expect(text(ours, id) !== undefined && text(ours, id) === text(theirs, id),
      `wavFile's ${id} tag "${text(ours, id)}" differs from xmloop-cli render's "${text(theirs, id)}"`);
  }
  const software = (chunks) => text(chunks, 'ISFT');
  expect(theirs.get('ISFT') && software(theirs).startsWith(software(ours)),
    `wavFile's software tag "${software(ours)}" is not where xmloop-cli's "${software(theirs)}" begins`);
  const endless = await xmloop.Song.open(readFileSync(path));
  let refused = null;
  try { xmloop.wavFile(endless); } catch (e) { refused = e; }
  endless.close();
  expect(refused instanceof xmloop.XmloopError && refused.code === xmloop.constants.ERROR_ARGUMENT,
    `a song without end was not refused (${refused})`);
});

// What a user pipes the stream into: a Response (bytes only), a file
// through Node's streams, a slow sink, a BYOB reader; and what ends it.
check('stream(n) pipes as a JS user expects: back-pressure, cancel, Response, BYOB and Node streams', async ({ xmloop, folder }) => {
  const path = join(root, 'assets/xmloop.xm');
  const open = async () => {
    const song = await xmloop.Song.open(readFileSync(path));
    song.repeatCount = 0;
    return song;
  };
  const whole = await open();
  const all = whole.render(whole.durationFrames + 1);
  const expected = sha256(bytesOf(all));
  whole.close();
  // Counts the blocks rendered, as the stream asks for them.
  const counted = (song) => {
    const render = song.render.bind(song);
    song.rendered = 0;
    song.render = (frames) => (++song.rendered, render(frames));
    return song;
  };

  const asResponse = await open();
  const body = await new Response(asResponse.stream(4096, { type: 'bytes' })).arrayBuffer();
  asResponse.close();
  expect(sha256(new Uint8Array(body)) === expected, 'a Response of the byte stream differs from one render');

  // A reader's own buffers, of a size that splits the frames.
  const byob = await open();
  const reader = byob.stream(1000, { type: 'bytes' }).getReader({ mode: 'byob' });
  const parts = [];
  for (let buffer = new ArrayBuffer(3001); ;) {
    const { value, done } = await reader.read(new Uint8Array(buffer));
    if (done) break;
    parts.push(Buffer.from(value));
    buffer = value.buffer;
  }
  byob.close();
  expect(sha256(Buffer.concat(parts)) === expected, 'BYOB reads of the byte stream differ from one render');

  const { Readable, Writable } = await import('node:stream');
  const { pipeline } = await import('node:stream/promises');
  const { createWriteStream } = await import('node:fs');
  const toFile = await open();
  await pipeline(Readable.fromWeb(toFile.stream(8192, { type: 'bytes' })), createWriteStream(join(folder, 'raw.pcm')));
  toFile.close();
  expect(sha256(readFileSync(join(folder, 'raw.pcm'))) === expected, 'the byte stream through Node\'s pipeline to a file differs');
  const toWeb = await open();
  await toWeb.stream(8192).pipeTo(Writable.toWeb(createWriteStream(join(folder, 'web.pcm'))));
  toWeb.close();
  expect(sha256(readFileSync(join(folder, 'web.pcm'))) === expected, 'the stream piped to a Node file stream differs');

  // A sink that takes a block every few milliseconds: the stream renders
  // no further ahead than it asks for, in either kind.
  for (const options of [{}, { type: 'bytes' }]) {
    const slow = counted(await open());
    let written = 0;
    let ahead = 0;
    const sink = new WritableStream({
      async write() {
        ++written;
        ahead = Math.max(ahead, slow.rendered - written);
        await new Promise((r) => setTimeout(r, 2));
      },
    }, { highWaterMark: 1 });
    const stop = new AbortController();
    const piped = slow.stream(4096, options).pipeTo(sink, { signal: stop.signal });
    await new Promise((r) => setTimeout(r, 100));
    stop.abort();
    await piped.catch(() => {});
    slow.close();
    expect(written > 5 && ahead <= 3, `${JSON.stringify(options)}: ${written} written, ${ahead} blocks rendered ahead of the sink`);
  }

  // Cancelled: nothing more is rendered, and the song plays on for its owner.
  for (const options of [{}, { type: 'bytes' }]) {
    const cancelled = counted(await open());
    const stream = cancelled.stream(4096, options);
    const streamReader = stream.getReader();
    await streamReader.read();
    await streamReader.cancel();
    const before = cancelled.rendered;
    await new Promise((r) => setTimeout(r, 20));
    expect(cancelled.rendered === before && cancelled.render(100).length === 200,
           `${JSON.stringify(options)}: after cancel ${cancelled.rendered - before} more blocks, or the song no longer renders`);
    cancelled.close();
  }

  // The song closed under the stream: the stream fails with the reason.
  const closedUnder = await open();
  const failing = closedUnder.stream(4096).getReader();
  await failing.read();
  closedUnder.close();
  const error = await failing.read().then(() => failing.read()).then(() => null, (e) => e);
  expect(error instanceof xmloop.XmloopError, `reading past close() gave ${error}`);

  // A block handed on by transferring its buffer does not end the blocks.
  const transferred = await open();
  let blocks = 0;
  for (const block of transferred.frames(65536)) {
    structuredClone(block, { transfer: [block.buffer] });
    ++blocks;
  }
  transferred.close();
  const wanted = Math.ceil(all.length / 2 / 65536);
  expect(blocks === wanted, `${blocks} blocks of ${wanted} when each is transferred`);

  const refusing = await open();
  let refused = null;
  try { refusing.stream(4096, { type: 'words' }); } catch (e) { refused = e; }
  refusing.close();
  expect(refused instanceof TypeError, `stream type 'words': ${refused}`);
});

check('a TypeScript consumer type-checks against the declarations', async ({ folder, tsc }) => {
  writeFileSync(join(folder, 'consumer.ts'), `
import { Song, XmloopError, createPlayer, wavFile, type Position, type XmloopPlayer } from 'xmloop';
export async function firstSecond(bytes: Uint8Array): Promise<Int16Array> {
  try {
    using song = await Song.open(bytes);
    song.interpolation = 'cubic';
    song.repeatCount = 0;
    const where: Position = song.position;
    const names: string[] = song.instruments.map((i) => i.name + i.samples.length);
    return song.render(where.frame + 44100 + names.length);
  } catch (error) {
    if (error instanceof XmloopError) console.log(error.reason, error.codeName);
    throw error;
  }
}
export async function play(context: AudioContext, bytes: ArrayBuffer): Promise<XmloopPlayer> {
  const player = await createPlayer(context, bytes, { interpolation: 'sinc', repeatCount: 1 });
  player.addEventListener('position', (event) => console.log(event.detail.order, event.detail.levels[0]));
  player.connect(context.destination);
  player.addEventListener('error', (event) => console.log(event.detail.reason, event.detail.code));
  await player.seek(30);
  return player;
}
export async function playOnce(context: AudioContext, bytes: ArrayBuffer): Promise<boolean> {
  await using player = await createPlayer(context, bytes);
  const closed: boolean = player.closed;
  return closed;
}
export async function ending(player: XmloopPlayer): Promise<void> {
  await player.close();
}
export async function saved(bytes: Uint8Array): Promise<number> {
  using song = await Song.open(bytes);
  song.repeatCount = 0;
  let frames = 0;
  for (const block of song.frames(4096)) frames += block.length / 2;
  const reader: ReadableStream<Int16Array> = song.stream();
  const body: ReadableStream<Uint8Array> = song.stream(4096, { type: 'bytes' });
  void new Response(body);
  const file: Uint8Array = wavFile(song, { onProgress: (done: number, total: number) => console.log(done / total) });
  return frames + file.length + (reader.locked ? 1 : 0);
}
`);
  writeFileSync(join(folder, 'tsconfig.json'), JSON.stringify({
    compilerOptions: { strict: true, noEmit: true, target: 'es2022', module: 'nodenext', moduleResolution: 'nodenext' },
    files: ['consumer.ts'],
  }));
  execFileSync(tsc, ['-p', folder], { encoding: 'utf8' });
});

async function main() {
  const folder = mkdtempSync(join(tmpdir(), 'xmloop-package-'));
  let failed = 0;
  try {
    const tarball = npm(['pack', packageDir, '--pack-destination', folder, '--silent'], folder).trim().split('\n').at(-1);
    expect(tarball === 'xmloop-1.0.0.tgz', `npm pack made ${tarball}`);
    // An empty folder, as a user's project: only the tarball goes in.
    writeFileSync(join(folder, 'package.json'), JSON.stringify({ name: 'consumer', private: true, type: 'module' }));
    npm(['install', `./${tarball}`, '--offline'], folder);
    // By its name, as a user's module imports it.
    writeFileSync(join(folder, 'name.mjs'), "import { version } from 'xmloop'; console.log(await version());");
    const named = execFileSync('node', ['name.mjs'], { cwd: folder, encoding: 'utf8' }).trim();
    expect(named === '1.0.0', `import from 'xmloop' gave version ${named}`);
    const xmloop = await import(pathToFileURL(join(folder, 'node_modules/xmloop/index.js')));
    const tsc = join(root, 'web/node_modules/.bin/tsc');
    failed = await runChecks(checks, { xmloop, folder, tsc, songs: songsToCompare(corpusArg) });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  console.log(`${checks.length - failed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
