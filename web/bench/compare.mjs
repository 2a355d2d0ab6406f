// xmloop's WebAssembly against libopenmpt's (as the npm package chiptune3
// ships it), side by side in one Node process: each renders the first 60 s
// of every song in 4096-frame blocks of 16-bit stereo at 44,100 Hz, in
// turn, round after round after a warm-up; the ratio of the two speeds is
// taken round by round (so the machine's drift cancels) and its median is
// the figure. Linear interpolation, then each one's sinc (xmloop's sinc,
// libopenmpt's 8-tap filter).
//   node compare.mjs XMLOOP_PACKAGE_DIR LIBOPENMPT_WORKLET_JS [--rounds N] SONG...
import { readFileSync } from 'node:fs';
import { basename, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

const args = process.argv.slice(2);
let rounds = 5;
const at = args.indexOf('--rounds');
if (at >= 0) {
  rounds = Number(args[at + 1]);
  args.splice(at, 2);
}
const [packageDir, workletJs, ...songs] = args;
if (!packageDir || !workletJs || songs.length === 0 || !(rounds > 0)) {
  console.error('usage: compare.mjs XMLOOP_PACKAGE_DIR LIBOPENMPT_WORKLET_JS [--rounds N] SONG...');
  process.exit(2);
}

const RATE = 44100;
const BLOCK = 4096;
const SECONDS = 60;
const xmloop = await import(pathToFileURL(resolve(packageDir, 'index.js')));
const openmpt = await (await import(pathToFileURL(resolve(workletJs)))).default();
const INTERPOLATION_FILTER_LENGTH = 3;  // libopenmpt's render parameter

// Seconds of audio per second of wall time for one song's first 60 s.
async function xmloopSpeed(bytes, interpolation) {
  const song = await xmloop.Song.open(bytes);
  song.interpolation = interpolation;
  song.repeatCount = 0;
  const block = new Int16Array(2 * BLOCK);
  let frames = 0;
  const start = performance.now();
  while (frames < SECONDS * RATE) {
    const written = song.renderInto(block);
    frames += written;
    if (written < BLOCK) break;
  }
  const seconds = (performance.now() - start) / 1000;
  song.close();
  return frames / RATE / seconds;
}

function openmptSpeed(bytes, filterLength) {
  const data = openmpt._malloc(bytes.length);
  openmpt.HEAPU8.set(bytes, data);
  const module = openmpt._openmpt_module_create_from_memory2(data, bytes.length, 0, 0, 0, 0, 0, 0, 0);
  openmpt._free(data);
  if (module === 0) throw new Error('libopenmpt refused the song');
  openmpt._openmpt_module_set_render_param(module, INTERPOLATION_FILTER_LENGTH, filterLength);
  openmpt._openmpt_module_set_repeat_count(module, 0);
  const block = openmpt._malloc(4 * BLOCK);
  let frames = 0;
  const start = performance.now();
  while (frames < SECONDS * RATE) {
    const written = openmpt._openmpt_module_read_interleaved_stereo(module, RATE, BLOCK, block);
    frames += written;
    if (written < BLOCK) break;
  }
  const seconds = (performance.now() - start) / 1000;
  openmpt._free(block);
  openmpt._openmpt_module_destroy(module);
  return frames / RATE / seconds;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

console.log(`xmloop mixer path: ${xmloop.mixerPath ? xmloop.mixerPath() : 'as built'}; ${rounds} rounds`);
console.log(`${'song'.padEnd(28)} ${'setting'.padEnd(7)} ${'xmloop'.padStart(8)} ${'openmpt'.padStart(8)} ${'ratio'.padStart(6)}`);
for (const path of songs) {
  const bytes = new Uint8Array(readFileSync(path));
  for (const [setting, interpolation, filterLength] of [['linear', 'linear', 2], ['sinc', 'sinc', 8]]) {
    const ours = [];
    const theirs = [];
    for (let round = 0; round <= rounds; ++round) {
      const a = await xmloopSpeed(bytes, interpolation);
      const b = openmptSpeed(bytes, filterLength);
      if (round > 0) {
        ours.push(a);
        theirs.push(b);
      }
    }
    const ratio = median(ours.map((a, i) => a / theirs[i]));
    console.log(`${basename(path).slice(0, 28).padEnd(28)} ${setting.padEnd(7)} ${median(ours).toFixed(0).padStart(8)} ` +
                `${median(theirs).toFixed(0).padStart(8)} ${ratio.toFixed(2).padStart(6)}`);
  }
}
