// WAV files of a song, as xmloop-cli render writes them: 16-bit stereo
// PCM, then a LIST INFO chunk with the title, the tracker and the software.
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
    const value = [...text, 0];
    const size = value.length;
    if (value.length % 2) value.push(0);
    parts.push([...id].map((c) => c.charCodeAt(0)), le32(size), value);
  }
  if (parts.length === 0) return new Uint8Array(0);
  const body = parts.flat();
  return Uint8Array.from([...'LIST'].map((c) => c.charCodeAt(0)).concat(le32(4 + body.length),
    [...'INFO'].map((c) => c.charCodeAt(0)), body));
}

function le32(value) {
  return [value & 0xff, (value >>> 8) & 0xff, (value >>> 16) & 0xff, (value >>> 24) & 0xff];
}

function header(dataBytes, tagBytes, rate) {
  const view = new DataView(new ArrayBuffer(44));
  const text = (at, s) => { for (let i = 0; i < 4; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes + (dataBytes & 1) + tagBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);         // PCM
  view.setUint16(22, 2, true);         // stereo
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 4, true);  // bytes per second
  view.setUint16(32, 4, true);         // bytes per frame
  view.setUint16(34, 16, true);        // bits per sample
  text(36, 'data');
  view.setUint32(40, dataBytes, true);
  return new Uint8Array(view.buffer);
}

const LARGEST_DATA = 0xffffffff - 44 - 4096;

/**
 * The song from where it is to its end (set repeatCount first: at Infinity
 * it has no end, and then frames must be given) as the bytes of a WAV file.
 * Options: frames (at most this many), onProgress(done, total).
 */
export function wavFile(song, { frames, onProgress } = {}) {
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
  const tags = infoChunk([['INAM', tagText(song.title)], ['ICMT', tagText(song.tracker)],
    ['ISFT', [...new TextEncoder().encode(SOFTWARE_PREFIX)].concat(tagText(song.engine.version()))]]);
  const file = new Uint8Array(44 + total * 4 + tags.length);
  // The frames straight into the file; wasm memory is little-endian, as WAV is.
  const chunk = new Int16Array(2 * Math.min(Math.max(total, 1), rate));
  let written = 0;
  while (written < total) {
    const got = song.renderInto(chunk.subarray(0, 2 * Math.min(rate, total - written)));
    if (got === 0) break;
    file.set(new Uint8Array(chunk.buffer, 0, got * 4), 44 + written * 4);
    written += got;
    onProgress?.(written, total);
  }
  file.set(header(written * 4, tags.length, rate), 0);
  file.set(tags, 44 + written * 4);
  return written === total ? file : joined(file, written, tags);
}

function joined(file, written, tags) {
  const out = new Uint8Array(44 + written * 4 + tags.length);
  out.set(file.subarray(0, 44 + written * 4), 0);
  out.set(tags, 44 + written * 4);
  return out;
}
