// createPlayer: an AudioWorkletNode that plays a song through the worklet
// in worklet.js, found beside this file. Browsers only; the class is made
// on the first call, so that importing the package in Node never touches
// AudioWorkletNode.
import { Song, XmloopError, init } from './song.js';

const workletLoaded = new WeakMap();  // context → the promise of addModule

function loadWorklet(context) {
  let loaded = workletLoaded.get(context);
  if (!loaded) {
    loaded = context.audioWorklet.addModule(new URL('./worklet.js', import.meta.url));
    workletLoaded.set(context, loaded);
  }
  return loaded;
}

let PlayerClass = null;

function playerClass() {
  PlayerClass ??= class XmloopPlayer extends AudioWorkletNode {
    constructor(context, details, processorOptions) {
      super(context, 'xmloop-player', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2], processorOptions,
      });
      Object.assign(this, details);
      this.settings = { ...processorOptions.settings, muted: [...(processorOptions.settings.muted ?? [])] };
      this.playing = Boolean(processorOptions.playing);
      this.status = null;
      this.sent = 0;
      this.waiting = new Map();
      this.port.onmessage = (event) => this.received(event.data);
    }

    received(message) {
      switch (message.type) {
        case 'status':
          this.status = message;
          this.playing = message.playing;
          this.dispatchEvent(new CustomEvent('position', { detail: {
            ...message.position, levels: message.levels, time: message.time, playing: message.playing } }));
          break;
        case 'pass':
          this.dispatchEvent(new CustomEvent('passend', { detail: { passes: message.passes } }));
          break;
        case 'ended':
          this.playing = false;
          this.dispatchEvent(new CustomEvent('ended'));
          break;
        case 'done': {
          const done = this.waiting.get(message.sequence);
          this.waiting.delete(message.sequence);
          const { result } = message;
          if (result?.refused !== undefined) done?.reject(new XmloopError(result.refused, result.code));
          else done?.resolve(result);
          break;
        }
        case 'refused':
          this.dispatchEvent(new CustomEvent('error', { detail: message }));
          break;
      }
    }

    // Each command is answered once the audio thread has carried it out.
    send(message) {
      message.sequence = ++this.sent;
      return new Promise((resolve, reject) => {
        this.waiting.set(message.sequence, { resolve, reject });
        this.port.postMessage(message);
      });
    }

    set(settings) {
      Object.assign(this.settings, settings);
      return this.send({ type: 'set', settings });
    }

    /** Plays on from where the song is (from its start once it has ended). */
    play() {
      this.playing = true;
      return this.send({ type: 'play' });
    }
    pause() {
      this.playing = false;
      return this.send({ type: 'pause' });
    }
    /** Moves to a time in seconds, exactly; rejects with an XmloopError when the song has no such time. */
    seek(seconds) { return this.set({ seconds }); }
    /** Moves to the start of a row of an order; rejects with an XmloopError when the song never starts it. */
    setPosition(order, row = 0) { return this.set({ order, row }); }
    mute(channel, muted = true) {
      const list = [...this.settings.muted];
      list[channel] = muted;
      return this.set({ muted: list });
    }
    isMuted(channel) { return Boolean(this.settings.muted[channel]); }

    get position() { return this.status?.position ?? null; }
    get interpolation() { return this.settings.interpolation ?? 'linear'; }
    set interpolation(value) { this.set({ interpolation: value }); }
    get stereoSeparation() { return this.settings.stereoSeparation ?? 100; }
    set stereoSeparation(value) { this.set({ stereoSeparation: value }); }
    get gain() { return this.settings.gain ?? 0; }
    set gain(value) { this.set({ gain: value }); }
    get repeatCount() { return this.settings.repeatCount ?? Infinity; }
    set repeatCount(value) { this.set({ repeatCount: value }); }
    get subsong() { return this.settings.subsong ?? 0; }
    set subsong(value) { this.set({ subsong: value }); }
  };
  return PlayerClass;
}

async function moduleBytes() {
  // The worklet gets the compiled module itself: no second fetch or compile.
  return init();
}

/**
 * A node that plays the song (its bytes) in the context, at the context's
 * rate. Rejects with an XmloopError for a file the loader refuses. Options:
 * the settings (interpolation, stereoSeparation, gain, repeatCount,
 * subsong, muted: an array of booleans), seek (start at this time, in
 * seconds) and playing (start at once).
 */
// A song opens at these: the audio thread is not asked for them again.
const DEFAULTS = { interpolation: 'linear', stereoSeparation: 100, gain: 0, subsong: 0, repeatCount: Infinity };

export async function createPlayer(context, bytes, options = {}) {
  const { playing = false, seek = 0, ...settings } = options;
  for (const [name, value] of Object.entries(DEFAULTS)) if (settings[name] === value) delete settings[name];
  if (seek) settings.seconds = seek;
  const data = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  // Opened here first: a refused file rejects the promise, and the node
  // knows the song's title and length without asking the audio thread.
  const song = await Song.open(data);
  let details;
  try {
    const info = song.info;
    details = { title: song.title, tracker: song.tracker, channels: info.channels, duration: song.duration };
    try {
      details.subsongs = song.subsongs;
    } catch {
      details.subsongs = [{ firstOrder: 0, orders: info.songLength, durationSeconds: details.duration }];
    }
  } finally {
    song.close();
  }
  const [wasm] = await Promise.all([moduleBytes(), loadWorklet(context)]);
  const Player = playerClass();
  return new Player(context, details, { wasm, song: data.slice().buffer, settings, playing });
}
