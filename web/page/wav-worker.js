// Save WAV: renders one pass of the song offline, away from the page's main
// thread, through the package's WAV writer (the file xmloop-cli render
// writes), and hands back the whole file.
import { Song, wavFile } from './package/index.js';

// The frames of a WAV file: its data chunk's size over four bytes a frame.
function framesOf(wav) {
  const view = new DataView(wav);
  for (let at = 12; at + 8 <= wav.byteLength; at += 8 + view.getUint32(at + 4, true) + (view.getUint32(at + 4, true) & 1)) {
    if (view.getUint32(at, false) === 0x64617461) return view.getUint32(at + 4, true) / 4;  // "data"
  }
  return 0;
}

async function save({ song: bytes, name, muted, settings }) {
  const song = await Song.open(bytes);
  try {
    const { subsong = 0, interpolation = 'linear', stereoSeparation = 100 } = settings ?? {};
    // Only what differs from the defaults is asked of the engine.
    if (subsong) song.subsong = subsong;
    if (interpolation !== 'linear') song.interpolation = interpolation;
    if (stereoSeparation !== 100) song.stereoSeparation = stereoSeparation;
    if (song.durationFrames === 0) throw new Error('the song has no end within two hours, so there is no single pass to save');
    song.repeatCount = 0;
    (muted ?? []).forEach((m, channel) => m && song.mute(channel));
    const rate = song.sampleRate;
    let last = 0;
    const file = wavFile(song, {
      title: name,
      onProgress: (done, total) => {
        if (done - last < rate && done < total) return;
        last = done;
        self.postMessage({ type: 'progress', done, total });
      },
    });
    const wav = file.buffer;
    const frames = framesOf(wav);
    self.postMessage({ type: 'done', wav, seconds: frames / rate }, [wav]);
  } finally {
    song.close();
  }
}

self.onmessage = (event) => {
  save(event.data).catch((error) => self.postMessage({ type: 'failed', reason: error.message }));
};
