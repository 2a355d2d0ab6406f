// Save WAV: renders one pass of the song offline, away from the page's main
// thread, and hands back the whole file: a 44-byte header and 16-bit frames.
import { Song } from './package/index.js';

const SECONDS_PER_PROGRESS = 1;

function wavHeader(frames, rate) {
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
  header.setUint32(24, rate, true);
  header.setUint32(28, rate * 4, true);  // bytes per second
  header.setUint16(32, 4, true);         // bytes per frame
  header.setUint16(34, 16, true);        // bits per sample
  text(36, 'data');
  header.setUint32(40, bytes, true);
  return new Uint8Array(header.buffer);
}

async function save({ song: bytes, muted, settings }) {
  const song = await Song.open(bytes);
  try {
    const { subsong = 0, interpolation = 'linear', stereoSeparation = 100 } = settings ?? {};
    // Only what differs from the defaults is asked of the engine.
    if (subsong) song.subsong = subsong;
    if (interpolation !== 'linear') song.interpolation = interpolation;
    if (stereoSeparation !== 100) song.stereoSeparation = stereoSeparation;
    const total = song.durationFrames;
    if (total === 0) throw new Error('the song has no end within two hours, so there is no single pass to save');
    song.repeatCount = 0;
    (muted ?? []).forEach((m, channel) => m && song.mute(channel));
    const rate = song.sampleRate;
    // The frames go straight into the file, behind room for its header;
    // wasm memory is little-endian, as WAV is.
    const file = new Uint8Array(44 + total * 4);
    const chunk = new Int16Array(2 * rate * SECONDS_PER_PROGRESS);
    let written = 0;
    while (written < total) {
      const frames = song.renderInto(chunk.subarray(0, 2 * Math.min(rate, total - written)));
      if (frames === 0) break;
      file.set(new Uint8Array(chunk.buffer, 0, frames * 4), 44 + written * 4);
      written += frames;
      self.postMessage({ type: 'progress', done: written, total });
    }
    file.set(wavHeader(written, rate), 0);
    const wav = written === total ? file.buffer : file.buffer.slice(0, 44 + written * 4);
    self.postMessage({ type: 'done', wav, seconds: written / rate }, [wav]);
  } finally {
    song.close();
  }
}

self.onmessage = (event) => {
  save(event.data).catch((error) => self.postMessage({ type: 'failed', reason: error.message }));
};
