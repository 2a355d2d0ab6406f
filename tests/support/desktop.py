"""What the tests of the window programs share: a virtual X display of their
own (Xvfb picks a free display number and tells it through a pipe, so that
tests running side by side never meet on one display), and waiting for
something to show."""
import os
import subprocess
import time


def start_xvfb(workdir, width, height):
    """Starts Xvfb; returns (process, ":N"). Raises RuntimeError when it does
    not start (its output is in workdir/xvfb.log)."""
    read_end, write_end = os.pipe()
    with open(os.path.join(workdir, "xvfb.log"), "w") as log:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=log)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                xvfb.wait()
                raise RuntimeError("Xvfb did not start (see xvfb.log)")
            number += chunk
    return xvfb, ":" + number.decode().strip()


def wait_for(probe, what, timeout, interval, failure):
    """The first true value of probe(), polled every interval seconds; raises
    failure(...) naming what after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)
