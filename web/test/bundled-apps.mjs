// A small app on the npm package, built as a user builds one: the tarball
// that make web packs installed into an empty folder (offline, from npm's
// cache), then bundled by Vite and by esbuild. The browser test serves the
// builds and plays a song through each.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { root } from './songs.mjs';

const tools = join(root, 'web/node_modules/.bin');
const npm = (args, cwd) => execFileSync('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'], { cwd, encoding: 'utf8' });

// Plays the song at url until four rows have gone by, then closes the
// player: the title from Song, the rows from the player's events.
const APP = `import { Song, createPlayer } from 'xmloop';

window.playSong = async (url) => {
  const bytes = await (await fetch(url)).arrayBuffer();
  const song = await Song.open(bytes);
  const title = song.title;
  song.close();
  const context = new AudioContext();
  const player = await createPlayer(context, bytes, { playing: true });
  player.connect(context.destination);
  await context.resume();
  const rows = new Set();
  await new Promise((resolve) => player.addEventListener('position', (event) => {
    rows.add(event.detail.order + ':' + event.detail.row);
    if (rows.size >= 4) resolve();
  }));
  await player.close();
  await context.close();
  return { title, rows: rows.size };
};
`;
const PAGE = '<!doctype html><meta charset="utf-8"><title>app</title><link rel="icon" href="data:,"><script type="module" src="./main.js"></script>\n';

/** Builds both apps under folder/{vite,esbuild}/dist, each with song.xm beside it; returns their folders. */
export function buildApps(folder, tarball, song) {
  rmSync(folder, { recursive: true, force: true });
  const app = join(folder, 'app');
  mkdirSync(app, { recursive: true });
  writeFileSync(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
  copyFileSync(tarball, join(app, 'xmloop.tgz'));
  npm(['install', './xmloop.tgz', '--offline'], app);
  writeFileSync(join(app, 'main.js'), APP);
  writeFileSync(join(app, 'index.html'), PAGE);

  // Vite follows the package's new URL(…, import.meta.url) forms itself.
  const vite = join(folder, 'vite/dist');
  execFileSync(join(tools, 'vite'), ['build', app, '--base', './', '--outDir', vite, '--emptyOutDir', '--logLevel', 'error'],
    { cwd: app, encoding: 'utf8' });

  // esbuild does not: the README says to copy the two files beside the bundle.
  const esbuild = join(folder, 'esbuild/dist');
  mkdirSync(esbuild, { recursive: true });
  execFileSync(join(tools, 'esbuild'), ['main.js', '--bundle', '--format=esm', `--outfile=${join(esbuild, 'main.js')}`,
    '--log-level=error'], { cwd: app, encoding: 'utf8' });
  for (const file of ['xmloop.wasm', 'worklet.js']) copyFileSync(join(app, 'node_modules/xmloop', file), join(esbuild, file));
  writeFileSync(join(esbuild, 'index.html'), PAGE);

  for (const dist of [vite, esbuild]) copyFileSync(song, join(dist, 'song.xm'));
  return { vite, esbuild };
}
