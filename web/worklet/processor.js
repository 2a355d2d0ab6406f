// The audio worklet's processor of createPlayer: renders the song through
// the engine on the audio thread, one render quantum at a time, at the
// context's own rate, so nothing the main thread does can starve it. The
// build makes the package's worklet.js of it and the modules it imports, as
// one file that imports nothing: a bundler copies the worklet alone.
import { Engine, constants } from '../package/song.js';

// Every this many quanta (128 frames each) the node hears where the song is.
const STATUS_EVERY = 4;

// A seek far from where the song is and from where it was prepared would
// run the song there unheard at once, far longer than a quantum (in a
// context that plays in real time). Instead
// the song is prepared up to it in parts, one each quantum, each of about
// PART_MS of work (the number of blocks a part runs follows what the last
// ones cost), while the song plays on where it was; then the seek, now
// short, is made. A seek within SHORT_SEEK_SECONDS ahead of where the song
// is runs at once: from there it is no longer than that.
const PART_MS = 0.5;
const PART_FIRST_BLOCKS = 8;
const PART_MOST_BLOCKS = 4096;
const SHORT_SEEK_SECONDS = 2;

class XmloopProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, song, settings, playing, offline } = options.processorOptions;
    this.port.onmessage = (event) => this.command(event.data);
    this.song = null;
    // Rendering offline, no one hears a long quantum, and every frame
    // counts: seeks are made at once.
    this.offline = Boolean(offline);
    try {
      const engine = new Engine(wasm instanceof WebAssembly.Module ? wasm : new WebAssembly.Module(wasm));
      this.song = engine.open(new Uint8Array(song));
      // The library renders at the context's rate: no resampler between.
      // A song opens at the default rate.
      if (sampleRate !== constants.DEFAULT_SAMPLE_RATE) this.song.sampleRate = sampleRate;
      const { seconds, order, row, ...rest } = settings ?? {};
      this.apply(rest);
      const target = this.longSeekTarget({ seconds, order });
      // A song that starts far in is silent until it is prepared there.
      if (target !== null) this.seeking = { message: null, settings: { seconds, order, row }, target };
      else this.move({ seconds, order, row });
    } catch (error) {
      this.song?.close();
      this.song = null;
      this.port.postMessage({ type: 'refused', reason: error.reason ?? error.message, code: error.code ?? 0 });
    }
    this.channels = this.song?.channels ?? 0;
    this.buffer = new Int16Array(0);  // sized by the first render quantum
    this.levels = new Float32Array(this.channels);
    this.playing = Boolean(playing) && this.song !== null;
    this.ended = false;
    this.passes = 0;
    this.quanta = 0;
    // The seek being prepared for ({ message, settings, target }: no message
    // for the start the options ask for) and the commands that came after
    // it, carried out in order once it is made.
    this.seeking ??= null;
    this.queue = [];
    this.partBlocks = PART_FIRST_BLOCKS;
    this.partSpent = 0;  // milliseconds of the parts measured so far
    this.partRun = 0;    // and their blocks
  }

  // Settings by name, as the node's properties call them.
  apply(settings) {
    const { muted, subsong, seconds, order, row, ...rest } = settings;
    if (subsong !== undefined) this.song.subsong = subsong;
    for (const [name, value] of Object.entries(rest)) this.song[name] = value;
    (muted ?? []).forEach((m, channel) => this.song.mute(channel, m));
    return this.move(settings);
  }

  move({ seconds, order, row }) {
    if (order !== undefined) return this.song.setPosition(order, row ?? 0);
    if (seconds !== undefined) return this.song.seek(seconds);
    return true;
  }

  // The frame a seek goes to, when it would run long from here: Infinity for
  // a row (its time is the library's to know), null for a short seek (or one
  // no preparation can shorten: a song of unknown length, a time past the
  // first pass, which the preparation does not reach, or a refused one).
  longSeekTarget({ seconds, order }) {
    if (this.offline || (order === undefined && seconds === undefined)) return null;
    const end = this.song.durationFrames;
    if (end === 0) return null;
    const prepared = this.song.preparedFrames;
    if (order !== undefined) return prepared >= end ? null : Infinity;
    const rate = this.song.sampleRate;
    const target = Math.floor(seconds * rate + 0.5);
    if (!(target >= 0) || target >= end || target < prepared) return null;
    const here = this.song.position.frame;
    return target >= here && target - here < SHORT_SEEK_SECONDS * rate ? null : target;
  }

  // One part of the preparation, sized to take about PART_MS; true once the
  // seek waited for is short.
  prepareSome() {
    const started = Date.now();
    this.song.prepareSeekingPart(this.partBlocks);
    // Date.now() counts whole milliseconds: the parts are sized by what
    // several of them cost together, and grow by a quarter until that is
    // known (so that none grows far past PART_MS before it is).
    this.partSpent += Date.now() - started;
    this.partRun += this.partBlocks;
    if (this.partSpent >= 2) {
      this.partBlocks = Math.max(1, Math.min(PART_MOST_BLOCKS, Math.floor(PART_MS * this.partRun / this.partSpent)));
      if (this.partSpent >= 64) {
        // What the song's later parts cost counts more.
        this.partSpent /= 2;
        this.partRun /= 2;
      }
    } else {
      this.partBlocks = Math.min(PART_MOST_BLOCKS, Math.ceil(this.partBlocks * 1.25));
    }
    const prepared = this.song.preparedFrames;
    return prepared >= this.song.durationFrames || prepared > this.seeking.target;
  }

  command(message) {
    if (message.type === 'close') return this.close();
    if (!this.song) return;
    if (this.seeking) {
      this.queue.push(message);
      return;
    }
    let result = true;
    try {
      switch (message.type) {
        case 'play':
          // After the end of the song, playing starts it again.
          if (this.ended) this.song.restart();
          this.ended = false;
          this.playing = true;
          break;
        case 'pause':
          this.playing = false;
          break;
        case 'set': {
          const { seconds, order, row, ...rest } = message.settings;
          this.apply(rest);
          const target = this.longSeekTarget(message.settings);
          if (target !== null) {
            // Answered once the seek is made.
            this.seeking = { message, settings: message.settings, target };
            return;
          }
          result = this.move(message.settings);
          if (result) this.ended = false;
          this.passes = this.song.position.passes;
          break;
        }
      }
    } catch (error) {
      // The node rejects its promise with the same refusal.
      result = this.refusal(error);
    }
    this.answer(message, result);
  }

  refusal(error) {
    return { refused: error.reason ?? error.message, code: error.code ?? constants.ERROR_ARGUMENT };
  }

  answer(message, result) {
    this.port.postMessage({ type: 'done', sequence: message.sequence, result });
    this.report();
  }

  // The song is prepared up to the seek waited for: it is made, then the
  // commands that came meanwhile, until one of them waits in turn.
  finishSeek() {
    const { message, settings } = this.seeking;
    this.seeking = null;
    let result = true;
    try {
      result = this.move(settings);
      if (result) this.ended = false;
      this.passes = this.song.position.passes;
    } catch (error) {
      result = this.refusal(error);
    }
    if (message) this.answer(message, result);
    else if (result.refused !== undefined) this.port.postMessage({ type: 'refused', reason: result.refused, code: result.code });
    while (this.queue.length && !this.seeking && this.song) this.command(this.queue.shift());
  }

  // The end: the song's memory back, a last word, no message after it, and
  // process() returns false, so that the browser may drop the processor.
  close() {
    this.song?.close();
    this.song = null;
    this.playing = false;
    this.closed = true;
    this.port.postMessage({ type: 'closed' });
    this.port.onmessage = null;
  }

  report() {
    for (let c = 0; c < this.channels; ++c) this.levels[c] = this.playing ? this.song.level(c) : 0;
    // currentTime is the context time of the quantum about to be rendered.
    this.port.postMessage({ type: 'status', time: currentTime, playing: this.playing, ended: this.ended,
                            position: this.song.position, levels: Array.from(this.levels) });
  }

  process(inputs, outputs) {
    if (!this.song) return false;  // closed, or the song was refused
    if (this.seeking) {
      try {
        if (this.prepareSome()) this.finishSeek();
      } catch {
        // Nothing to prepare after all: the seek is made as it is.
        this.finishSeek();
      }
      if (!this.song) return false;
    }
    const [left, right = left] = outputs[0];
    if (this.playing && !(this.seeking && !this.seeking.message)) {
      const frames = this.buffer.length === 2 * left.length ? this.buffer : (this.buffer = new Int16Array(2 * left.length));
      const written = this.song.renderInto(frames);
      // The 16-bit frames as floats, exactly: each value over 32,768.
      for (let i = 0; i < written; ++i) {
        left[i] = frames[2 * i] / 32768;
        right[i] = frames[2 * i + 1] / 32768;
      }
      const passes = this.song.position.passes;
      if (passes !== this.passes) {
        this.passes = passes;
        this.port.postMessage({ type: 'pass', passes });
      }
      if (written < left.length) {
        this.playing = false;
        this.ended = true;
        this.port.postMessage({ type: 'ended' });
        this.report();
      }
    }
    if (++this.quanta % STATUS_EVERY === 0) this.report();
    return true;
  }
}

registerProcessor('xmloop-player', XmloopProcessor);
