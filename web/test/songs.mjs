// What the web tests share: the songs to compare and the native renderer.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const ownSong = join(root, 'assets/xmloop.xm');
export const seeds = join(root, 'tests/fuzz/corpus');

function findSongs(dir) {
  const songs = [];
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) songs.push(...findSongs(path));
    else if (/\.(xm|mod)$/i.test(name)) songs.push(path);
  }
  return songs;
}

// The corpus of real songs and the MOD corpus beside it, or the writers'
// songs where they are absent (MODs are in the seeds either way).
export function songsToCompare(corpusArg) {
  const corpus = corpusArg ?? resolve(root, '../shared/corpus');
  const mods = resolve(corpus, '../corpus-mod');
  const seedMods = readdirSync(seeds).filter((n) => /^seed-.*\.mod$/.test(n)).sort().map((n) => join(seeds, n));
  if (existsSync(corpus)) return [...findSongs(corpus), ...(existsSync(mods) ? findSongs(mods) : seedMods)];
  console.log(`${corpus} is absent: comparing the project's song and the writer's seed songs`);
  return [ownSong, ...readdirSync(seeds).filter((n) => /^seed-.*\.(xm|mod)$/.test(n)).sort().map((n) => join(seeds, n))];
}

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

export function nativeRunner(cli) {
  const run = (args, env = process.env) => {
    const result = spawnSync(cli, args, { maxBuffer: 1 << 30, env });
    if (result.status !== 0) throw new Error(`xmloop-cli ${args.join(' ')}: ${result.stderr.toString().trim()}`);
    return result.stdout;
  };
  // The loader's reason as the CLI prints it: "xmloop-cli: FILE: REASON".
  const reason = (song) => spawnSync(cli, ['info', song]).stderr.toString().trim().split(': ').slice(2).join(': ');
  return {
    run,
    reason,
    hash: (song, ...options) => sha256(run(['render', song, '-o', '-', '--seconds', '10', ...options])),
    // The same on the plain loops, the reference every vector path equals.
    plainHash: (song, ...options) => sha256(run(['render', song, '-o', '-', '--seconds', '10', ...options],
                                                { ...process.env, XMLOOP_MIXER_PATH: 'plain' })),
    info: (song) => JSON.parse(run(['info', song, '--json']).toString()),
    // Whether the CLI takes an option (older builds lack the newer ones).
    takes: (option) => spawnSync(cli, ['render', '--help']).stdout.toString().includes(option),
  };
}

// A table of checks, each run and reported on one line.
export async function runChecks(checks, context) {
  let failed = 0;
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
  return failed;
}

export function expect(condition, message) {
  if (!condition) throw new Error(message);
}
