#!/usr/bin/env python3
"""The Windows programs under Wine, against the Linux build.

    wine_test.py --windows-build DIR --linux-cli CLI --assets DIR --corpus DIR --out DIR

One Wine prefix (in a temporary folder, removed afterwards) serves every
check of the run:
  platform the Windows layers on the system's calls: resources, the
           system services, start and stop,
           wave-out on the null sink (xmloop-platform-check.exe); play
           plays there for a second and ends with 0
  render   xmloop-cli.exe render gives the same audio bytes as the Linux
           build, and info --json the same JSON, for every corpus song (the
           writer's seed songs and the program's own song besides)
  cli      what the Windows layer of xmloop-cli.exe does: raw PCM on
           standard output and a song from standard input carry bytes
           untranslated; an existing WAV is replaced in one step, leaving no
           temporary file; a missing file gets the same line as on Linux
  window   xmloop.exe under Xvfb with a PulseAudio null sink: size from the
           template, no caption, opacity 204/255, title and icon; "?" opens an
           owner-less box while a drag on the banner still moves the window;
           "Close" ends the process with 0 within a second; what the sink
           played is the offline render of the embedded song, bit for bit,
           for at least 5 s, but for moments of silence the sink inserted
           when the stream came late (reported)
  alt-f4   Enter and Escape do nothing; a close request (Alt+F4) ends the
           process with 0
  silent   with Wine's audio switched off wave-out refuses to open, the
           window still opens and closes with 0, and play says in one line
           that there is no device
Each check prints one line; the last line counts them. Exit code 77 when
the machine cannot run the test (no Wine, no cross build).
"""

import argparse
import concurrent.futures
import contextlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import desktop  # noqa: E402

SKIP = 77
SCREEN = (1024, 768)
OPACITY_204 = 204 * 0xFFFFFFFF // 255  # 0xcccccccc
BYTES_PER_SECOND = 176400
COMPARED_SECONDS = 5
TITLE = "xmloop"
CHECKS = ("platform", "render", "cli", "window", "alt-f4", "silent")
NO_DEVICE_LINE = "xmloop-cli: no audio output device"


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_for(probe, what, timeout=15.0, interval=0.05):
    return desktop.wait_for(probe, what, timeout, interval, Failure)


def mul_div(value, numerator, denominator):
    """value * numerator / denominator rounded to nearest, as dialog units become pixels."""
    return (value * numerator + denominator // 2) // denominator


def wav_audio(path):
    """The bytes of a WAV file's data chunk."""
    with open(path, "rb") as file:
        data = file.read()
    check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path} is not a WAV file")
    at = 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], "little")
        if data[at:at + 4] == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise Failure(f"{path} has no data chunk")


def windows_path(path):
    """A Linux path as the Windows programs name it: Wine's drive Z: is the root.
    (A bare "/..." would read as an option to them.)"""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def first_sound(pcm, at=0):
    """Byte offset of the first frame from at on that is not silent."""
    for at in range(at, len(pcm) - 3, 4):
        if pcm[at:at + 4] != b"\0\0\0\0":
            return at
    return None


def same_bytes(a, i, b, j):
    """How many bytes of a from i on equal those of b from j on, in whole frames."""
    length = min(len(a) - i, len(b) - j)
    same, step = 0, 1 << 16
    while same < length:
        piece = min(step, length - same)
        if a[i + same:i + same + piece] == b[j + same:j + same + piece]:
            same += piece
        elif piece <= 4:
            break
        else:
            step = max(4, piece // 8 * 4)
    return min(same, length) // 4 * 4


def heard_stretches(heard, expected):
    """The recording against the render, both from their first sound on: the
    bit-exact stretches and the silences inserted between them, or where the
    recording first differs from the render otherwise.

    Under load the null sink now and then plays silence for a moment: Wine
    delivers the stream late and the server reports an underrun of it, and
    the render then goes on at the very next frame (both of two recorders
    made at once hear the same silences, so the recorder loses nothing). Such
    a silence is the sound path's, not the player's: a late refill of the
    ring would play music two seconds old, and a wrong frame is never
    silence inserted whole. So a silence is passed over only when the render
    goes on after it exactly where it stopped; anything else is a
    difference."""
    stretches, gaps = [], []  # (heard byte, bytes)
    at = done = 0
    while at < len(heard) and done < len(expected):
        same = same_bytes(heard, at, expected, done)
        if same:
            stretches.append((at, same))
            at, done = at + same, done + same
        resumed = first_sound(heard, at)
        if resumed is None:  # silence to the end: the program has ended
            return stretches, gaps, None
        if resumed == at or done >= len(expected):
            return stretches, gaps, at
        gaps.append((at, resumed - at))
        at = resumed
    return stretches, gaps, None


class Wine:
    """A private prefix, HOME and X settings for this run."""

    def __init__(self, workdir):
        self.home = os.path.join(workdir, "home")
        os.makedirs(self.home)
        self.env = {name: value for name, value in os.environ.items()
                    if name not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "PULSE_SERVER")}
        self.env.update(WINEPREFIX=os.path.join(workdir, "prefix"), HOME=self.home, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", PULSE_LATENCY_MSEC="100")

    def create(self):
        self.run(["wineboot", "-i"], timeout=120)
        self.wait_server(120)
        # Without it every hide waits two seconds for a window manager.
        self.registry(r"HKCU\Software\Wine\X11 Driver", "Managed", "N")

    def registry(self, key, name, value):
        self.run(["wine", "reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f"], timeout=60)
        self.wait_server(60)

    def wait_server(self, timeout=20):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=timeout, check=False)

    def begin_session(self, env=None):
        """One Wine server kept up until end_session: a server that ends by
        itself while the next program starts can fail that program. Its
        service processes are started first with no output of ours, or they
        would hold the first program's pipes open."""
        quiet = dict(env=env or self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL, timeout=60, check=False)
        subprocess.run(["wineserver", "-p"], **quiet)
        subprocess.run(["wine", "cmd.exe", "/c", "exit"], **quiet)

    def end_session(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=30, check=False)
        self.wait_server()

    @contextlib.contextmanager
    def session(self):
        self.begin_session()
        try:
            yield
        finally:
            self.end_session()

    def run(self, command, timeout=60, env=None, check_ok=True, cwd=None):
        result = subprocess.run(command, env=env or self.env, capture_output=True, timeout=timeout, cwd=cwd)
        if check_ok and result.returncode != 0:
            raise Failure(f"{' '.join(command)} exited with {result.returncode}: "
                          f"{result.stderr.decode(errors='replace').strip()[-300:]}")
        return result

    def start(self, command, env=None, log=None):
        return subprocess.Popen(command, env=env or self.env, stdout=subprocess.DEVNULL,
                                stderr=open(log, "w") if log else subprocess.DEVNULL)


class Desktop:
    """Xvfb on a free display and a PulseAudio server with a null sink whose monitor is recorded."""

    def __init__(self, wine, workdir):
        self.wine = wine
        self.workdir = tempfile.mkdtemp(prefix="desktop-", dir=workdir)
        self.processes = []
        self.env = dict(wine.env)

    def __enter__(self):
        try:
            self.start_display()
            self.start_sound()
            self.wine.begin_session(self.env)
            self.session = True
            return self
        except BaseException:
            self.__exit__()
            raise

    def __exit__(self, *exc):
        if getattr(self, "session", False):
            self.wine.end_session()
            self.session = False
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def start_display(self):
        try:
            xvfb, display = desktop.start_xvfb(self.workdir, SCREEN[0], SCREEN[1])
        except RuntimeError as error:
            raise Failure(str(error)) from None
        self.processes.append(xvfb)
        self.env["DISPLAY"] = display

    def start_sound(self):
        runtime = os.path.join(self.workdir, "pulse")
        os.makedirs(runtime)
        socket = os.path.join(runtime, "native")
        self.env.update(PULSE_RUNTIME_PATH=runtime, PULSE_STATE_PATH=runtime)
        # norewinds: the sink never takes back what it was given, or the first
        # 0.4 s can be lost.
        pulse = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--use-pid-file=no", "--disable-shm=yes",
             f"--load=module-native-protocol-unix auth-anonymous=1 socket={socket}",
             "--load=module-null-sink sink_name=xmloop format=s16le rate=44100 channels=2 norewinds=1"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.workdir, "pulse.log"), "w"))
        self.processes.append(pulse)
        self.env["PULSE_SERVER"] = "unix:" + socket
        wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0,
                 "the PulseAudio server")

    def record(self, path):
        """Records the sink's monitor bit for bit until stopped."""
        recorder = subprocess.Popen(
            ["parec", "-d", "xmloop.monitor", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
             "--latency-msec=100"], env=self.env, stdout=open(path, "wb"), stderr=subprocess.DEVNULL)
        self.processes.append(recorder)
        return recorder

    def run(self, *args):
        result = subprocess.run([str(a) for a in args], env=self.env, capture_output=True, timeout=15)
        return result.stdout.decode(errors="replace")

    def windows_named(self, name):
        return [int(w) for w in self.run("xdotool", "search", "--onlyvisible", "--name", f"^{name}$").split()]

    def geometry(self, window):
        values = {}
        for line in self.run("xdotool", "getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            if value.strip().lstrip("-").isdigit():
                values[key] = int(value)
        return values.get("X"), values.get("Y"), values.get("WIDTH"), values.get("HEIGHT")

    def property(self, window, name):
        return self.run("xprop", "-id", window, "-notype", name).strip()

    def click(self, x, y):
        # Moved away first: Wine otherwise takes a stale pointer position.
        self.run("xdotool", "mousemove", "--sync", 1, 1, "mousemove", "--sync", x, y, "click", 1)

    def drag(self, start, end):
        (x0, y0), (x1, y1) = start, end
        self.run("xdotool", "mousemove", "--sync", 1, 1, "mousemove", "--sync", x0, y0, "mousedown", 1)
        time.sleep(0.2)
        for step in (1, 2, 3, 4):
            self.run("xdotool", "mousemove", "--sync", x0 + (x1 - x0) * step // 4, y0 + (y1 - y0) * step // 4)
            time.sleep(0.1)
        self.run("xdotool", "mouseup", 1)
        time.sleep(0.2)


class Layout:
    """Where the dialog manager puts the window and its buttons (the probe's line)."""

    def __init__(self, line):
        words = line.split()
        check(len(words) >= 9 and words[0] == "window", f"the dialog probe said {line!r}")
        self.size = (int(words[1]), int(words[2]))
        self.client_offset = (int(words[4]), int(words[5]))
        self.base = (int(words[7]), int(words[8]))
        self.buttons = {}
        at = 9
        while at + 5 < len(words) and words[at] == "button":
            x, y, w, h = (int(v) for v in words[at + 2:at + 6])
            self.buttons[int(words[at + 1])] = (x, y, w, h)
            at += 6

    def button_centre(self, origin, button):
        x, y, w, h = self.buttons[button]
        return (origin[0] + self.client_offset[0] + x + w // 2, origin[1] + self.client_offset[1] + y + h // 2)

    def banner_point(self, origin):
        # Well inside the banner (dialog units 0..314 x 0..136).
        return (origin[0] + self.client_offset[0] + mul_div(60, self.base[0], 4),
                origin[1] + self.client_offset[1] + mul_div(40, self.base[1], 8))


class Tester:
    def __init__(self, args, workdir):
        self.args, self.workdir = args, workdir
        self.out = args.out
        self.app = os.path.join(args.windows_build, "app", "windows", "xmloop.exe")
        self.cli = os.path.join(args.windows_build, "cli", "xmloop-cli.exe")
        self.probe = os.path.join(args.windows_build, "tests", "windows", "xmloop-dialog-probe.exe")
        self.platform = os.path.join(args.windows_build, "tests", "windows", "xmloop-platform-check.exe")
        self.song = os.path.join(args.assets, "xmloop.xm")
        self.wine = Wine(workdir)
        self.passed = self.failed = 0

    def report(self, name, action):
        started = time.monotonic()
        try:
            detail = action()
        except Failure as failure:
            self.failed += 1
            print(f"FAIL {name}: {failure}", flush=True)
        else:
            self.passed += 1
            print(f"PASS {name} ({time.monotonic() - started:.1f} s){': ' + detail if detail else ''}", flush=True)

    # --- the Windows layers ----------------------------------------------

    def run_platform_check(self, desktop, mode):
        result = self.wine.run(["wine", self.platform, windows_path(self.song), mode], env=desktop.env,
                               check_ok=False)
        lines = result.stdout.decode(errors="replace").strip().splitlines()
        failed = [line for line in lines if not line.startswith("ok ")]
        check(result.returncode == 0 and not failed and lines,
              f"exit code {result.returncode}: " + "; ".join(failed or lines or ["no output"]))
        return f"{len(lines)} checks"

    def check_platform(self):
        with Desktop(self.wine, self.workdir) as desktop:
            detail = self.run_platform_check(desktop, "device")
            play = self.wine.run(["wine", self.cli, "play", windows_path(self.song), "--seconds", "1"],
                                 env=desktop.env, check_ok=False)
            check(play.returncode == 0, f"play on the null sink: exit code {play.returncode}, said "
                  f"{play.stderr.decode(errors='replace').strip()[-200:]!r}")
        return detail

    # --- render and info -------------------------------------------------

    def songs(self):
        songs = [self.song]
        seeds = os.path.join(self.args.source, "tests", "fuzz", "corpus")
        if os.path.isdir(seeds):
            songs += sorted(os.path.join(seeds, name) for name in os.listdir(seeds) if name.startswith("seed-"))
        if os.path.isdir(self.args.corpus):
            for root, _, names in os.walk(self.args.corpus):
                songs += sorted(os.path.join(root, name) for name in names if name.lower().endswith(".xm"))
        return songs

    def compare_song(self, index, song):
        """None when both builds agree on the song, otherwise why not."""
        linux_wav = os.path.join(self.out, f"linux-{index}.wav")
        windows_wav = os.path.join(self.out, f"windows-{index}.wav")
        linux = subprocess.run([self.args.linux_cli, "render", song, "-o", linux_wav], capture_output=True,
                               timeout=120)
        windows = self.wine.run(["wine", self.cli, "render", windows_path(song), "-o", windows_path(windows_wav)],
                                timeout=120, check_ok=False)
        name = os.path.basename(song)
        if linux.returncode != windows.returncode:
            return (f"{name}: render exits with {linux.returncode} on Linux, {windows.returncode} under Wine "
                    f"({(linux.stderr or windows.stderr).decode(errors='replace').strip()[-300:]!r})")
        if linux.returncode == 0 and wav_audio(linux_wav) != wav_audio(windows_wav):
            return f"{name}: the rendered audio differs"
        # From the song's folder, so that both name the file alike.
        folder, base = os.path.split(song)
        linux_info = subprocess.run([self.args.linux_cli, "info", "--json", base], capture_output=True, timeout=60,
                                    cwd=folder)
        windows_info = self.wine.run(["wine", self.cli, "info", "--json", base], check_ok=False, cwd=folder)
        if linux_info.returncode != windows_info.returncode:
            return f"{name}: info exits with {linux_info.returncode} on Linux, {windows_info.returncode} under Wine"
        if linux_info.returncode == 0:
            try:
                if json.loads(linux_info.stdout) != json.loads(windows_info.stdout):
                    return f"{name}: info --json differs"
            except json.JSONDecodeError as error:
                return f"{name}: info --json is no JSON ({error})"
        for path in (linux_wav, windows_wav):
            if os.path.exists(path):
                os.remove(path)
        return None

    def check_renders(self):
        songs = self.songs()
        with self.wine.session(), concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            problems = [p for p in pool.map(lambda item: self.compare_song(*item), enumerate(songs)) if p]
        check(not problems, "; ".join(problems))
        return f"{len(songs)} songs"

    def check_cli(self):
        with self.wine.session():
            self.check_cli_session()

    def check_cli_session(self):
        seconds = ["--seconds", "3"]
        linux = subprocess.run([self.args.linux_cli, "render", self.song, "-o", "-"] + seconds, capture_output=True,
                               timeout=60)
        check(linux.returncode == 0 and len(linux.stdout) == 3 * BYTES_PER_SECOND, "the Linux render to stdout")
        windows = self.wine.run(["wine", self.cli, "render", windows_path(self.song), "-o", "-"] + seconds)
        check(windows.stdout == linux.stdout, "raw PCM on standard output differs from the Linux build's "
              f"({len(windows.stdout)} bytes, not {len(linux.stdout)})")
        with open(self.song, "rb") as song:
            piped = subprocess.run(["wine", self.cli, "render", "-", "-o", "-"] + seconds, stdin=song,
                                   env=self.wine.env, capture_output=True, timeout=60)
        check(piped.returncode == 0 and piped.stdout == linux.stdout,
              f"a song from standard input: exit code {piped.returncode}, {len(piped.stdout)} bytes of audio")

        folder = tempfile.mkdtemp(prefix="replace-", dir=self.out)
        target = os.path.join(folder, "song.wav")
        with open(target, "wb") as old:
            old.write(b"an older file")
        self.wine.run(["wine", self.cli, "render", windows_path(self.song), "-o", windows_path(target)] + seconds)
        check(os.listdir(folder) == ["song.wav"], f"the folder holds {sorted(os.listdir(folder))} after the render")
        check(wav_audio(target) == linux.stdout, "the replaced WAV does not hold the render")
        shutil.rmtree(folder)

        folder, base = os.path.split(self.song)
        missing = ["info", "no such song.xm"]
        linux_missing = subprocess.run([self.args.linux_cli] + missing, capture_output=True, timeout=60, cwd=folder)
        windows_missing = self.wine.run(["wine", self.cli] + missing, check_ok=False, cwd=folder)
        # Text lines end as the system's do.
        said = windows_missing.stderr.replace(b"\r\n", b"\n")
        check((windows_missing.returncode, said) == (linux_missing.returncode, linux_missing.stderr),
              f"a missing file: exit code {windows_missing.returncode}, said {windows_missing.stderr!r}; on Linux "
              f"{linux_missing.returncode}, {linux_missing.stderr!r}")

    # --- the window ------------------------------------------------------

    def layout(self, desktop):
        # Into a file, not a pipe: the first window of a session starts Wine's
        # desktop process, which would hold a pipe open until the session ends.
        said = os.path.join(desktop.workdir, "probe.txt")
        with open(said, "wb") as out:
            code = subprocess.run(["wine", self.probe, windows_path(self.app)], env=desktop.env, stdout=out,
                                  stderr=subprocess.STDOUT, timeout=60).returncode
        with open(said, errors="replace") as text:
            lines = text.read().strip().splitlines()
        check(code == 0 and lines, f"the dialog probe exited with {code}: {lines[-1:]}")
        return Layout(lines[-1])

    def start_window(self, desktop, name):
        program = self.wine.start(["wine", self.app], env=desktop.env, log=os.path.join(self.out, f"{name}.log"))
        try:
            window = wait_for(lambda: desktop.windows_named(TITLE), "the main window", timeout=30)[0]
        except Failure:
            program.kill()
            raise
        return program, window

    def wait_exit(self, program, within, what, since=None):
        """Seconds the process took to end (counted from since), with exit code 0."""
        started = time.monotonic() if since is None else since
        try:
            code = program.wait(timeout=max(0.0, started + within - time.monotonic()))
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
            raise Failure(f"{what}: the process still runs after {within} s")
        if code < 0:
            # A fault in the program's code ends as an exception code; the
            # Wine process itself dying of a signal is a fault in Wine's own
            # code (or in memory of Wine's that the program overwrote).
            raise Failure(f"{what}: exit code {code} (the Wine process was killed by {signal.Signals(-code).name})")
        check(code == 0, f"{what}: exit code {code}")
        return time.monotonic() - started

    def check_looks(self, desktop, window, layout):
        x, y, width, height = desktop.geometry(window)
        check((width, height) == layout.size, f"the window is {width} x {height}, the dialog {layout.size}")
        bx, by = layout.base
        fx, fy = layout.client_offset
        # No caption: the frame is as thick on top as on the sides.
        check(fx == fy, f"the client area starts {fy} pixels down but {fx} across: a caption?")
        check((width, height) == (mul_div(314, bx, 4) + 2 * fx, mul_div(215, by, 8) + 2 * fy),
              f"{width} x {height} is not 314 x 215 dialog units at base units {bx}, {by}")
        centre = ((SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2)
        check(abs(x - centre[0]) <= 2 and abs(y - centre[1]) <= 2, f"the window is at {x}, {y}, not centred")
        opacity = desktop.property(window, "_NET_WM_WINDOW_OPACITY")
        check(opacity.endswith(f"= {OPACITY_204}"), f"opacity property: {opacity!r}")
        icon = desktop.property(window, "_NET_WM_ICON")
        check(icon.startswith("_NET_WM_ICON = ") and len(icon) > 100, f"no icon: {icon[:80]!r}")
        return (x, y)

    def check_window(self):
        with Desktop(self.wine, self.workdir) as desktop:
            layout = self.layout(desktop)
            recording = os.path.join(self.out, "recorded.raw")
            recorder = desktop.record(recording)
            time.sleep(0.5)
            program, window = self.start_window(desktop, "window")
            try:
                shown = time.monotonic()
                origin = self.check_looks(desktop, window, layout)

                # "?": an information box with no owner; the main window
                # still moves while it is open.
                desktop.click(*layout.button_centre(origin, 1002))
                wait_for(lambda: len(desktop.windows_named(TITLE)) == 2, "the information box")
                box = [w for w in desktop.windows_named(TITLE) if w != window]
                check(len(box) == 1, "one information box")
                check(desktop.geometry(window)[:2] == origin, "a press on \"?\" moved the window")
                start = layout.banner_point(origin)
                desktop.drag(start, (start[0] - 120, start[1] - 80))
                moved = wait_for(lambda: desktop.geometry(window)[:2] != origin and desktop.geometry(window)[:2],
                                 "the window to move", timeout=3)
                check(moved == (origin[0] - 120, origin[1] - 80), f"dragged by (-120, -80): the window went from "
                      f"{origin} to {moved}")

                # Enough sound for the comparison: the first two seconds
                # were rendered before the device started, the rest by the
                # refill thread as the ring looped.
                time.sleep(max(0.0, shown + COMPARED_SECONDS + 1.5 - time.monotonic()))
                clicked = time.monotonic()
                desktop.click(*layout.button_centre(moved, 1003))
                ended = self.wait_exit(program, 1.0, "Close", since=clicked)
            finally:
                if program.poll() is None:
                    program.kill()
            time.sleep(0.3)
            recorder.terminate()
            recorder.wait()
        same, gaps = self.compare_recording(recording)
        silences = (f" and {len(gaps)} silences the sink inserted ({sum(n for _, n in gaps) / BYTES_PER_SECOND:.2f} s)"
                    if gaps else "")
        return (f"{layout.size[0]} x {layout.size[1]} pixels, base units {layout.base}; ended {ended:.2f} s after "
                f"Close; heard the render for {same / BYTES_PER_SECOND:.1f} s{silences}")

    def compare_recording(self, recording):
        """The seconds heard as the render, and the silences the sink inserted."""
        with open(recording, "rb") as file:
            heard = file.read()
        render = subprocess.run([self.args.linux_cli, "render", self.song, "-o", "-", "--seconds", "30"],
                                capture_output=True, timeout=60)
        check(render.returncode == 0, "the offline render of the song failed")
        expected = render.stdout
        start, reference = first_sound(heard), first_sound(expected)
        check(start is not None, "the sink heard nothing")
        heard, expected = heard[start:], expected[reference:]
        stretches, gaps, differs = heard_stretches(heard, expected)
        same = sum(length for _, length in stretches)
        silent = sum(length for _, length in gaps)
        seconds = lambda length: length / BYTES_PER_SECOND  # noqa: E731
        inserted = ", ".join(f"{seconds(length):.3f} s at {seconds(at):.2f} s" for at, length in gaps)
        inserted = f"; the sink inserted silence: {inserted}" if gaps else ""
        if differs is not None:
            raise Failure(f"the sound differs from the render {seconds(differs):.2f} s in, after "
                          f"{seconds(same):.2f} s heard as the render{inserted}")
        # The silences are the sound path's, but they must not stand for the
        # music: most of what was heard is the render itself.
        check(same >= COMPARED_SECONDS * BYTES_PER_SECOND and silent * 4 <= same,
              f"heard as the render for {seconds(same):.2f} s only{inserted}")
        return same, gaps

    def check_alt_f4(self):
        with Desktop(self.wine, self.workdir) as desktop:
            layout = self.layout(desktop)
            program, window = self.start_window(desktop, "alt-f4")
            try:
                origin = desktop.geometry(window)[:2]
                desktop.click(*layout.banner_point(origin))  # takes the focus
                time.sleep(0.3)
                # Neither button is a default button, and the OK and Cancel
                # commands these keys make are not answered.
                desktop.run("xdotool", "key", "Return", "Escape")
                time.sleep(0.5)
                check(program.poll() is None, f"Enter or Escape ended the program (exit code {program.poll()})")
                check(desktop.windows_named(TITLE) == [window], "Enter or Escape opened or closed a window")
                desktop.run("xdotool", "key", "alt+F4")
                self.wait_exit(program, 2.0, "Alt+F4")
            finally:
                if program.poll() is None:
                    program.kill()

    def check_silent(self):
        self.wine.registry(r"HKCU\Software\Wine\Drivers", "Audio", "")
        with Desktop(self.wine, self.workdir) as desktop:
            self.run_platform_check(desktop, "no-device")
            layout = self.layout(desktop)
            program, window = self.start_window(desktop, "silent")
            try:
                origin = desktop.geometry(window)[:2]
                desktop.click(*layout.button_centre(origin, 1003))
                self.wait_exit(program, 1.0, "Close without audio")
            finally:
                if program.poll() is None:
                    program.kill()
            play = self.wine.run(["wine", self.cli, "play", windows_path(self.song), "--seconds", "1"],
                                 env=desktop.env, check_ok=False)
        # The line play says of the song it begins, then the one error.
        lines = [line for line in play.stderr.decode(errors="replace").strip().splitlines()
                 if line.startswith("xmloop-cli: ")]
        check(play.returncode != 0 and len(lines) == 1 and lines[0].startswith(NO_DEVICE_LINE),
              f"play without a device: exit code {play.returncode}, said {lines!r}")

    def run(self):
        started = time.monotonic()
        self.wine.create()
        print(f"Wine prefix ready ({time.monotonic() - started:.1f} s)", flush=True)
        actions = {"platform": self.check_platform, "render": self.check_renders, "cli": self.check_cli, "window": self.check_window, "alt-f4": self.check_alt_f4,
                   "silent": self.check_silent}
        for name in CHECKS:
            if name in self.args.checks.split(","):
                self.report(name, actions[name])
        print(f"{self.passed} passed, {self.failed} failed", flush=True)
        return 0 if self.failed == 0 else 1


def missing_tools():
    tools = ["wine", "wineboot", "wineserver", "Xvfb", "xdotool", "xprop", "pulseaudio", "pactl", "parec"]
    return [tool for tool in tools if shutil.which(tool) is None]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--linux-cli", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--checks", default=",".join(CHECKS), help="the checks to run, comma-separated")
    args = parser.parse_args()
    args.source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

    missing = missing_tools()
    if missing:
        print(f"SKIP: Wine cannot run here (missing {', '.join(missing)}; make test installs them)")
        return SKIP
    tester_paths = [os.path.join(args.windows_build, *parts) for parts in
                    (("app", "windows", "xmloop.exe"), ("cli", "xmloop-cli.exe"),
                     ("tests", "windows", "xmloop-dialog-probe.exe"),
                     ("tests", "windows", "xmloop-platform-check.exe"))]
    absent = [path for path in tester_paths if not os.path.exists(path)]
    if absent:
        print(f"SKIP: no cross build to test ({', '.join(absent)} missing; make windows builds it)")
        return SKIP

    os.makedirs(args.out, exist_ok=True)
    workdir = tempfile.mkdtemp(prefix="xmloop-wine-")
    try:
        return Tester(args, workdir).run()
    finally:
        subprocess.run(["wineserver", "-k"], env={**os.environ, "WINEPREFIX": os.path.join(workdir, "prefix")},
                       capture_output=True, check=False)
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
