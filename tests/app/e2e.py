#!/usr/bin/env python3
"""The window program as a person uses it, under a virtual display.

    e2e.py no-display --app XMLOOP ...   no display: one line, exit code 1
    e2e.py window --app XMLOOP --probe PROBE --banner BMP --out DIR

`window` starts Xvfb with openbox as window manager and runs the program
three times with SDL's disk audio driver:
  1. the mouse: size, centring, no decorations, opacity 204/255, title and
     icon; the banner in a screenshot; drags on the banner move the window and
     drags that start on a button do not; "?" opens an information box with
     no owner, and another one, while the window still moves; "Close" ends the
     process with 0; the audio the device received is the offline render of
     the embedded song.
  2. the keyboard: Enter and Escape do nothing; Tab, Tab, Space clicks "?"
     again; Alt+F4 (the window manager's close) ends the process with 0.
  3. Tab then Space clicks "Close": exit code 0.
The screenshots of the last run stay in DIR. Exit code 77: the machine lacks
a tool the test needs (make test installs them).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import desktop  # noqa: E402

SKIP = 77
SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
OPACITY_204 = 204 * 0xFFFFFFFF // 255  # 0xcccccccc
NO_DISPLAY_LINE = "xmloop: cannot open a window: no display (try xmloop-cli play)"
START_TIMEOUT = 30.0  # a sanitizer build renders the first two seconds slowly
STEP_TIMEOUT = 10.0

OPENBOX_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
</openbox_config>
"""


class Failure(Exception):
    pass


def sanitizer_env(env):
    """The leak checker of a sanitizer build, told about the font library's caches."""
    env = dict(env)
    suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
    env["LSAN_OPTIONS"] = ":".join(filter(None, [env.get("LSAN_OPTIONS", ""), "suppressions=" + suppressions]))
    return env


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_for(probe, what, timeout=STEP_TIMEOUT, interval=0.05):
    """The first true value of probe(), polled until the timeout."""
    return desktop.wait_for(probe, what, timeout, interval, Failure)


def log(line):
    print(line, flush=True)


class Display:
    """Xvfb on a free display number with openbox managing it."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.processes = []

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.__exit__()
            raise

    def start(self):
        try:
            xvfb, display = desktop.start_xvfb(self.workdir, SCREEN_WIDTH, SCREEN_HEIGHT)
        except RuntimeError as error:
            raise Failure(str(error)) from None
        self.processes.append(xvfb)
        self.env = sanitizer_env(os.environ)
        for name in ("WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.env.update(DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
                        XDG_CONFIG_HOME=os.path.join(self.workdir, "config"), GTK_THEME="Adwaita")
        config = os.path.join(self.workdir, "openbox-rc.xml")
        with open(config, "w") as file:
            file.write(OPENBOX_CONFIG)
        openbox = subprocess.Popen(["openbox", "--config-file", config], env=self.env,
                                   stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(self.workdir, "openbox.log"), "w"))
        self.processes.append(openbox)
        wait_for(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check_ok=False),
                 "openbox to manage the display")
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def run(self, *args, check_ok=True, binary=False):
        result = subprocess.run(list(args), env=self.env, capture_output=True, timeout=STEP_TIMEOUT)
        if check_ok and result.returncode != 0:
            raise Failure(f"{' '.join(args)} failed: {result.stderr.decode(errors='replace').strip()}")
        return result.stdout if binary else result.stdout.decode(errors="replace")

    def xdotool(self, *args):
        return self.run("xdotool", *[str(a) for a in args])

    def windows_of(self, pid):
        out = self.run("xdotool", "search", "--onlyvisible", "--pid", str(pid), check_ok=False)
        return [int(w) for w in out.split()]

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value)
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def property(self, window, name, form=None):
        args = ["xprop", "-id", str(window), "-notype"]
        if form:
            args += ["-f", name, form[0], form[1]]
        return self.run(*args, name, check_ok=False).strip()

    def screenshot(self, png):
        """The whole screen as rows of (r, g, b) bytes; also kept as png."""
        ppm = self.run("import", "-window", "root", "-depth", "8", "ppm:-", binary=True)
        subprocess.run(["convert", "ppm:-", png], input=ppm, check=True, timeout=STEP_TIMEOUT)
        return Picture.from_ppm(ppm)

    def drag(self, start, end):
        """Press, move in steps with pauses so the window manager follows, release."""
        (x0, y0), (x1, y1) = start, end
        self.xdotool("mousemove", x0, y0, "mousedown", 1)
        time.sleep(0.15)
        for step in (1, 2, 3):
            self.xdotool("mousemove", x0 + (x1 - x0) * step // 3, y0 + (y1 - y0) * step // 3)
            time.sleep(0.1)
        self.xdotool("mousemove", x1 + 1, y1)
        time.sleep(0.05)
        self.xdotool("mousemove", x1, y1)
        time.sleep(0.1)
        self.xdotool("mouseup", 1)

    def click(self, point):
        self.xdotool("mousemove", point[0], point[1], "click", 1)

    def key(self, window, *keys):
        self.xdotool("windowactivate", "--sync", window)
        for key in keys:
            self.xdotool("key", "--clearmodifiers", key)


class Picture:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels  # pixels: bytes, rgb rows top-down

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return self.pixels[i:i + 3]

    @staticmethod
    def from_ppm(data):
        fields, position = [], 0
        while len(fields) < 4:
            while data[position:position + 1].isspace():
                position += 1
            if data[position:position + 1] == b"#":
                position = data.index(b"\n", position) + 1
                continue
            end = position
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[position:end])
            position = end
        check(fields[0] == b"P6" and fields[3] == b"255", "the screenshot is not an 8-bit PPM")
        width, height = int(fields[1]), int(fields[2])
        pixels = data[position + 1:position + 1 + width * height * 3]
        check(len(pixels) == width * height * 3, "the screenshot is cut short")
        return Picture(width, height, pixels)

    @staticmethod
    def from_bmp(path):
        """A 24-bit uncompressed BMP, bottom-up or top-down rows."""
        data = open(path, "rb").read()
        check(data[:2] == b"BM", f"{path} is not a BMP")
        offset = int.from_bytes(data[10:14], "little")
        width = int.from_bytes(data[18:22], "little", signed=True)
        height = int.from_bytes(data[22:26], "little", signed=True)
        bits = int.from_bytes(data[28:30], "little")
        compression = int.from_bytes(data[30:34], "little")
        check(bits == 24 and compression == 0, f"{path} is not a 24-bit uncompressed BMP")
        stride = (width * 3 + 3) // 4 * 4
        rows = []
        for row in range(abs(height)):
            source = abs(height) - 1 - row if height > 0 else row
            line = data[offset + source * stride:offset + source * stride + width * 3]
            rows.append(bytes(b for i in range(0, len(line), 3) for b in (line[i + 2], line[i + 1], line[i])))
        return Picture(width, abs(height), b"".join(rows))


class Layout:
    """The window's pixels as the program draws them on this display (from the probe)."""

    def __init__(self, text):
        self.controls = {}
        for line in text.splitlines():
            words = line.split("\t")
            if words[0] == "font":
                self.font = words[1]
            elif words[0] == "base":
                self.base = (int(words[1]), int(words[2]))
            elif words[0] == "client":
                self.size = (int(words[1]), int(words[2]))
            elif words[0] == "control":
                numbers = [int(w) for w in words[3:]]
                key = int(words[1]) if int(words[1]) >= 0 else words[2]
                self.controls[key] = {"rect": numbers[0:4], "image": numbers[4:8]}

    def centre(self, key, origin):
        x, y, w, h = self.controls[key]["rect"]
        return origin[0] + x + w // 2, origin[1] + y + h // 2


class Program:
    """One run of xmloop with the disk audio driver."""

    def __init__(self, display, app, out, name):
        self.display = display
        self.audio = os.path.join(out, f"{name}-audio.raw")
        self.log_path = os.path.join(out, f"{name}.log")
        env = dict(display.env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.audio)
        self.process = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=open(self.log_path, "w"))
        try:
            self.window = wait_for(self.main_window, "the window to appear", timeout=START_TIMEOUT)
        except BaseException:
            self.stop()
            raise

    def main_window(self):
        check(self.process.poll() is None, f"xmloop ended early with {self.process.returncode}: {self.errors()}")
        windows = self.display.windows_of(self.process.pid)
        return windows[0] if len(windows) == 1 else None

    def boxes(self):
        return [w for w in self.display.windows_of(self.process.pid) if w != self.window]

    def origin(self):
        return self.display.geometry(self.window)[:2]

    def running(self):
        return self.process.poll() is None

    def errors(self):
        try:
            return open(self.log_path).read().strip()
        except OSError:
            return ""

    def wait_exit(self, what):
        try:
            code = self.process.wait(timeout=STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure(f"xmloop is still running {STEP_TIMEOUT:.0f} s after {what}")
        check(code == 0, f"xmloop ended with exit code {code} after {what}: {self.errors()}")
        problems = [line for line in self.errors().splitlines()
                    if "-CRITICAL" in line or "-WARNING" in line or "ERROR" in line]
        check(not problems, "xmloop printed toolkit warnings:\n" + "\n".join(problems))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def settle():
    """Time for a window manager or a program to react to what did not happen."""
    time.sleep(0.4)


def check_window(display, program, layout):
    x, y, width, height = display.geometry(program.window)
    check((width, height) == layout.size, f"the window is {width} x {height}, its template makes {layout.size}")
    check(abs(x - (SCREEN_WIDTH - width) // 2) <= 1 and abs(y - (SCREEN_HEIGHT - height) // 2) <= 1,
          f"the window at {x},{y} is not centred on the {SCREEN_WIDTH} x {SCREEN_HEIGHT} screen")
    extents = display.property(program.window, "_NET_FRAME_EXTENTS")
    check(extents.endswith("= 0, 0, 0, 0"), f"the window is decorated: {extents}")
    hints = display.property(program.window, "_MOTIF_WM_HINTS", ("32c", "=$0,$2"))
    check(hints.endswith("=2,0"), f"the window does not ask for no decorations: {hints}")
    opacity = display.property(program.window, "_NET_WM_WINDOW_OPACITY")
    check(opacity.endswith(f"= {OPACITY_204}"), f"the window does not ask for opacity 204/255: {opacity}")
    title = display.property(program.window, "_NET_WM_NAME")
    check(title.endswith('= "xmloop"'), f"the window's title: {title}")
    icon = display.property(program.window, "_NET_WM_ICON", ("32c", "=$0,$1"))
    check(icon.endswith("=64,64"), f"the window's icon is not the 64 x 64 one: {icon}")
    log(f"window {width} x {height} at {x},{y}, font {layout.font}, base units {layout.base}: "
        f"undecorated, opacity {OPACITY_204:#x}")


def check_banner(screen, banner, layout, origin):
    """Every pixel of the banner that the control shows is on the screen."""
    bx, by, bw, bh = layout.controls["static"]["rect"]
    ix, iy, iw, ih = layout.controls["static"]["image"]
    check((iw, ih) == (banner.width, banner.height), f"the banner drawn is {iw} x {ih}")
    # The control's inside (a one-pixel border around it) clips the picture.
    left, top = max(ix, bx + 1), max(iy, by + 1)
    right, bottom = min(ix + iw, bx + bw - 1), min(iy + ih, by + bh - 1)
    check(right - left > banner.width // 2 and bottom - top > banner.height // 2, "the banner is hardly visible")
    wrong = 0
    for y in range(top, bottom):
        for x in range(left, right):
            got = screen.at(origin[0] + x, origin[1] + y)
            want = banner.at(x - ix, y - iy)
            if any(abs(a - b) > 2 for a, b in zip(got, want)):
                wrong += 1
    total = (right - left) * (bottom - top)
    check(wrong == 0, f"{wrong} of the banner's {total} visible pixels differ on the screen")
    log(f"banner: all {total} visible pixels on the screen ({right - left} x {bottom - top}, "
        f"cut to the control)")


def box_areas(display, boxes):
    """The screen areas of the information boxes, their frames included."""
    areas = []
    for box in boxes:
        x, y, w, h = display.geometry(box)
        areas.append((x - 10, y - 40, x + w + 10, y + h + 10))
    return areas


def uncovered(point, areas):
    return not any(l <= point[0] < r and t <= point[1] < b for l, t, r, b in areas)


def free_banner_point(display, program, layout, boxes):
    """A point of the banner that no information box covers."""
    origin = program.origin()
    areas = box_areas(display, boxes)
    bx, by, bw, bh = layout.controls["static"]["rect"]
    for fy in (0.1, 0.5, 0.9):
        for fx in (0.1, 0.5, 0.9):
            point = origin[0] + bx + int(bw * fx), origin[1] + by + int(bh * fy)
            if uncovered(point, areas):
                return point
    raise Failure("the information boxes cover the whole banner")


def click_button(display, program, layout, button, boxes=()):
    point = layout.centre(button, program.origin())
    check(uncovered(point, box_areas(display, boxes)), f"an information box covers button {button}")
    display.click(point)


def expect_move(display, program, start, delta, what):
    before = program.origin()
    display.drag(start, (start[0] + delta[0], start[1] + delta[1]))
    expected = (before[0] + delta[0], before[1] + delta[1])
    wait_for(lambda: program.origin() == expected, f"{what} to move the window from {before} to {expected}")
    log(f"{what}: the window moved by {delta}")


def expect_no_move(display, program, start, delta, what):
    before = program.origin()
    boxes = len(program.boxes())
    display.drag(start, (start[0] + delta[0], start[1] + delta[1]))
    settle()
    check(program.running(), f"{what} ended the program")
    check(program.origin() == before, f"{what} moved the window from {before} to {program.origin()}")
    check(len(program.boxes()) == boxes, f"{what} clicked the button")
    log(f"{what}: the window stayed, nothing clicked")


def new_box(program, known, what):
    def appeared():
        fresh = [w for w in program.boxes() if w not in known]
        return fresh[0] if fresh else None
    box = wait_for(appeared, what)
    return box


def check_box(display, box):
    title = display.property(box, "_NET_WM_NAME")
    check(title.endswith('= "xmloop"'), f"the information box's caption: {title}")
    owner = display.property(box, "WM_TRANSIENT_FOR")
    check("not found" in owner, f"the information box has an owner: {owner}")


def run_mouse(display, args, layout, banner):
    log("run 1: the mouse")
    program = Program(display, args.app, args.out, "run1")
    try:
        check_window(display, program, layout)
        origin = program.origin()
        screen = display.screenshot(os.path.join(args.out, "window.png"))
        check_banner(screen, banner, layout, origin)

        # The moves keep the buttons clear of the information boxes, which
        # open in the middle of the screen.
        bx, by, bw, bh = layout.controls["static"]["rect"]
        on_banner = (origin[0] + bx + bw // 4, origin[1] + by + bh // 4)
        expect_move(display, program, on_banner, (150, 100), "a drag on the banner")
        origin = program.origin()
        expect_no_move(display, program, layout.centre(1002, origin), (-120, -90), 'a drag that starts on "?"')
        expect_no_move(display, program, layout.centre(1003, origin), (-150, -90), 'a drag that starts on "Close"')

        click_button(display, program, layout, 1002)
        first = new_box(program, [], 'the information box after a click on "?"')
        check_box(display, first)
        wait_for(lambda: display.geometry(first)[2] > 0, "the information box to be laid out")
        display.screenshot(os.path.join(args.out, "information.png"))
        log('"?": an information box with no owner')

        # The window still answers while the box is open: another box, and a move.
        click_button(display, program, layout, 1002, [first])
        second = new_box(program, [first], 'a second information box')
        check_box(display, second)
        log('"?" again: a second box')
        point = free_banner_point(display, program, layout, [first, second])
        expect_move(display, program, point, (-250, 90), "a drag on the banner beside the boxes")
        check(len(program.boxes()) == 2, "the information boxes went away")

        display.screenshot(os.path.join(args.out, "moved.png"))
        click_button(display, program, layout, 1003, [first, second])
        program.wait_exit('a click on "Close"')
        log('"Close": exit code 0')
    finally:
        program.stop()

    result = subprocess.run([args.probe, "audio", program.audio], capture_output=True, text=True,
                            timeout=120)
    check(result.returncode == 0, "the audio the device received is not the song: " + result.stderr.strip())
    _, frames, lead, seconds = result.stdout.split()
    check(float(seconds) >= 1.0, f"only {seconds} s of the song reached the device")
    log(f"audio: {seconds} s the device received ({frames} frames after {lead} silent ones) "
        f"are the offline render of the embedded song")


def run_keyboard(display, args):
    log("run 2: the keyboard")
    program = Program(display, args.app, args.out, "run2")
    try:
        display.key(program.window, "Return", "Escape", "KP_Enter")
        settle()
        check(program.running(), "Enter or Escape ended the program")
        check(not program.boxes(), "Enter or Escape opened a box")
        log("Enter, Escape: nothing")
        # The first tab stop has the focus; Tab goes to "Close" and back.
        display.key(program.window, "Tab", "Tab", "space")
        box = new_box(program, [], 'the information box after Tab, Tab, Space')
        check_box(display, box)
        display.screenshot(os.path.join(args.out, "keyboard.png"))
        log('Tab, Tab, Space: "?" clicked')
        display.key(program.window, "alt+F4")
        program.wait_exit("Alt+F4")
        log("Alt+F4 (the window manager's close): exit code 0")
    finally:
        program.stop()

    log("run 3: Tab to \"Close\"")
    program = Program(display, args.app, args.out, "run3")
    try:
        display.key(program.window, "Tab", "space")
        program.wait_exit('Tab, Space on "Close"')
        log('Tab, Space: "Close" clicked, exit code 0')
    finally:
        program.stop()


def missing_tools():
    needed = ["Xvfb", "openbox", "xdotool", "xprop", "import", "convert"]
    return [tool for tool in needed if shutil.which(tool) is None]


def test_window(args):
    missing = missing_tools()
    if missing:
        log(f"skipping the window test: {', '.join(missing)} not installed "
            "(make test installs xvfb xdotool imagemagick openbox x11-utils)")
        return SKIP
    if not os.path.exists(args.banner):
        log(f"skipping the window test: the banner {args.banner} is not there yet")
        return SKIP
    os.makedirs(args.out, exist_ok=True)
    for name in os.listdir(args.out):
        if name.endswith((".png", ".raw", ".log")):
            os.remove(os.path.join(args.out, name))
    banner = Picture.from_bmp(args.banner)
    with tempfile.TemporaryDirectory(prefix="xmloop-e2e-") as workdir:
        with Display(workdir) as display:
            probe = subprocess.run([args.probe, "layout"], env=display.env, capture_output=True, text=True,
                                   timeout=60)
            check(probe.returncode == 0, "the layout probe failed: " + probe.stderr.strip())
            layout = Layout(probe.stdout)
            run_mouse(display, args, layout, banner)
            run_keyboard(display, args)
    log(f"screenshots in {args.out}")
    return 0


def test_no_display(args):
    env = {k: v for k, v in sanitizer_env(os.environ).items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([args.app], env=env, capture_output=True, text=True, timeout=60)
    check(result.returncode == 1, f"without a display xmloop exits with {result.returncode}")
    check(NO_DISPLAY_LINE in result.stderr.splitlines(), f"without a display xmloop says: {result.stderr!r}")
    log(f"no display: \"{NO_DISPLAY_LINE}\", exit code 1")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("test", choices=["window", "no-display"])
    parser.add_argument("--app", required=True)
    parser.add_argument("--probe")
    parser.add_argument("--banner")
    parser.add_argument("--out")
    args = parser.parse_args()
    try:
        return test_window(args) if args.test == "window" else test_no_display(args)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
