// Save WAV: renders one pass of the song offline, away from the page's main
// thread, and hands back the whole file: a 44-byte header and 16-bit frames.
import { Engine } from './engine.js';

const RATE = 44100;
const CHUNK = RATE;  // frames rendered between two progress messages

function wavHeader(frames) {
  const header = new DataView(new ArrayBuffer(44));
  const bytes = frames * 4;
  const text = (at, s) => { for (let i = 0; i < 4; ++i) header.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF');
  header.setUint32(4, 36 + bytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);         // PCM
  header.setUint16(22, 2, true);         // stereo
  header.setUint32(24, RATE, true);
  header.setUint32(28, RATE * 4, true);  // bytes per second
  header.setUint16(32, 4, true);         // bytes per frame
  header.setUint16(34, 16, true);        // bits per sample
  text(36, 'data');
  header.setUint32(40, bytes, true);
  return header.buffer;
}

self.onmessage = (event) => {
  const { wasm, song: bytes, muted } = event.data;
  const engine = new Engine(wasm);
  const { song, reason } = engine.open(new Uint8Array(bytes));
  if (!song) {
    self.postMessage({ type: 'failed', reason });
    return;
  }
  const total = song.durationFrames();
  if (total === 0) {
    song.close();
    self.postMessage({ type: 'failed', reason: 'the song has no end within two hours, so there is no single pass to save' });
    return;
  }
  song.setLooping(false);
  (muted ?? []).forEach((m, channel) => song.setMuted(channel, m));
  // The frames go straight into the file, behind room for its header.
  const file = new Uint8Array(44 + total * 4);
  let written = 0;
  for (;;) {
    const frames = song.render(Math.min(CHUNK, total - written));
    if (frames.length === 0) break;
    // wasm memory is little-endian, as WAV is.
    file.set(new Uint8Array(frames.buffer, frames.byteOffset, frames.byteLength), 44 + written * 4);
    written += frames.length >> 1;
    self.postMessage({ type: 'progress', done: written, total });
    if (written >= total) break;
  }
  song.close();
  file.set(new Uint8Array(wavHeader(written)), 0);
  const wav = written === total ? file.buffer : file.buffer.slice(0, 44 + written * 4);
  self.postMessage({ type: 'done', wav, frames: written }, [wav]);
};
