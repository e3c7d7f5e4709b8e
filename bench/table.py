#!/usr/bin/env python3
"""table.py WORKDIR: the markdown table of bench/run-all from the figures its steps left in
WORKDIR (echo.json, idle-*.json, layout.json, graph.json, figures.txt, machine.txt). A figure
that a step did not leave is shown as not measured; nothing here fails on a value."""
import json
import os
import statistics
import sys

work = sys.argv[1]


def load(name):
    try:
        with open(os.path.join(work, name)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def gbench(name):
    """Medians of the repetitions by benchmark name, from a Google Benchmark JSON report:
    {name: (real us, CPU us)} per iteration."""
    doc = load(name)
    if not doc:
        return {}
    times = {}
    for b in doc['benchmarks']:
        if b.get('run_type') == 'aggregate' or b.get('error_occurred'):
            continue
        scale = {'ns': 1e-3, 'us': 1, 'ms': 1e3, 's': 1e6}[b.get('time_unit', 'ns')]
        times.setdefault(b['run_name'], []).append((b['real_time'] * scale, b['cpu_time'] * scale))
    return {k: (statistics.median(r for r, _ in v), statistics.median(c for _, c in v))
            for k, v in times.items()}


figures = {}
try:
    with open(os.path.join(work, 'figures.txt')) as f:
        for line in f:
            k, _, v = line.rstrip('\n').partition(' ')
            figures[k] = v
except OSError:
    pass


def fig(k):
    v = figures.get(k)
    try:
        return float(v)
    except (TypeError, ValueError):
        return None


rows = []
NA = 'not measured (see run-all.log)'


def speed(ours, theirs, lower_is_better):
    """The ratio as words: how many times faster or slower keyrelay's side is."""
    if not ours or not theirs:
        return '-'
    r = theirs / ours if lower_is_better else ours / theirs
    f = r if r >= 1 else 1 / r
    f = f'{f:.0f}' if f >= 100 else f'{f:.1f}' if f >= 10 else f'{f:.2f}'
    if f == '1.00':
        return 'even'
    return f + ('x faster' if r >= 1 else 'x slower')


def row(what, ours, theirs, base, fmt, lower_is_better=True):
    if ours is None or theirs is None:
        rows.append((what, NA if ours is None else fmt(ours),
                     (NA if theirs is None else fmt(theirs)) + ': ' + base, '-'))
        return
    rows.append((what, fmt(ours), fmt(theirs) + ': ' + base,
                 speed(ours, theirs, lower_is_better)))


def us(v):
    return f'{v:.1f} us' if v < 1000 else f'{v / 1000:.2f} ms'


def mbs(v):
    return f'{v / 1e6:.2f} MB/s'


# ---- the live echo ----
echo = load('echo.json')
e_k = echo['keyrelay'] if echo else {}
e_b = echo['baseline'] if echo else {}
n = echo['messages'] if echo else 0
loop = 'C read/write pass-through loop on the same kind of FIFO pair'
row(f'echo latency, median (MPU-401 over a FIFO pair, {n:,} note messages, the two taking '
    'turns)', e_k.get('median_us'), e_b.get('median_us'), loop, us)
row('echo latency, 99th percentile', e_k.get('p99_us'), e_b.get('p99_us'), loop, us)
row('echo throughput (1 MiB of notes written as fast as they are taken)',
    e_k.get('bytes_per_s'), e_b.get('bytes_per_s'), loop, mbs, lower_is_better=False)

# Under load: both at normal priority, then both at the same SCHED_FIFO priority.
load_ = load('echoload.json') or {}
busy = load_.get('busy_loops', '?')
for key, base, how in (('keyrelay', 'baseline', 'normal priority'),
                       ('keyrelay_rt', 'baseline_rt', 'real-time priority (SCHED_FIFO 4)')):
    k, b = load_.get(key, {}), load_.get(base, {})
    loaded = 'C loop at the same priority, the same load, the four taking turns'
    for stat, name in (('median_us', 'median'), ('p99_us', '99th percentile'),
                       ('p999_us', '99.9th percentile')):
        row(f'echo latency under {busy} busy loops, {how}, {name}', k.get(stat), b.get(stat),
            loaded, us)


# ---- idle CPU ----
def wakeups(d):
    w = d['wakeups_per_s']
    return f'{w:.1f}' if w < 10 else f'{w:.0f}'


def idle(what, name, base):
    k, b = load(f'idle-{name}-keyrelay.json'), load(f'idle-{name}-baseline.json')

    def cell(d):
        if not d:
            return NA
        s = f'{d["cpu_percent"]:.2f} % ({wakeups(d)} wakeups/s'
        if name == 'terminal':
            s += f', {d["out_bytes_per_s"]:.0f} B/s out'
        return s + ')'
    if k and b:
        kc, bc = k['cpu_percent'], b['cpu_percent']
        ratio = (f'{kc / bc:.1f}x the baseline' if bc >= 0.01 else
                 f'baseline ~0: +{kc - bc:.2f} % of a core')
        ratio += f'; wakeups/s {wakeups(k)} vs {wakeups(b)}'
    else:
        ratio = '-'
    secs = (k or b or {}).get('secs', 0)
    rows.append((f'{what}, CPU of one core and wakeups a second over {secs:.0f} s', cell(k),
                 cell(b) + ': ' + base, ratio))


idle('idle, headless (no video, MPU-401 over a FIFO pair)', 'headless',
     'the C pass-through loop on its FIFO pair, asleep in read()')
idle('idle, window open (960 x 720 on an Xvfb of its own)', 'window',
     'a minimal SDL2 window of the same size and renderer, one static frame shown, asleep in '
     'SDL_WaitEvent()')
idle('idle, terminal view (a pty of 160 x 50 cells, TERM xterm-256color)', 'terminal',
     "the terminal at rest: keyrelay's own opening screen written by cat, then cat asleep "
     'reading the tty')


# ---- MIDI files ----
reps = figures.get('smf.reps', '?')
corpus = (f'{figures.get("smf.files", "?")} files of openttd-openmsx, '
          f'{int(fig("smf.bytes") or 0):,} bytes, in memory; median of {reps} turns')
peer = f'npm {figures.get("smf.peer", "midi-file")} on the same bytes'
row(f'SMF read, MB/s ({corpus})', fig('read.smfkit.mbs'), fig('read.peer.mbs'), peer,
    lambda v: f'{v:.1f} MB/s', lower_is_better=False)
row('SMF read, events/s', fig('read.smfkit.mevs'), fig('read.peer.mevs'), peer,
    lambda v: f'{v:.1f} M/s', lower_is_better=False)


def secs(v):
    return f'{v * 1000:.0f} ms' if v < 10 else f'{v:.1f} s'


mb = figures.get('dump.big.mb', '?')
row(f'smfdump FILE >/dev/null, one {mb} MB file (best of 3)', fig('dump.big.smfdump.s'),
    fig('dump.big.midicsv.s'), 'midicsv FILE', secs)
row(f'smfdump, {figures.get("dump.files", "?")} corpus files, a process each (best of 3)',
    fig('dump.each.smfdump.s'), fig('dump.each.midicsv.s'), 'midicsv, a process each', secs)


def ms(k):
    v = fig(k)
    return None if v is None else v / 1000


row(f'copy: smfremap IN OUT, {figures.get("copy.files", "?")} corpus files, a process each '
    f'(best of {reps})', ms('copy.each.smfremap.ms'), ms('copy.each.csv.ms'),
    'midicsv IN | csvmidi - OUT', secs)
row(f'copy: smfremap, one {figures.get("copy.big.mb", "?")} MB file (best of {reps})',
    ms('copy.big.smfremap.ms'), ms('copy.big.csv.ms'), 'midicsv | csvmidi', secs)


# ---- the built-in synthesiser ----
def num(key):
    try:
        return float(figures[key])
    except (KeyError, ValueError):
        return None


def msv(v):
    return f'{v:.2f} ms' if v is not None else NA


font = figures.get('synth.font', '?')
fs = f'FluidSynth alone (fluidsynth -a jack -m jack, {font}) on the same JACK server'
for label, key, fmt in (('key to sound through JACK (dummy driver, 64-frame periods), median',
                         'latency', msv),
                        ('key to sound through JACK, 99th percentile', 'p99', msv)):
    k, b = num(f'synth.{key}.keyrelay.ms'), num(f'synth.{key}.fluidsynth.ms')
    rows.append((f'synthesiser: {label}', fmt(k), fmt(b) + ': ' + fs,
                 speed(k, b, True) if k and b else '-'))
k, b = num('synth.cpu.keyrelay.pct'), num('synth.cpu.fluidsynth.pct')
rows.append(('synthesiser: CPU while 16 channels of 8 notes sound (128 voices), of one core',
             f'{k:.2f} %' if k is not None else NA,
             (f'{b:.2f} %' if b is not None else NA) + ': ' + fs,
             speed(k, b, True) if k and b else '-'))
k, b = num('synth.rss.keyrelay.mb'), num('synth.rss.fluidsynth.mb')
rows.append(('synthesiser: resident memory with the soundfont loaded',
             f'{k:.1f} MB' if k is not None else NA,
             (f'{b:.1f} MB' if b is not None else NA) + ': ' + fs,
             f'{k / b:.2f}x' if k and b else '-'))

# ---- drawing ----
layout = {k: real for k, (real, _) in gbench('layout.json').items()}
memset = layout.get('BM_memset64000')
fill = 'memset of the 64000-byte frame'
row('full redraw: layout switch, bars to piano (every cell erased and drawn)',
    layout.get('BM_setlayout/1'), memset, fill, us)
row('full redraw: layout switch, piano to bars', layout.get('BM_setlayout/0'), memset, fill, us)

# The present waits for the X server, so the wall time is what the echo loop loses; the CPU
# time is the process's own work.
graph = gbench('graph.json')
win, sdl = graph.get('BM_windowpresent'), graph.get('BM_sdlpresent')


def frame(t):
    return f'{us(t[0])} wall, {us(t[1])} CPU' if t else NA


rows.append(('presented frame: one changed frame to the window (960 x 720, Xvfb)', frame(win),
             frame(sdl) + ': SDL alone presenting a static texture, same size and renderer',
             f'wall {speed(win[0], sdl[0], True)}, CPU {speed(win[1], sdl[1], True)}'
             if win and sdl else '-'))

print('| what | keyrelay | baseline (what it is) | ratio |')
print('|---|---|---|---|')
for r in rows:
    print('| ' + ' | '.join(c.replace('|', '\\|') for c in r) + ' |')
print()
try:
    with open(os.path.join(work, 'machine.txt')) as f:
        print(f.read().strip())
except OSError:
    pass
