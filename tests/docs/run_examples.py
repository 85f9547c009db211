#!/usr/bin/env python3
"""Runs the examples of a guide page the way the page tells a reader to.

Every ```sh block of the page is run, in a home folder of its own with the built programs on
PATH and no display, unless an HTML comment right above it says why it cannot run here:

  <!-- not runnable here: <why> -->  the block is not run; the reason is required
  <!-- file: <path> -->              (any block) its text is written to <path> (~ is the home)
  <!-- until: <text> -->             run it until its output shows <text>, then press Ctrl+C
                                     (SIGINT to its process group); it must end with status 0
  <!-- start: <text> -->             start it and leave it running once it shows <text>
  <!-- shows: <text> -->             after this block, the running example's output shows <text>
  <!-- ends -->                      after this block, the running example ends by itself with 0
  <!-- output -->                    (a ```text block) lines the previous example printed, in
                                     order; a date and time stand for any date and time, and
                                     /home/you stands for the home folder

Without one of these a ```sh block runs to its end and must exit 0. A running example left at
the end of the page gets Ctrl+C and must end with status 0.
usage: run_examples.py <bin dir> <page.md>
"""
import atexit
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30
STAMP = re.compile(r"\d\d-\d\d-\d{4} \d\d:\d\d:\d\d")


class Failure(Exception):
    pass


def blocks(text):
    """(directives, language, body, line number) for every fenced block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^```(\w*)\s*$", lines[i])
        if not m:
            i += 1
            continue
        directives = []
        j = i - 1
        while j >= 0 and re.match(r"^<!--.*-->\s*$", lines[j]):
            d = re.match(r"^<!--\s*(.*?)\s*-->", lines[j]).group(1)
            directives.insert(0, d)
            j -= 1
        start = i
        i += 1
        body = []
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        i += 1
        yield directives, m.group(1), "\n".join(body) + "\n", start + 1


class Example:
    def __init__(self, script, env, home):
        # The example writes through a descriptor of its own in append mode: sharing one (and its
        # offset) with the reader would let a write land where a read had just seeked to.
        fd, self.log = tempfile.mkstemp(prefix="tallowick-example-")
        os.close(fd)
        atexit.register(os.unlink, self.log)
        with open(self.log, "ab") as out:
            self.proc = subprocess.Popen(["bash", "-e", "-o", "pipefail", "-c", script], cwd=home, env=env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                         start_new_session=True)

    def output(self):
        with open(self.log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_for(self, text, what):
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            if text in self.output():
                return
            if self.proc.poll() is not None and text not in self.output():
                raise Failure(f"{what}: ended with {self.proc.returncode} before showing '{text}':\n{self.output()}")
            time.sleep(0.05)
        raise Failure(f"{what}: did not show '{text}' within {TIMEOUT} s:\n{self.output()}")

    def interrupt(self, what):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGINT)
        self.finish(what)

    def finish(self, what):
        try:
            rc = self.proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            raise Failure(f"{what}: still running {TIMEOUT} s later:\n{self.output()}")
        if rc != 0:
            raise Failure(f"{what}: exit status {rc}:\n{self.output()}")


def expect_lines(expected, actual, home, what):
    actual_lines = actual.replace("\r", "").split("\n")
    at = 0
    for want in expected.strip("\n").split("\n"):
        pieces = STAMP.split(want.strip().replace("/home/you", home))
        pattern = "^" + STAMP.pattern.join(re.escape(p) for p in pieces) + "$"
        while at < len(actual_lines) and not re.match(pattern, actual_lines[at].strip()):
            at += 1
        if at == len(actual_lines):
            raise Failure(f"{what}: the output lacks (in this order) the line\n  {want}\nIt was:\n{actual}")
        at += 1


def run_page(bin_dir, page):
    text = open(page, encoding="utf-8").read()
    sandbox = tempfile.mkdtemp(prefix="tallowick-guide-")
    home = os.path.join(sandbox, "you")
    runtime = os.path.join(sandbox, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TALLOWICK_REGISTRY")}
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, LC_ALL="C", PATH=bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"))
    running = None
    last = None
    counts = {"run": 0, "not runnable": 0, "files": 0}
    try:
        for directives, language, body, line in blocks(text):
            what = f"{os.path.basename(page)}:{line}"
            keys = {d.split(":", 1)[0].strip(): d.split(":", 1)[1].strip() if ":" in d else "" for d in directives}
            if "file" in keys:
                path = os.path.expanduser(keys["file"].replace("~", home, 1)) if keys["file"].startswith("~") \
                    else os.path.join(home, keys["file"])
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(body)
                counts["files"] += 1
                continue
            if "output" in keys:
                if last is None:
                    raise Failure(f"{what}: an output block with no example before it")
                if last is running:
                    time.sleep(0.2)
                expect_lines(body, last.output(), home, what)
                continue
            if language != "sh":
                continue
            if "not runnable here" in keys:
                if not keys["not runnable here"]:
                    raise Failure(f"{what}: 'not runnable here' needs a reason")
                counts["not runnable"] += 1
                continue
            counts["run"] += 1
            if "until" in keys or "start" in keys:
                if running is not None:
                    raise Failure(f"{what}: another example is still running")
                example = Example(body, env, home)
                example.wait_for(keys.get("until") or keys["start"], what)
                if "until" in keys:
                    example.interrupt(what)
                else:
                    running = example
                last = example
                continue
            example = Example(body, env, home)
            example.finish(what)
            last = example
            if "shows" in keys:
                if running is None:
                    raise Failure(f"{what}: 'shows' with no running example")
                running.wait_for(keys["shows"], what)
                last = running
            if "ends" in keys:
                if running is None:
                    raise Failure(f"{what}: 'ends' with no running example")
                running.finish(what + " (the running example)")
                last, running = running, None
        if running is not None:
            running.interrupt(f"{os.path.basename(page)}: the example still running at the end")
            running = None
    finally:
        if running is not None and running.proc.poll() is None:
            os.killpg(running.proc.pid, signal.SIGKILL)
            running.proc.wait()
        shutil.rmtree(sandbox, ignore_errors=True)
    return counts


def main():
    bin_dir, page = sys.argv[1], sys.argv[2]
    try:
        counts = run_page(os.path.abspath(bin_dir), page)
    except Failure as e:
        print(f"FAIL {e}")
        return 1
    print(f"{os.path.basename(page)}: {counts['run']} examples run, {counts['files']} files written, "
          f"{counts['not runnable']} not runnable here")
    return 0


if __name__ == "__main__":
    sys.exit(main())
