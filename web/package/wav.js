// WAV files of a song, as xmloop-cli render writes them: the format, a
// LIST INFO chunk with the title, the tracker and the software, then
// 16-bit stereo PCM.
import { Song, XmloopError, constants } from './song.js';

const SOFTWARE_PREFIX = 'xmloop ';

// A name as a file's tag has it: the library's UTF-8 text, its bytes, with
// controls as spaces and the trailing spaces gone.
function tagText(name) {
  const out = [...new TextEncoder().encode(name)].map((b) => (b < 0x20 || b === 0x7f ? 0x20 : b));
  while (out.length && out.at(-1) === 0x20) out.pop();
  return out.slice(0, 1000);
}

function infoChunk(tags) {
  const parts = [];
  for (const [id, text] of tags) {
    if (text.length === 0) continue;
    // Ended by a NUL and padded to an even size with NULs, both counted
    // in the tag's size, as libsndfile writes them for the CLI.
    const value = [...text, 0];
    if (value.length % 2) value.push(0);
    parts.push([...id].map((c) => c.charCodeAt(0)), le32(value.length), value);
  }
  if (parts.length === 0) return new Uint8Array(0);
  const body = parts.flat();
  return Uint8Array.from([...'LIST'].map((c) => c.charCodeAt(0)).concat(le32(4 + body.length),
    [...'INFO'].map((c) => c.charCodeAt(0)), body));
}

function le32(value) {
  return [value & 0xff, (value >>> 8) & 0xff, (value >>> 16) & 0xff, (value >>> 24) & 0xff];
}

// The RIFF header and the format chunk, then the tags, then the data chunk's
// header: the order libsndfile writes for the CLI.
function header(dataBytes, tags, rate) {
  const view = new DataView(new ArrayBuffer(44 + tags.length));
  const text = (at, s) => { for (let i = 0; i < 4; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF');
  view.setUint32(4, 36 + tags.length + dataBytes + (dataBytes & 1), true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);         // PCM
  view.setUint16(22, 2, true);         // stereo
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 4, true);  // bytes per second
  view.setUint16(32, 4, true);         // bytes per frame
  view.setUint16(34, 16, true);        // bits per sample
  new Uint8Array(view.buffer).set(tags, 36);
  text(36 + tags.length, 'data');
  view.setUint32(40 + tags.length, dataBytes, true);
  return new Uint8Array(view.buffer);
}

const LARGEST_DATA = 0xffffffff - 44 - 4096;

/**
 * The song from where it is to its end (set repeatCount first: at Infinity
 * it has no end, and then frames must be given) as the bytes of a WAV file.
 * Options: frames (at most this many), title (the title tag, for a song
 * without one: the CLI tags such a song with its file's name),
 * onProgress(done, total).
 */
export function wavFile(song, { frames, title, onProgress } = {}) {
  if (!(song instanceof Song)) throw new TypeError('wavFile takes an open Song');
  if (frames !== undefined && !(Number.isInteger(frames) && frames >= 0)) {
    throw new XmloopError(`frames is a whole number, 0 or more, not ${frames}`, constants.ERROR_ARGUMENT);
  }
  const passEnd = song.repeatCount === Infinity ? undefined : Math.max(song.durationFrames * (song.repeatCount + 1) - song.position.frame, 0);
  const total = frames ?? passEnd;
  if (total === undefined || (total === 0 && song.durationFrames === 0 && frames === undefined)) {
    throw new XmloopError('the song plays without end here: give frames, or set repeatCount', constants.ERROR_ARGUMENT);
  }
  if (total * 4 > LARGEST_DATA) throw new XmloopError('too long for a WAV file', constants.ERROR_TOO_LARGE);
  const rate = song.sampleRate;
  const tags = infoChunk([['INAM', tagText(song.title || (title ?? ''))], ['ICMT', tagText(song.tracker)],
    ['ISFT', [...new TextEncoder().encode(SOFTWARE_PREFIX)].concat(tagText(song.engine.version()))]]);
  const start = 44 + tags.length;
  const file = new Uint8Array(start + total * 4);
  // The frames straight into the file; wasm memory is little-endian, as WAV is.
  const chunk = new Int16Array(2 * Math.min(Math.max(total, 1), rate));
  let written = 0;
  while (written < total) {
    const got = song.renderInto(chunk.subarray(0, 2 * Math.min(rate, total - written)));
    if (got === 0) break;
    file.set(new Uint8Array(chunk.buffer, 0, got * 4), start + written * 4);
    written += got;
    onProgress?.(written, total);
  }
  file.set(header(written * 4, tags, rate), 0);
  return written === total ? file : file.slice(0, start + written * 4);
}

