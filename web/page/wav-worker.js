// Save WAV: renders one pass of the song offline, away from the page's main
// thread, through the package's WAV writer (the file xmloop-cli render
// writes), and hands back the whole file.
import { Song, wavFile } from './package/index.js';

async function save({ song: bytes, muted, settings }) {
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
      onProgress: (done, total) => {
        if (done - last < rate && done < total) return;
        last = done;
        self.postMessage({ type: 'progress', done, total });
      },
    });
    const wav = file.buffer;
    const frames = new DataView(wav).getUint32(40, true) / 4;
    self.postMessage({ type: 'done', wav, seconds: frames / rate }, [wav]);
  } finally {
    song.close();
  }
}

self.onmessage = (event) => {
  save(event.data).catch((error) => self.postMessage({ type: 'failed', reason: error.message }));
};
