// createPlayer: an AudioWorkletNode that plays a song through the worklet
// in worklet.js, found beside this file. Browsers only; the class is made
// on the first call, so that importing the package in Node never touches
// AudioWorkletNode.
import { Song, XmloopError, constants, init } from './song.js';

const INTERPOLATIONS = ['none', 'linear', 'cubic', 'sinc'];

// The settings are checked here, on the caller's thread and at once, as a
// Song checks its own: a value the audio thread would refuse never leaves,
// and the player's own record of its settings never holds one. A refusal is
// the XmloopError a Song gives: ERROR_RANGE for a number beyond what the
// setting takes, ERROR_ARGUMENT for what is no such number or name.
const CHECKS = {
  interpolation: (v) => typeof v === 'string' && INTERPOLATIONS.includes(v) ? null
    : `interpolation is one of ${INTERPOLATIONS.join(', ')}`,
  stereoSeparation: (v) => Number.isInteger(v) && v >= 0 && v <= constants.STEREO_SEPARATION_MAX ? null
    : `stereoSeparation is a whole number 0..${constants.STEREO_SEPARATION_MAX}`,
  gain: (v) => Number.isFinite(v) && Math.round(v * 100) >= constants.GAIN_MILLIBEL_MIN
    && Math.round(v * 100) <= constants.GAIN_MILLIBEL_MAX ? null
    : `gain is a number of decibels ${constants.GAIN_MILLIBEL_MIN / 100}..${constants.GAIN_MILLIBEL_MAX / 100}`,
  repeatCount: (v) => v === Infinity || (Number.isInteger(v) && v >= 0 && v <= 0x7fffffff) ? null
    : 'repeatCount is a whole number, 0 or more, or Infinity',
  subsong: (v, details) => Number.isInteger(v) && v >= 0 && (!details || v < details.subsongs.length) ? null
    : `subsong is a whole number below the song's ${details ? details.subsongs.length : 'count'}`,
  muted: (v) => Array.isArray(v) && v.length <= constants.MAX_CHANNELS
    && v.every((m) => m === undefined || typeof m === 'boolean') ? null
    : `muted is an array of at most ${constants.MAX_CHANNELS} booleans`,
  seconds: (v) => Number.isFinite(v) && v >= 0 ? null : 'a time is a number of seconds, 0 or more',
  order: (v) => Number.isInteger(v) && v >= 0 && v <= 0x7fffffff ? null : 'an order is a whole number, 0 or more',
  row: (v) => Number.isInteger(v) && v >= 0 && v <= 0x7fffffff ? null : 'a row is a whole number, 0 or more',
};

const WHOLE = new Set(['stereoSeparation', 'repeatCount', 'subsong', 'order', 'row']);

function refusal(reason) {
  return new XmloopError(reason, constants.ERROR_ARGUMENT);
}

function checkSettings(settings, details) {
  if (settings === null || typeof settings !== 'object') throw refusal('settings are an object');
  for (const [name, value] of Object.entries(settings)) {
    const check = Object.hasOwn(CHECKS, name) ? CHECKS[name] : null;
    if (!check) throw refusal(`${name} is not a player setting`);
    const problem = check(value, details);
    if (!problem) continue;
    const number = typeof value === 'number' && Number.isFinite(value) && (!WHOLE.has(name) || Number.isInteger(value));
    throw new XmloopError(`${problem}, not ${String(value)}`, number ? constants.ERROR_RANGE : constants.ERROR_ARGUMENT);
  }
  if (settings.row !== undefined && settings.order === undefined) throw refusal('a row is given with its order');
}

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
      this.closed = false;
      this.whenClosed = null;
      this.port.onmessage = (event) => this.received(event.data);
    }

    /**
     * Ends the player: it leaves the graph, its processor frees the song and
     * stops (no message after), and the browser may drop it. Calls after
     * this reject. Resolves once the audio thread has ended.
     */
    close() {
      if (this.whenClosed) return this.whenClosed;
      this.closed = true;
      this.playing = false;
      this.disconnect();
      this.whenClosed = new Promise((resolve) => {
        this.onClosed = resolve;
        // A closed context runs its processors no more: nothing to wait for.
        if (this.context.state === 'closed') resolve();
        else this.port.postMessage({ type: 'close' });
      }).then(() => {
        // The processor posts nothing after its last word; the port is left
        // open (its other end is gone with the processor) and unheard.
        this.port.onmessage = null;
        for (const done of this.waiting.values()) done.resolve(false);
        this.waiting.clear();
      });
      return this.whenClosed;
    }

    [Symbol.asyncDispose ?? Symbol.for('Symbol.asyncDispose')]() { return this.close(); }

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
          this.failed(message.reason, message.code);
          break;
        case 'closed':
          this.onClosed?.();
          break;
      }
    }

    // The error event: the audio thread could not do what was asked.
    failed(reason, code = constants.ERROR_ARGUMENT) {
      this.dispatchEvent(new CustomEvent('error', { detail: { reason, code } }));
    }

    // Each command is answered once the audio thread has carried it out.
    send(message) {
      if (this.closed) return Promise.reject(refusal('the player is closed'));
      message.sequence = ++this.sent;
      return new Promise((resolve, reject) => {
        this.waiting.set(message.sequence, { resolve, reject });
        this.port.postMessage(message);
      });
    }

    // Checked at once: a refusal rejects the promise before anything is
    // sent or recorded.
    set(settings) {
      try {
        checkSettings(settings, this);
      } catch (error) {
        return Promise.reject(error);
      }
      if (this.closed) return Promise.reject(refusal('the player is closed'));
      const { seconds, order, row, ...kept } = settings;
      Object.assign(this.settings, kept);
      return this.send({ type: 'set', settings });
    }

    // A property's setter has no promise to give: what the audio thread
    // refuses after the check comes as an error event.
    // A value out of range throws from the setter itself.
    setProperty(settings) {
      checkSettings(settings, this);
      this.set(settings).catch((error) => this.failed(error.reason ?? error.message, error.code));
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
      if (!Number.isInteger(channel) || channel < 0 || channel >= constants.MAX_CHANNELS) {
        return Promise.reject(new XmloopError(`channel ${String(channel)} is outside 0..${constants.MAX_CHANNELS - 1}`,
          Number.isInteger(channel) ? constants.ERROR_RANGE : constants.ERROR_ARGUMENT));
      }
      const list = [...this.settings.muted];
      list[channel] = Boolean(muted);
      return this.set({ muted: list });
    }
    isMuted(channel) { return Boolean(this.settings.muted[channel]); }

    get position() { return this.status?.position ?? null; }
    get interpolation() { return this.settings.interpolation ?? 'linear'; }
    set interpolation(value) { this.setProperty({ interpolation: value }); }
    get stereoSeparation() { return this.settings.stereoSeparation ?? 100; }
    set stereoSeparation(value) { this.setProperty({ stereoSeparation: value }); }
    get gain() { return this.settings.gain ?? 0; }
    set gain(value) { this.setProperty({ gain: value }); }
    get repeatCount() { return this.settings.repeatCount ?? Infinity; }
    set repeatCount(value) { this.setProperty({ repeatCount: value }); }
    get subsong() { return this.settings.subsong ?? 0; }
    set subsong(value) { this.setProperty({ subsong: value }); }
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
  // Checked before anything is opened: bad options reject at once.
  if (typeof playing !== 'boolean') throw refusal('playing is true or false');
  checkSettings({ ...settings, seconds: seek });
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
  if (settings.subsong !== undefined) checkSettings({ subsong: settings.subsong }, details);
  const [wasm] = await Promise.all([moduleBytes(), loadWorklet(context)]);
  const Player = playerClass();
  // An offline context has no one to keep waiting: its seeks are made at once.
  const offline = typeof OfflineAudioContext !== 'undefined' && context instanceof OfflineAudioContext;
  return new Player(context, details, { wasm, song: data.slice().buffer, settings, playing, offline });
}
