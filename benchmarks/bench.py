#!/usr/bin/env python3
"""Measures the self-extractor against the tools a user would pick instead,
side by side in one run, and writes docs/benchmarks.md with a chart.

Run through scripts/bench, which builds what this needs first."""
import collections
import ctypes
import getpass
import os
import platform
import select
import struct
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, 'build')
WORK = os.path.join(BUILD, 'bench', 'work')
PREFIX = os.path.join(BUILD, 'bench', 'wineprefix')
DOCS = os.path.join(ROOT, 'docs')
RUNS = int(os.environ.get('MRV_BENCH_RUNS', '15'))
PACK_RUNS = int(os.environ.get('MRV_BENCH_PACK_RUNS', '3'))
FILE_COUNTS = (500, 2000, 5000)
FILE_RUNS = int(os.environ.get('MRV_BENCH_FILE_RUNS', '5'))


def stub_identity(name):
    """A value of base/stub_identity.h, the one place the stub's identity is written."""
    with open(os.path.join(ROOT, 'base', 'stub_identity.h')) as f:
        for line in f:
            match = re.match(r'inline constexpr \w+ %s(?:\[\])? = "?([^";]*)"?;' % name, line)
            if match:
                return match.group(1)
    raise KeyError(name)


PAUSE_MS = float(stub_identity('kFullBarPauseMs'))  # the stub's fixed pause with the full bar
DATE = (2006, 11, 9, 14, 30, 58)

STUB = os.path.join(BUILD, 'win32', 'mrvsfx.exe')
PROBE = os.path.join(BUILD, 'win32', 'tests', 'probe_setup.exe')
MEASURE = os.path.join(BUILD, 'win32', 'benchmarks', 'measure.exe')
MINIUNZ = os.path.join(BUILD, 'win32', 'benchmarks', 'miniunz.exe')
LAUNCHER = os.path.join(BUILD, 'win32', 'benchmarks', 'minimal_launcher.exe')
FILE_COST = os.path.join(BUILD, 'win32', 'benchmarks', 'file_cost.exe')
UNPACK_TIME = os.path.join(BUILD, 'win32', 'benchmarks', 'unpack_time.exe')
PACK = os.path.join(BUILD, 'bench', 'mrvsfx-pack')
FLOOR = os.path.join(BUILD, 'bench', 'benchmarks', 'inflate_floor')


WINE_RUN = os.path.join(ROOT, 'tests', 'wine-run')
# The stub's temporary folder (GetTempPath answers from the prefix's registry).
WINE_TEMP = os.path.join(PREFIX, 'drive_c', 'users', getpass.getuser(), 'Temp')


def wine(*command):
    """A command under Wine, in the environment every Wine program of this
    project gets (scripts/wine-env), in the benchmarks' own prefix."""
    return [WINE_RUN, PREFIX] + list(command)


def with_env(**extra):
    return dict(os.environ, **extra)


def windows_path(path):
    return 'Z:' + path.replace('/', '\\')


def run(command, env=None, cwd=None):
    # Output through a file, not a pipe: Wine's own services, started on
    # demand, inherit the pipe and would keep it open.
    with tempfile.TemporaryFile(mode='w+') as out:
        code = subprocess.run(command, env=env, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL).returncode
        out.seek(0)
        text = out.read()
    if code != 0:
        raise SystemExit('failed: %s\n%s' % (' '.join(command), text))
    return text


def values(text):
    found = {}
    for token in text.replace('\n', ' ').split():
        if '=' in token:
            key, value = token.split('=', 1)
            found[key] = value
    return found


def text_block():
    """2 MB of text-like words, made once."""
    if not hasattr(text_block, 'block'):
        rng = random.Random(0)
        words = [b'morvel', b'setup', b'cabinet', b'folder', b'entry', b'window', b'progress', b'archive',
                 b'install', b'component', b'feature', b'resource', b'\n']
        text_block.block = b' '.join(rng.choice(words) for _ in range(400000))[:2 << 20]
    return text_block.block


def text_bytes(size, seed):
    """Compressible bytes: the text block from a place that depends on the seed."""
    block = text_block()
    start = (seed * 7919) % len(block)
    rotated = block[start:] + block[:start]
    return (rotated * (size // len(rotated) + 1))[:size]


def noise_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def write_archive(path, entries):
    with zipfile.ZipFile(path, 'w') as archive:
        for name, data, stored in entries:
            info = zipfile.ZipInfo(name, DATE)
            info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=6)


def make_shapes():
    probe = open(PROBE, 'rb').read()
    rng = random.Random(7)
    shapes = {
        'base': [('mrv.exe', probe, False)],
        'a': [('mrv.exe', probe + text_bytes(3 << 20, 1), False), ('mrv.cab', noise_bytes(120 << 20, 2), True),
              ('mrv.cfg', text_bytes(2000, 3), False)],
        'b': [('mrv.exe', probe, False), ('data.bin', text_bytes(60 << 20, 4), False)],
        'c': [('mrv.exe', probe, False)] +
             [('f%04d.dat' % i, text_bytes(rng.randint(512, 8192), i), False) for i in range(5000)],
    }
    made = {}
    for name, entries in shapes.items():
        archive = os.path.join(WORK, name + '.zip')
        sfx = os.path.join(WORK, name + '.exe')
        if not os.path.exists(archive):
            write_archive(archive, entries)
        # Packed anew every run: the stub may have changed since.
        run([PACK, '--stub', STUB, archive, '-o', sfx])
        made[name] = {'archive': archive, 'sfx': sfx, 'bytes': sum(len(e[1]) for e in entries),
                      'entries': len(entries)}
    return made


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def ticks_ms(later, earlier):
    return (int(later) - int(earlier)) / 10000.0


IN_CLOSE_WRITE, IN_CREATE, IN_ISDIR = 0x8, 0x100, 0x40000000


class ExtractionWatch:
    """Sees a run's extraction from Linux, with inotify: from the first file
    made in the output folder to the last one closed after writing. The
    process's start-up is outside it whatever it costs, and no contender
    needs a hook for it. `folder` is watched at once; with `subfolder_prefix`
    it is the parent, and the first folder made in it under that prefix (the
    stub's working folder) is watched from its creation on."""

    def __init__(self, folder, subfolder_prefix=None):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            raise SystemExit('inotify_init1 failed')
        self.parent = folder
        self.subfolder_prefix = subfolder_prefix
        self.parent_wd = self.watch(folder, IN_CREATE if subfolder_prefix else IN_CREATE | IN_CLOSE_WRITE)
        self.files_wd = None if subfolder_prefix else self.parent_wd
        self.first_create = self.last_close = None
        self.closes = 0
        self.stopping = False
        self.thread = threading.Thread(target=self.read_events)
        self.thread.start()

    def watch(self, folder, mask):
        wd = self.libc.inotify_add_watch(self.fd, folder.encode(), mask)
        if wd < 0:
            raise SystemExit('inotify_add_watch failed on %s' % folder)
        return wd

    def read_events(self):
        while True:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                if self.stopping:
                    return
                continue
            data = os.read(self.fd, 1 << 16)
            now = time.perf_counter()
            at = 0
            while at < len(data):
                wd, mask, _, length = struct.unpack_from('iIII', data, at)
                name = data[at + 16:at + 16 + length].rstrip(b'\0').decode(errors='replace')
                at += 16 + length
                if wd == self.parent_wd and self.files_wd is None and mask & IN_ISDIR and \
                        name.startswith(self.subfolder_prefix):
                    self.files_wd = self.watch(os.path.join(self.parent, name), IN_CREATE | IN_CLOSE_WRITE)
                elif wd == self.files_wd and not mask & IN_ISDIR:
                    if mask & IN_CREATE and self.first_create is None:
                        self.first_create = now
                    if mask & IN_CLOSE_WRITE:
                        self.closes += 1
                        self.last_close = now

    def stop(self, files):
        """The extraction time in ms, once `files` files were closed after writing."""
        self.stopping = True
        self.thread.join()
        os.close(self.fd)
        if self.first_create is None or self.closes < files:
            raise SystemExit('saw %d of %d files written' % (self.closes, files))
        return (self.last_close - self.first_create) * 1000.0


def run_probed(program):
    """Runs `program` under measure.exe, which starts it as a Windows process,
    and returns what the probe setup program it starts reports of itself and
    of its parent."""
    report = os.path.join(WORK, 'report.txt')
    if os.path.exists(report):
        os.remove(report)
    run(wine(MEASURE, windows_path(program)), env=with_env(MRV_PROBE_REPORT=windows_path(report)))
    return values(open(report).read())


# Each contender runs on a shape and gives its samples by name: its time
# (for the self-extractor, to the setup program's start), and for the two run
# under Wine also the extraction seen from outside and the peak working set.

def run_sfx(shape):
    watch = ExtractionWatch(WINE_TEMP, stub_identity('kWorkingFolderPrefix'))
    seen = run_probed(shape['sfx'])
    return {'sfx': ticks_ms(seen['started'], seen['parent_created']) - PAUSE_MS,
            'sfx_seen': watch.stop(shape['entries']), 'sfx_ws': int(seen['parent_peak_ws'])}


def run_miniunz(shape):
    out = fresh(os.path.join(WORK, 'miniunz-out'))
    watch = ExtractionWatch(out)
    found = values(run(wine(MEASURE, windows_path(MINIUNZ), '-x', '-o', windows_path(shape['archive']), '-d',
                            windows_path(out))))
    return {'miniunz': float(found['elapsed_ms']), 'miniunz_seen': watch.stop(shape['entries']),
            'miniunz_ws': int(found['peak_ws'])}


def run_routine(shape):
    out = fresh(os.path.join(WORK, 'routine-out'))
    found = values(run(wine(UNPACK_TIME, windows_path(shape['archive']), windows_path(out))))
    return {'routine': float(found['elapsed_ms'])}


def run_unzip(shape):
    out = fresh(os.path.join(WORK, 'unzip-out'))
    start = time.perf_counter()
    subprocess.run(['unzip', '-qo', shape['archive'], '-d', out], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return {'unzip': (time.perf_counter() - start) * 1000.0}


def run_floor(shape):
    out = fresh(os.path.join(WORK, 'floor-out'))
    return {'floor': float(values(run([FLOOR, shape['archive'], out]))['elapsed_ms'])}


def run_launcher():
    folder = fresh(os.path.join(WORK, 'launcher'))
    shutil.copy(LAUNCHER, os.path.join(folder, 'launcher.exe'))
    shutil.copy(PROBE, os.path.join(folder, 'mrv.exe'))
    # Started by measure.exe like the self-extractor: a process that a Windows
    # process creates gets its creation time before its Unix process starts,
    # one that `wine` starts from Linux only after, so starting the two in
    # different ways would spare one of them that start.
    seen = run_probed(os.path.join(folder, 'launcher.exe'))
    return {'to_setup_ms': ticks_ms(seen['started'], seen['parent_created']), 'peak_ws': int(seen['parent_peak_ws'])}


def make_pack_folder():
    """A 2 GB payload folder: the probe, 1 GB of compressible text and 1 GB
    of noise that deflate cannot shrink."""
    folder = os.path.join(WORK, 'pack-payload')
    done = os.path.join(folder, '.ready')
    if not os.path.exists(done):
        fresh(folder)
        shutil.copy(PROBE, os.path.join(folder, 'mrv.exe'))
        with open(os.path.join(folder, 'data.txt'), 'wb') as f:
            block = text_block()
            for _ in range((1 << 30) // len(block)):
                f.write(block)
        with open(os.path.join(folder, 'mrv.cab'), 'wb') as f:
            rng = random.Random(9)
            for _ in range(1 << 6):
                f.write(rng.randbytes(16 << 20))
        open(done, 'w').close()
    return folder


def timed_peak(command):
    """Wall time in ms and peak resident memory in bytes of one command. The
    peak is the process's own high-water mark after it started (VmHWM), read
    while it runs: the kernel's figure at exit would count the pages of this
    script that the child shared between fork and exec."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    status_path = '/proc/%d/status' % process.pid
    while process.poll() is None:
        try:
            with open(status_path) as status:
                for line in status:
                    if line.startswith('VmHWM:'):
                        peak = max(peak, int(line.split()[1]) * 1024)
        except OSError:
            pass
        time.sleep(0.02)
    elapsed = (time.perf_counter() - start) * 1000.0
    if process.returncode != 0:
        raise SystemExit('failed: %s' % ' '.join(command))
    return elapsed, peak


def bench_packing():
    folder = make_pack_folder()
    files = [os.path.join(folder, n) for n in ('mrv.exe', 'data.txt', 'mrv.cab')]
    out = os.path.join(WORK, 'packed.exe')
    zip_out = os.path.join(WORK, 'zip6.zip')
    samples = {'pack': [], 'pack_rss': [], 'zip': [], 'zip_rss': []}
    for round_number in range(PACK_RUNS):
        order = ['pack', 'zip'] if round_number % 2 == 0 else ['zip', 'pack']
        for contender in order:
            own = out if contender == 'pack' else zip_out
            if os.path.exists(own):
                os.remove(own)
            os.sync()
            if contender == 'pack':
                ms, rss = timed_peak([PACK, '--stub', STUB, '--mtime', '1700000000', folder, '-o', out])
            else:
                ms, rss = timed_peak(['zip', '-6', '-q', '-j', '-X', zip_out] + files)
            samples[contender].append(ms)
            samples[contender + '_rss'].append(rss)
    sizes = {'payload': sum(os.path.getsize(f) for f in files), 'packed': os.path.getsize(out),
             'zip': os.path.getsize(zip_out)}
    return {k: summary(v) for k, v in samples.items()}, sizes


def summary(samples):
    return {'median': statistics.median(samples), 'min': min(samples), 'max': max(samples)}


def fmt(s, unit='ms'):
    return '%.0f %s (%.0f–%.0f)' % (s['median'], unit, s['min'], s['max'])


SHAPES = ('base', 'a', 'b', 'c')
CONTENDERS = {'sfx': run_sfx, 'miniunz': run_miniunz, 'routine': run_routine, 'unzip': run_unzip, 'floor': run_floor}


def rotated(items, by):
    by %= len(items)
    return list(items[by:]) + list(items[:by])


def native_file_cost(folder):
    data = b'x' * 4096
    start = time.perf_counter()
    for i in range(5000):
        path = os.path.join(folder, 'f%d.bin' % i)
        with open(path, 'wb') as f:
            f.write(data)
        os.utime(path, (1163082600, 1163082600))
    return (time.perf_counter() - start) * 1000.0


def machine():
    cpu = 'unknown'
    for line in open('/proc/cpuinfo'):
        if line.startswith('model name'):
            cpu = line.split(':', 1)[1].strip()
            break
    def version(command):
        try:
            return subprocess.run(command, capture_output=True, text=True).stdout.splitlines()[0].strip()
        except (OSError, IndexError):
            return 'unknown'
    return {'cpu': cpu, 'cores': os.cpu_count(), 'os': platform.platform(),
            'wine': version(['wine', '--version']), 'gcc': version(['i686-w64-mingw32-g++-posix', '--version']),
            'unzip': version(['unzip', '-v'])}


def packing_lines(packing):
    p, sizes = packing
    mib = 2 ** 20
    return [
        'The release build of `mrvsfx-pack` packing a %.2f GB folder (the probe, 1 GiB of compressible text, '
        '1 GiB of noise that it stores after deflate fails to shrink it), against Info-ZIP `zip -6` on the same '
        'files, %d alternating runs each; peak resident memory is each process\'s own high-water mark (`VmHWM`), read while it runs.' % (sizes['payload'] / 1e9, PACK_RUNS),
        '',
        '| | time | peak memory | output |',
        '| --- | --- | --- | --- |',
        '| mrvsfx-pack | %s | %.1f MiB | %.2f GB |' % (fmt(p['pack']), p['pack_rss']['median'] / mib, sizes['packed'] / 1e9),
        '| zip -6 | %s | %.1f MiB | %.2f GB |' % (fmt(p['zip']), p['zip_rss']['median'] / mib, sizes['zip'] / 1e9),
        '',
        '- Goal: peak memory under 64 MiB: %s; time no worse than `zip -6`: %s.' % (
            'met' if p['pack_rss']['max'] < 64 * mib else 'not met',
            'met' if p['pack']['median'] <= p['zip']['median'] else 'not met (%.2f×)' % (p['pack']['median'] / p['zip']['median'])),
    ]


def verdict(met, text=''):
    return 'met' if met else 'not met' + (' (%s)' % text if text else '')


# The goals the report judges: extraction seen from outside as a share of
# stock miniunz's per shape, the setup-like shape against the floor, start-up
# against the reference, and the stub's size.
GOALS = {'miniunz_share': {'a': 0.4, 'b': 0.7}, 'floor_share_a': 1.5, 'startup_over_reference_ms': 10.0,
         'stub_bytes': 65536}
SHAPE_TEXT = {
    'a': 'setup-like: 3 MB deflated mrv.exe, 120 MB stored mrv.cab, small deflated mrv.cfg',
    'b': 'deflate-heavy: 60 MB of compressible data in one entry',
    'c': 'many files: 5,000 entries of 0.5 to 8 KB',
    'base': 'the probe setup program alone (start-up reference)'}


def introduction_lines(shapes):
    m = machine()
    return [
        '# Benchmarks',
        '',
        'Made by `bash scripts/bench` (it builds what it needs, then runs `benchmarks/bench.py`). '
        '%d rounds (`MRV_BENCH_RUNS`); in each round every shape and every contender runs once, in an order that '
        'turns from round to round, all reading the same archive on the same disk. Figures are medians with the '
        'minimum and maximum in brackets.' % RUNS,
        '',
        '## Machine',
        '',
        '- CPU: %s, %s cores; %s' % (m['cpu'], m['cores'], m['os']),
        '- %s; %s; %s' % (m['wine'], m['gcc'], m['unzip']),
        '',
        '## Payload shapes',
        '',
    ] + ['- **%s**: %s; %d entries, %.1f MB unpacked.' % (n, SHAPE_TEXT[n], shapes[n]['entries'],
                                                           shapes[n]['bytes'] / 1e6) for n in ('a', 'b', 'c', 'base')] + [
        '',
        '## Contenders',
        '',
        '- **self-extractor**: the stub with the payload appended, under Wine; time from its process start to the '
        'start of the setup program, which a probe `mrv.exe` records, with the fixed %.0f ms pause taken out.' % PAUSE_MS,
        '- **miniunz**: minizip\'s own command-line unpacker as a user gets it: Debian\'s minizip source as it is, '
        'at -O2, with Debian\'s prebuilt mingw zlib (none of the stub\'s changes), run under the same Wine, timed '
        'from its process start to its end.',
        '- **stub\'s routine alone**: the stub\'s own unpack routine and file output (checks and time stamps '
        'included) called in a small Win32 program under the same Wine and timed inside it: the extraction '
        'without process start-up, window or setup program, free of the start-up noise the net figures carry.',
        '- **unzip**: Info-ZIP unzip natively on Linux, the platform\'s reference.',
        '- **floor**: the physical floor, the least any unpacker of this archive must do, natively on the same '
        'disk: reading the archive, inflating the deflated entries, checking every CRC-32 with the fastest code '
        'the machine has (the stub\'s folding CRC, natively) and writing the files, 1 MiB at a time; no time '
        'stamps, no window.',
        '',
        'Two ways to take Wine\'s start-up out of the self-extractor\'s and miniunz\'s times:',
        '',
        '- **seen**: the extraction as Linux sees it from outside with inotify, from the first file made in the '
        'output folder (for the self-extractor its working folder) to the last one closed after writing, in the '
        'very runs timed above. Both contenders are seen the same way and neither needs a hook; the self-extractor\'s '
        'figure includes servicing its window while it unpacks. The goals are judged on this figure.',
        '- **net**: each run\'s time from the start stamps less the same contender\'s run on the probe-only payload '
        'in the same round. On this shared machine Wine\'s start-up alone varies by a few hundred milliseconds from '
        'run to run (see the base shape\'s range under Start-up), more than shapes a and b take to unpack, so these '
        'ranges reach below zero and their medians carry that noise.',
        '',
    ]


def extraction_lines(results):
    """The extraction table and its verdicts; also the ratios the chart shows."""
    rows, ratios = [], []
    for name in ('a', 'b', 'c'):
        r = results[name]
        ratio = r['sfx_seen']['median'] / r['miniunz_seen']['median']
        net_ratio = r['sfx_net']['median'] / r['miniunz_net']['median'] if r['miniunz_net']['median'] > 0 \
            else float('nan')
        goal = GOALS['miniunz_share'].get(name)
        ratios.append((name, ratio, goal if goal else 0))
        rows.append('| %s | %s | %s | %.2f× | %s | %s | %s | %.2f× | %s | %s | %s | %.1f× |' % (
            name, fmt(r['sfx_seen']), fmt(r['miniunz_seen']), ratio,
            ('≤ %.1f×: %s' % (goal, verdict(ratio <= goal))) if goal else 'reported',
            fmt(r['sfx_net']), fmt(r['miniunz_net']), net_ratio, fmt(r['routine']), fmt(r['unzip']), fmt(r['floor']),
            r['sfx_seen']['median'] / r['floor']['median']))
    a = results['a']
    a_floor_ratio = a['sfx_seen']['median'] / a['floor']['median']
    goal = GOALS['floor_share_a']
    return [
        '## Extraction time',
        '',
        '| shape | self-extractor, seen | miniunz, seen | ratio | goal | self-extractor, net | miniunz, net | net ratio | stub\'s routine alone | unzip (native) | floor (native) | seen ratio to floor |',
        '| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |',
    ] + rows + [
        '',
        '- Setup-like (a) against the floor: %.2f× (goal ≤ %.1f×: %s); the routine alone %.2f×.' % (
            a_floor_ratio, goal, verdict(a_floor_ratio <= goal), a['routine']['median'] / a['floor']['median']),
        '',
        '![Extraction time of the self-extractor as a share of stock miniunz\'s, seen from outside, per shape](benchmarks.png)',
        '',
    ], ratios


def startup_lines(base, launcher):
    allowed = GOALS['startup_over_reference_ms']
    over = base['sfx']['median'] - launcher['median']
    return [
        '## Start-up',
        '',
        '- Self-extractor, process start to setup start, pause excluded, probe-only payload: %s.' % fmt(base['sfx']),
        '- The reference, what any program in the stub\'s place must do: the stub\'s manifest and icon, the same '
        'common controls initialised, the same window with its bar and label painted once, hidden, then the same '
        'probe started; itself started by `measure.exe` as the self-extractor is: %s.' % fmt(launcher),
        '- Goal: within %.0f ms of the reference: %s.' % (allowed, verdict(over <= allowed, '%.0f ms more' % over)),
        '',
    ]


def memory_lines(results, launcher_ws):
    return [
        '## Memory',
        '',
        'Peak working set, as the probe reads it from its parent (`GetProcessMemoryInfo`) and as `measure.exe` '
        'samples it for miniunz while it runs. For scale: the start-up reference peaks at %.1f MiB, so under '
        'Wine that much comes with opening a window at all (user32, the X11 driver and its libraries), which the '
        'console program miniunz never does.' % (launcher_ws['median'] / 2**20),
        '',
        '| shape | self-extractor | miniunz |',
        '| --- | --- | --- |',
    ] + ['| %s | %.1f MiB | %.1f MiB |' % (name, results[name]['sfx_ws']['median'] / 2**20,
                                         results[name]['miniunz_ws']['median'] / 2**20) for name in SHAPES] + ['']


def size_lines():
    stub_size = os.path.getsize(STUB)
    return [
        '## Size',
        '',
        '- Stub, stripped, no packer: %d bytes (goal ≤ %s: %s).' % (
            stub_size, '{:,}'.format(GOALS['stub_bytes']), verdict(stub_size <= GOALS['stub_bytes'])),
        '',
    ]


def file_cost_lines(file_growth, native_files):
    return [
        '## Wine\'s own cost per file',
        '',
        'Making files of 4 KB with the calls the stub uses (create, write, set the time on the open handle, close) '
        'into an empty folder, per file, by how many files the folder ends with; natively the same costs %.3f ms a '
        'file (5,000 files). Under Wine each new file costs more the more the folder holds: Wine reads the whole '
        'folder on every create. The many-files shape (c) is bound by this; it is reported, not tuned to.' % (
            native_files['median']),
        '',
        '| files | under Wine, per file |',
        '| --- | --- |',
    ] + ['| %d | %s |' % (count, '%.2f ms (%.2f–%.2f)' % (g['median'], g['min'], g['max']))
         for count, g in sorted(file_growth.items())] + ['']


def write_chart(ratios):
    data = os.path.join(WORK, 'ratios.dat')
    with open(data, 'w') as f:
        for name, ratio, goal in ratios:
            f.write('%s %.3f %.2f\n' % (name, ratio, goal))
    subprocess.run(['gnuplot', '-e', (
        "set terminal pngcairo size 720,360; set output '%s';"
        "set title 'Extraction time seen from outside, self-extractor / stock miniunz (lower is better)';"
        "set style data histograms; set style fill solid 0.8; set boxwidth 0.6; set yrange [0:*];"
        "set ylabel 'ratio'; set key outside right top;"
        "plot '%s' using 2:xtic(1) title 'measured' lc rgb '#184e96', '' using 3 title 'goal (none for c)' lc rgb '#fabe28'"
    ) % (os.path.join(DOCS, 'benchmarks.png'), data)], check=False)


def write_report(shapes, results, launcher, launcher_ws, file_growth, native_files, packing):
    extraction, ratios = extraction_lines(results)
    lines = (introduction_lines(shapes) + extraction + startup_lines(results['base'], launcher) +
             memory_lines(results, launcher_ws) + size_lines() + ['## Packing', ''] + packing_lines(packing) + [''] +
             file_cost_lines(file_growth, native_files))
    os.makedirs(DOCS, exist_ok=True)
    with open(os.path.join(DOCS, 'benchmarks.md'), 'w') as f:
        f.write('\n'.join(lines))
    write_chart(ratios)
    print('\n'.join(lines))


def main():
    for tool in (STUB, PROBE, MEASURE, MINIUNZ, LAUNCHER, FILE_COST, UNPACK_TIME, PACK, FLOOR):
        if not os.path.exists(tool):
            raise SystemExit('missing %s: run scripts/bench' % tool)
    os.makedirs(WORK, exist_ok=True)
    # A wine server kept up for the whole run, so no contender pays its start
    # (the first call makes the prefix).
    server = subprocess.Popen(wine('wineserver', '-f', '-p'))
    time.sleep(1)
    try:
        shapes = make_shapes()
        print('shapes ready', file=sys.stderr)
        # Round by round, every shape and every contender, in an order that
        # turns from round to round; each round also starts the start-up
        # reference.
        raw = {shape: collections.defaultdict(list) for shape in SHAPES}
        launcher_runs = []
        for round_number in range(RUNS):
            for shape_name in rotated(SHAPES, round_number):
                shape = shapes[shape_name]
                for contender in rotated(tuple(CONTENDERS), round_number):
                    # Each contender starts with the previous one's writes on disk.
                    os.sync()
                    for sample, value in CONTENDERS[contender](shape).items():
                        raw[shape_name][sample].append(value)
            launcher_runs.append(run_launcher())
            print('round %d of %d done' % (round_number + 1, RUNS), file=sys.stderr)
        results = {}
        for shape_name in SHAPES:
            r = {k: summary(v) for k, v in raw[shape_name].items()}
            # Net: each round's run less the same contender's probe-only run of
            # that round, so that Wine's start-up, which varies from minute to
            # minute, cancels out.
            for contender in ('sfx', 'miniunz'):
                r[contender + '_net'] = summary([x - b for x, b in zip(raw[shape_name][contender], raw['base'][contender])])
            results[shape_name] = r
        launcher = summary([r['to_setup_ms'] for r in launcher_runs])
        launcher_ws = summary([r['peak_ws'] for r in launcher_runs])
        files_dir = fresh(os.path.join(WORK, 'files'))
        file_growth = {}
        for count in FILE_COUNTS:
            file_growth[count] = summary([
                float(values(run(wine(FILE_COST, windows_path(fresh(files_dir)), str(count), '4096')))['elapsed_ms']) / count
                for _ in range(FILE_RUNS)])
        native_files = summary([native_file_cost(fresh(files_dir)) / 5000 for _ in range(FILE_RUNS)])
        packing = bench_packing()
    finally:
        server.terminate()
        subprocess.run(wine('wineserver', '-k'))
    write_report(shapes, results, launcher, launcher_ws, file_growth, native_files, packing)


if __name__ == '__main__':
    main()
