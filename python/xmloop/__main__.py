"""python -m xmloop info FILE... | render FILE [-o OUT.wav]: a song's facts,
or one pass (or more) of it as a 16-bit stereo WAV file."""
import argparse
import json
import os
import sys
import tempfile
import wave

import xmloop


def _clock(seconds):
    whole = round(seconds)
    return f"{whole // 60}:{whole % 60:02d}"


def info(args):
    for path in args.files:
        with xmloop.Song(path) as song:
            facts = song.info()
            subsongs = song.subsongs()
            if args.json:
                print(json.dumps({"file": path, "title": song.title, "tracker": song.tracker,
                                  "channels": facts.channels, "orders": facts.song_length,
                                  "patterns": facts.patterns, "instruments": facts.instruments,
                                  "duration": song.duration,
                                  "subsongs": [s.duration for s in subsongs]}, ensure_ascii=False))
                continue
            length = _clock(song.duration) if song.duration else "no end"
            print(f"{path}: {song.title or '(no title)'}")
            print(f"  tracker      {song.tracker or '-'}")
            print(f"  channels     {facts.channels}")
            print(f"  orders       {facts.song_length}, patterns {facts.patterns}, instruments {facts.instruments}")
            print(f"  duration     {length}" + (f" ({len(subsongs)} subsongs)" if len(subsongs) > 1 else ""))


def render(args):
    source = os.path.abspath(args.file)
    output = args.output or os.path.splitext(os.path.basename(args.file))[0] + ".wav"
    if os.path.exists(output):
        if os.path.exists(source) and os.path.samefile(source, output):
            raise SystemExit(f"xmloop: {output} is the song itself")
        if not args.force:
            raise SystemExit(f"xmloop: {output} exists (--force replaces it)")
    with xmloop.Song(args.file) as song:
        song.sample_rate = args.rate
        song.interpolation = args.interpolation
        song.repeat_count = args.loops
        if args.seconds is None and not song.duration:
            raise SystemExit(f"xmloop: {args.file} has no end: give --seconds")
        limit = None if args.seconds is None else round(args.seconds * args.rate)
        # Written beside the target and renamed: never a half-written file.
        folder = os.path.dirname(os.path.abspath(output))
        handle, temporary = tempfile.mkstemp(prefix=".xmloop-", suffix=".wav", dir=folder)
        try:
            with os.fdopen(handle, "wb") as file, wave.open(file, "wb") as out:
                out.setnchannels(xmloop.CHANNELS_OUT)
                out.setsampwidth(2)
                out.setframerate(args.rate)
                written = 0
                for block in song.frames(4096):
                    frames = len(block) // 4
                    if limit is not None and written + frames > limit:
                        block = block[:(limit - written) * 4]
                    if sys.byteorder == "big":
                        swapped = bytearray(block)
                        swapped[0::2], swapped[1::2] = block[1::2], block[0::2]
                        block = bytes(swapped)
                    out.writeframes(block)
                    written += len(block) // 4
                    if limit is not None and written >= limit:
                        break
            os.replace(temporary, output)
        except BaseException:
            os.unlink(temporary)
            raise
    print(f"{output}: {_clock(written / args.rate)} at {args.rate} Hz")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m xmloop", description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    shown = commands.add_parser("info", help="the songs' titles, channels and lengths")
    shown.add_argument("files", nargs="+", metavar="FILE")
    shown.add_argument("--json", action="store_true", help="one JSON object a song")
    shown.set_defaults(run=info)
    made = commands.add_parser("render", help="one pass of a song as a WAV file")
    made.add_argument("file", metavar="FILE")
    made.add_argument("-o", "--output", metavar="OUT", help="the WAV file (FILE's name with .wav)")
    made.add_argument("--rate", type=int, default=xmloop.DEFAULT_SAMPLE_RATE, help="frames per second (44100)")
    made.add_argument("--interpolation", choices=[m.name.lower() for m in xmloop.Interpolation], default="linear")
    made.add_argument("--loops", type=int, default=0, metavar="N", help="N passes after the first (0)")
    made.add_argument("--seconds", type=float, help="at most this long")
    made.add_argument("--force", action="store_true", help="replace OUT if it exists")
    made.set_defaults(run=render)
    args = parser.parse_args(argv)
    try:
        args.run(args)
    except (xmloop.Error, OSError) as error:
        where = getattr(error, "filename", None) or getattr(args, "file", None) or " ".join(getattr(args, "files", []))
        reason = getattr(error, "reason", None) or getattr(error, "strerror", None) or str(error)
        print(f"xmloop: {where}: {reason}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
