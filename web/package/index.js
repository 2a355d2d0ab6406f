// xmloop: XM music in the browser and in Node, from the engine's own
// WebAssembly build. See README.md.
export { Song, XmloopError, constants, init, probe, version } from './song.js';
export { createPlayer } from './player.js';
export { wavFile } from './wav.js';
