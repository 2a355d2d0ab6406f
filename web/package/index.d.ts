/// <reference lib="dom" />
/// <reference lib="esnext.disposable" />
// The xmloop package's interface. Channels, orders, patterns, rows,
// instruments, samples and subsongs are counted from 0.

/** The header's numbers as the build has them (rates, limits, error codes). */
export declare const constants: Readonly<Record<string, number>> & {
  readonly DEFAULT_SAMPLE_RATE: number;
  readonly MAX_CHANNELS: number;
  readonly SAMPLE_RATE_MIN: number;
  readonly SAMPLE_RATE_MAX: number;
  readonly STEREO_SEPARATION_MAX: number;
  readonly ERROR_NOT_XM: number;
};

export type ErrorCodeName =
  | 'NOT_XM' | 'TOO_MANY_CHANNELS' | 'TOO_MANY_SAMPLES' | 'TOO_LARGE' | 'NO_MEMORY' | 'IO' | 'ARGUMENT' | 'RANGE'
  | 'NOT_FOUND' | 'UNKNOWN';

/**
 * Every refusal: a song the loader refused, a setting or a position beyond
 * what the song takes (the library's reason and code), or a value the
 * package cannot pass on ('ARGUMENT').
 */
export declare class XmloopError extends Error {
  readonly name: 'XmloopError';
  readonly reason: string;
  readonly code: number;
  readonly codeName: ErrorCodeName;
}

export type SongBytes = Uint8Array | ArrayBuffer;
export type Interpolation = 'none' | 'linear' | 'cubic' | 'sinc';
export type LoopKind = 'none' | 'forward' | 'pingpong';
export type NameKind = 'title' | 'tracker' | 'instrument' | 'sample';

export interface Position {
  order: number;
  pattern: number;
  row: number;
  /** Ticks per row now. */
  speed: number;
  /** Beats per minute now. */
  tempo: number;
  subsong: number;
  /** Passes ended since the subsong's start. */
  passes: number;
  /** Frames since the subsong's start, at the current rate. */
  frame: number;
  seconds: number;
}

export interface SongInfo {
  channels: number;
  songLength: number;
  restartPosition: number;
  patterns: number;
  patternCount: number;
  instruments: number;
  samples: number;
  linear: boolean;
  speed: number;
  tempo: number;
  /** Bytes the song needed beyond the end of the file (0 for a whole file). */
  missingBytes: number;
  headerComplete: boolean;
  /** missingBytes is a lower bound: sizes the song needs lie beyond the end of the file themselves. */
  missingAtLeast: boolean;
  /** Where the end of a file that ends early falls: one of constants.CUT_NONE, CUT_HEADER, CUT_PATTERN,
   *  CUT_INSTRUMENT, CUT_SAMPLES, CUT_BETWEEN. */
  cutIn: number;
  /** The first stored pattern not wholly in the file, from 0; -1: none. Every later one is missing too. */
  firstIncompletePattern: number;
  /** The first instrument whose header is not wholly in the file, from 0; -1: none. */
  firstIncompleteInstrument: number;
  /** The first instrument whose sample data is not wholly in the file, from 0; -1: none. */
  firstIncompleteSamples: number;
  /** The file's format: constants.FORMAT_XM or constants.FORMAT_MOD (a ProTracker-family MOD). */
  format: number;
  /** A MOD's signature as the file has it ("M.K.", "8CHN"); "" for an XM. */
  signature: string;
}

export interface SubsongInfo {
  firstOrder: number;
  orders: number;
  /** 0: no end found. */
  durationSeconds: number;
}

export interface Cell {
  /** 0 none, 1..96 C-0..B-7, 97 key off. */
  note: number;
  /** 0 none, 1..128 as a tracker shows it. */
  instrument: number;
  volume: number;
  effect: number;
  param: number;
}

export interface SampleInfo {
  name: string;
  length: number;
  loopStart: number;
  loopLength: number;
  loopKind: LoopKind;
  bits: 8 | 16;
  volume: number;
  finetune: number;
  panning: number;
  relativeNote: number;
}

export interface Instrument {
  name: string;
  samples: SampleInfo[];
}

/** Compiles the engine once; by default xmloop.wasm beside the package's files. */
export declare function init(wasm?: URL | string | BufferSource | WebAssembly.Module): Promise<WebAssembly.Module>;
/** Whether bytes begin an XM song, from its header alone. */
export declare function probe(bytes: SongBytes): Promise<'yes' | 'no' | 'need-more'>;
/** The engine's version, "1.0.0". */
export declare function version(): Promise<string>;

export declare class Song {
  /** Opens a song; rejects with an XmloopError for a refused file. */
  static open(bytes: SongBytes): Promise<Song>;
  private constructor();

  /** The next frames as 16-bit samples, left then right; shorter only at the song's end. */
  render(frames: number): Int16Array;
  /** The same frames as floats before their conversion (1.0 the 16-bit full scale, not clipped). */
  renderFloat(frames: number): Float32Array;
  /** Renders into a buffer of the caller's; returns the frames written. */
  renderInto(target: Int16Array | Float32Array): number;

  /** Frames per second, 8,000..192,000 (44,100); an XmloopError outside. */
  sampleRate: number;
  interpolation: Interpolation;
  /** Percent, 0 (mono)..200 (100). */
  stereoSeparation: number;
  /** Decibels, -60..+12 to a hundredth (0). */
  gain: number;
  /** Passes after the one being played; Infinity (the default) without end. */
  repeatCount: number;

  mute(channel: number, muted?: boolean): void;
  isMuted(channel: number): boolean;
  /** How loud a channel sounds now, 0 to about 1. */
  level(channel: number): number;

  /** One pass of the selected subsong in seconds; 0 when no end is found. */
  readonly duration: number;
  readonly durationFrames: number;
  readonly position: Position;
  restart(): void;
  /** Exactly the frames a render from the start gives at that time; an XmloopError for a time the song does not reach. */
  seek(seconds: number): true;
  /** An XmloopError for a row the song's first pass never starts there. */
  setPosition(order: number, row?: number): true;
  /** Runs the pass through unheard once, keeping its states, so that every later seek costs little. */
  prepareSeeking(): true;
  /** The same in parts of at most `blocks` blocks of 884 frames, from where the last part stopped. */
  prepareSeekingPart(blocks: number): true;
  /** Frames from the subsong's start before which a seek costs little; durationFrames once all are. */
  readonly preparedFrames: number;

  readonly subsongCount: number;
  /** The selected subsong; setting it restarts the song there. */
  subsong: number;
  readonly subsongs: SubsongInfo[];

  /** Names as the library decodes the file's bytes (UTF-8 as it stands, otherwise code page 437). */
  readonly title: string;
  readonly tracker: string;
  /** The bytes a name is decoded from, as the file stores them. */
  nameBytes(kind?: NameKind, instrument?: number, sample?: number): Uint8Array;
  readonly info: SongInfo;
  readonly channels: number;
  readonly instruments: Instrument[];
  /** Each an XmloopError beyond the song. */
  orderPattern(order: number): number;
  patternRows(pattern: number): number;
  cell(pattern: number, row: number, channel: number): Cell;

  /** Blocks of at most `frames` frames (4096), left then right, until the song ends. */
  frames(frames?: number): Generator<Int16Array, void, undefined>;
  /** The same blocks as a stream, each rendered when it is read; cancelling stops the rendering. */
  stream(frames?: number): ReadableStream<Int16Array>;
  /** The same samples as a byte stream (16-bit little-endian), which Response and BYOB readers take. */
  stream(frames: number | undefined, options: { type: 'bytes' }): ReadableStream<Uint8Array>;

  readonly closed: boolean;
  close(): void;
  [Symbol.dispose](): void;
}

export interface WavOptions {
  /** At most this many frames (needed when the song has no end). */
  frames?: number;
  /** The title tag for a song that has none (the CLI tags such a song with its file's name). */
  title?: string;
  onProgress?: (done: number, total: number) => void;
}

/** The song from where it is to its end as a WAV file: the bytes xmloop-cli render writes. */
export declare function wavFile(song: Song, options?: WavOptions): Uint8Array;

export interface PlayerSettings {
  interpolation?: Interpolation;
  stereoSeparation?: number;
  gain?: number;
  repeatCount?: number;
  subsong?: number;
  muted?: boolean[];
}

export interface PlayerOptions extends PlayerSettings {
  /** Start at this time, in seconds (0). */
  seek?: number;
  /** Start playing at once (false). */
  playing?: boolean;
}

export interface PositionEventDetail extends Position {
  /** The channels' levels, 0 to about 1. */
  levels: number[];
  /** The context time at which these frames are played. */
  time: number;
  playing: boolean;
}

/** What the audio thread could not do: open the song there, or a setting given through a property. */
export interface PlayerErrorDetail {
  reason: string;
  /** One of the ERROR_* codes of `constants`. */
  code: number;
}

export interface XmloopPlayerEventMap extends Omit<AudioWorkletNodeEventMap, 'processorerror'> {
  position: CustomEvent<PositionEventDetail>;
  passend: CustomEvent<{ passes: number }>;
  ended: Event;
  error: CustomEvent<PlayerErrorDetail>;
  processorerror: Event;
}

/** The song playing in an AudioContext, at the context's rate. */
export interface XmloopPlayer extends AudioWorkletNode {
  readonly title: string;
  readonly tracker: string;
  readonly channels: number;
  readonly duration: number;
  readonly subsongs: SubsongInfo[];
  readonly playing: boolean;
  /** The newest position the audio thread gave. */
  readonly position: Position | null;
  play(): Promise<boolean>;
  pause(): Promise<boolean>;
  /** Rejects with an XmloopError when the song has no such time. */
  seek(seconds: number): Promise<boolean>;
  setPosition(order: number, row?: number): Promise<boolean>;
  mute(channel: number, muted?: boolean): Promise<boolean>;
  isMuted(channel: number): boolean;
  /** Several settings at once, checked at once; resolves once the audio thread has them, rejects with an XmloopError for one it refuses. */
  set(settings: PlayerSettings): Promise<boolean>;
  readonly closed: boolean;
  /** Ends the player: its processor frees the song and stops, with no message after. Calls after it reject. */
  close(): Promise<void>;
  [Symbol.asyncDispose](): Promise<void>;
  interpolation: Interpolation;
  stereoSeparation: number;
  gain: number;
  repeatCount: number;
  subsong: number;
  addEventListener<K extends keyof XmloopPlayerEventMap>(type: K,
    listener: (this: XmloopPlayer, event: XmloopPlayerEventMap[K]) => unknown,
    options?: boolean | AddEventListenerOptions): void;
  addEventListener(type: string, listener: EventListenerOrEventListenerObject,
    options?: boolean | AddEventListenerOptions): void;
}

/** A node that plays the song; rejects with an XmloopError for a refused file. */
export declare function createPlayer(context: BaseAudioContext, bytes: SongBytes,
                                     options?: PlayerOptions): Promise<XmloopPlayer>;
