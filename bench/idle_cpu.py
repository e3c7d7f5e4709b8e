#!/usr/bin/env python3
"""CPU that a program uses while it sits idle, from the scheduler's nanosecond counts of all
its threads (/proc/PID/task/*/schedstat), with its wakeups (voluntary context switches) and
the bytes it writes per second.

usage: idle_cpu.py [options] -- COMMAND [ARG...]
  --secs N          seconds measured (default 5)
  --settle S        seconds left to settle after it is ready (default 1)
  --ready bel|line|none
                    ready when its output holds a BEL (keyrelay beeps once when it is set up),
                    a first line, or at once (default bel)
  --pty COLSxROWS   run on a pseudo-terminal of that size (stdin, stdout and stderr), TERM
                    xterm-256color, instead of a pipe for stdin and stdout
  --capture FILE    everything it wrote up to the start of the measurement, saved
  --stop esc|term   Esc on its stdin (keyrelay's way out) or SIGTERM (default esc)

Prints one JSON object: cpu_percent (of one core), wakeups_per_s, out_bytes_per_s, secs.
Nothing is read from the terminal side but drained, so a view that waits for its terminal to
take bytes never blocks."""
import argparse
import fcntl
import glob
import json
import os
import pty
import signal
import struct
import subprocess
import sys
import termios
import threading
import time


def counts(pid):
    """(CPU ns, voluntary switches) summed over the live threads of pid."""
    ns = switches = 0
    for task in glob.glob(f'/proc/{pid}/task/*'):
        try:
            with open(f'{task}/schedstat') as f:
                ns += int(f.read().split()[0])
            with open(f'{task}/status') as f:
                for line in f:
                    if line.startswith('voluntary_ctxt_switches:'):
                        switches += int(line.split()[1])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended between the listing and the read
    return ns, switches


class Output:
    """Drains what the program writes, remembering it until the measurement starts."""

    def __init__(self, fd):
        self.fd, self.kept, self.total, self.keep = fd, bytearray(), 0, True
        self.cond = threading.Condition()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            try:
                b = os.read(self.fd, 65536)
            except OSError:
                b = b''  # a pty's master reads EIO once the program has gone
            with self.cond:
                if not b:
                    self.fd = -1
                    self.cond.notify_all()
                    return
                self.total += len(b)
                if self.keep:
                    self.kept += b
                self.cond.notify_all()

    def wait(self, test, timeout):
        with self.cond:
            return self.cond.wait_for(lambda: test(self.kept) or self.fd < 0, timeout) and \
                test(self.kept)


def main():
    ap = argparse.ArgumentParser(usage=__doc__)
    ap.add_argument('--secs', type=float, default=5)
    ap.add_argument('--settle', type=float, default=1)
    ap.add_argument('--ready', choices=('bel', 'line', 'none'), default='bel')
    ap.add_argument('--pty')
    ap.add_argument('--capture')
    ap.add_argument('--stop', choices=('esc', 'term'), default='esc')
    ap.add_argument('command', nargs='+')
    a = ap.parse_args()

    env = dict(os.environ)
    if a.pty:
        cols, rows = (int(x) for x in a.pty.split('x'))
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', rows, cols, 0, 0))
        for v in ('TMUX', 'COLORTERM', 'TERM_PROGRAM', 'DISPLAY', 'WAYLAND_DISPLAY'):
            env.pop(v, None)
        env['TERM'] = 'xterm-256color'

        def controlling():  # the pty becomes the program's terminal, as in a terminal window
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen(a.command, stdin=slave, stdout=slave, stderr=slave, env=env,
                                start_new_session=True, preexec_fn=controlling)
        os.close(slave)
        out, keys = Output(master), master
    else:
        proc = subprocess.Popen(a.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        out, keys = Output(proc.stdout.fileno()), proc.stdin.fileno()

    tests = {'bel': lambda b: b'\a' in b, 'line': lambda b: b'\n' in b, 'none': lambda b: True}
    if not out.wait(tests[a.ready], 30):
        proc.kill()
        proc.wait()
        sys.exit(f'idle_cpu.py: {a.command[0]} did not get ready')
    time.sleep(a.settle)

    with out.cond:
        out.keep = False
        if a.capture:
            with open(a.capture, 'wb') as f:
                f.write(out.kept)
        bytes0 = out.total
    ns0, sw0 = counts(proc.pid)
    t0 = time.monotonic()
    time.sleep(a.secs)
    ns1, sw1 = counts(proc.pid)
    wall = time.monotonic() - t0
    with out.cond:
        written = out.total - bytes0
    alive = proc.poll() is None

    if a.stop == 'esc':
        try:
            os.write(keys, b'\x1b')
        except OSError:
            pass
    else:
        proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    if not alive:
        sys.exit(f'idle_cpu.py: {a.command[0]} ended while it was measured')
    print(json.dumps({'cpu_percent': round(100 * (ns1 - ns0) / 1e9 / wall, 4),
                      'wakeups_per_s': round((sw1 - sw0) / wall, 1),
                      'out_bytes_per_s': round(written / wall, 1), 'secs': round(wall, 2)}))


main()
