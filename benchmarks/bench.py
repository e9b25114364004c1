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
import math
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
FILE_RUNS = int(os.environ.get('MRV_BENCH_FILE_RUNS', '5'))
# The many-files shape: this many entries of these sizes; Wine's cost per file
# is measured up to as many files.
MANY_FILES, SMALL_FILE_SIZES = 5000, (512, 8192)
# The tree shape: this many files in this many folders (ten below each of
# twenty at the top), most small, some of a few hundred KB, a few of MBs.
TREE_FILES, TREE_TOPS, TREE_SUBFOLDERS = 2000, 20, 9
FILE_COUNTS = (500, 2000, MANY_FILES)
# What the packing benchmarks take: Wine's own largest i386 DLLs, as Debian's
# wine32 package installs them, a corpus of real Windows binaries.
DLL_FOLDER, DLL_COUNT = '/usr/lib/i386-linux-gnu/wine/i386-windows', 10

# Every goal the report judges. Ratios and differences are taken round by
# round (the same round's runs of the two contenders), and a goal is met only
# when the interval of their median lies within it.
GOALS = {
    # self-extractor seen / stock miniunz seen; the tree within what the flat
    # shapes reach
    'extraction_share': {'a': 0.4, 'b': 0.7, 't': 0.8},
    'floor_share_a': 1.5,                       # self-extractor seen / the physical floor, shape a
    'startup_over_reference_ms': 10.0,          # self-extractor to setup start - the reference's
    'stub_bytes': 65536,
    'pack_time_share': 0.6,                     # mrvsfx-pack at its default level / zip -6, the 2 GB folder
    'pack_peak_mib': 64,                        # mrvsfx-pack at its default level
    'best_peak_mib': 128,                       # mrvsfx-pack --best, files of 1 GiB
    'best_size_share': 0.965,                   # mrvsfx-pack --best / zip -9, Wine's DLLs
}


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


# The payload shapes: what each stands for, and its entries as (name, what
# fills it, size in bytes, stored) where the filling is 'probe' (the probe setup
# program; size 0 for it alone), 'probe+text', 'text' or 'noise'.
def tree_entries():
    rng = random.Random(11)
    folders = []
    for top in range(TREE_TOPS):
        folders.append('module%02d/' % top)
        folders += ['module%02d/part%d/' % (top, sub) for sub in range(TREE_SUBFOLDERS)]
    entries = []
    for i in range(TREE_FILES):
        kind = rng.random()
        filling, size = (('noise', rng.randint(1 << 20, 3 << 20)) if kind < 0.01 else
                         ('text', rng.randint(64 << 10, 512 << 10)) if kind < 0.06 else
                         ('text', rng.randint(*SMALL_FILE_SIZES)))
        entries.append((folders[i % len(folders)] + 'file%04d.dat' % i, filling, size, filling == 'noise'))
    return entries


def shape_table():
    rng = random.Random(7)
    many = [('f%04d.dat' % i, 'text', rng.randint(*SMALL_FILE_SIZES), False) for i in range(MANY_FILES)]
    tree = tree_entries()
    return {
        'a': ('setup-like', [('mrv.exe', 'probe+text', 3 << 20, False), ('mrv.cab', 'noise', 120 << 20, True),
                             ('mrv.cfg', 'text', 2000, False)]),
        'b': ('deflate-heavy', [('mrv.exe', 'probe', 0, False), ('data.bin', 'text', 60 << 20, False)]),
        'c': ('many files: %s entries of %.1f to %.0f KB' % ('{:,}'.format(MANY_FILES), SMALL_FILE_SIZES[0] / 1024,
                                                              SMALL_FILE_SIZES[1] / 1024), [('mrv.exe', 'probe', 0, False)] + many),
        't': ('a tree: %s files in %d folders, mostly of %.1f to %.0f KB, some of 64 to 512 KB, a few of 1 to 3 MB '
              'stored' % ('{:,}'.format(TREE_FILES), TREE_TOPS * (TREE_SUBFOLDERS + 1), SMALL_FILE_SIZES[0] / 1024,
                          SMALL_FILE_SIZES[1] / 1024), [('mrv.exe', 'probe', 0, False)] + tree),
        'base': ('the probe setup program alone (start-up reference)', [('mrv.exe', 'probe', 0, False)]),
    }


def shape_text(name):
    """A shape's entries in words, from the table: "3 MB deflated mrv.exe, ..."."""
    what, entries = shape_table()[name]
    if len(entries) > 4:
        return what
    parts = ['%s %s %s' % (('%.0f MB' % (size / 2**20)) if size >= 2**20 else 'small', 'stored' if stored else 'deflated',
                           entry) for entry, _, size, stored in entries if size]
    return '%s: %s' % (what, ', '.join(parts))


def make_shapes():
    probe = open(PROBE, 'rb').read()
    fillings = {'probe': lambda size, seed: probe, 'probe+text': lambda size, seed: probe + text_bytes(size, seed),
                'text': text_bytes, 'noise': noise_bytes}
    made = {}
    for name, (_, table) in shape_table().items():
        entries = [(entry, fillings[filling](size, seed), stored)
                   for seed, (entry, filling, size, stored) in enumerate(table, 1)]
        archive = os.path.join(WORK, name + '.zip')
        sfx = os.path.join(WORK, name + '.exe')
        if not os.path.exists(archive):
            write_archive(archive, entries)
        # Packed anew every run: the stub may have changed since.
        run([PACK, '--stub', STUB, archive, '-o', sfx])
        made[name] = {'archive': archive, 'sfx': sfx, 'bytes': sum(len(e[1]) for e in entries),
                      'entries': len(entries), 'tree': any('/' in e[0] for e in entries)}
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
    made in the output folder to the last one closed after writing, in the
    folders below it too. The process's start-up is outside it whatever it
    costs, and no contender needs a hook for it. `folder` is watched at once;
    with `subfolder_prefix` it is the parent, and the first folder made in it
    under that prefix (the stub's working folder) is watched from its creation
    on. A folder made below is watched as soon as it is seen; what was written
    in it before counts as written then."""

    def __init__(self, folder, subfolder_prefix=None):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            raise SystemExit('inotify_init1 failed')
        self.parent = folder
        self.subfolder_prefix = subfolder_prefix
        self.parent_wd = self.watch(folder, IN_CREATE if subfolder_prefix else IN_CREATE | IN_CLOSE_WRITE)
        # The watched folders with files: their paths by watch.
        self.files_wds = {} if subfolder_prefix else {self.parent_wd: folder}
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
                if wd == self.parent_wd and not self.files_wds and mask & IN_ISDIR and \
                        name.startswith(self.subfolder_prefix):
                    self.watch_files(os.path.join(self.parent, name), now)
                elif wd in self.files_wds and mask & IN_ISDIR and mask & IN_CREATE:
                    self.watch_files(os.path.join(self.files_wds[wd], name), now)
                elif wd in self.files_wds and not mask & IN_ISDIR:
                    if mask & IN_CREATE and self.first_create is None:
                        self.first_create = now
                    if mask & IN_CLOSE_WRITE:
                        self.closes += 1
                        self.last_close = now

    def watch_files(self, folder, now):
        """Watches `folder` for files; what stands in it already (made before
        the watch) counts as made and written now, its folders watched too."""
        self.files_wds[self.watch(folder, IN_CREATE | IN_CLOSE_WRITE)] = folder
        for entry in os.scandir(folder):
            if entry.is_dir(follow_symlinks=False):
                self.watch_files(entry.path, now)
            else:
                self.first_create = self.first_create or now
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
    found = values(run(wine(UNPACK_TIME, windows_path(shape['archive']), windows_path(out),
                            *(['tree'] if shape['tree'] else []))))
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
    """A 2 GB payload folder: the probe, 1 GiB of compressible text and 1 GiB
    of noise that deflate cannot shrink."""
    folder = os.path.join(WORK, 'pack-payload')
    done = folder + '.ready'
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


def make_dll_folder():
    """The probe as mrv.exe and Wine's DLL_COUNT largest i386 DLLs."""
    folder = fresh(os.path.join(WORK, 'dll-payload'))
    shutil.copy(PROBE, os.path.join(folder, 'mrv.exe'))
    dlls = sorted((os.path.join(DLL_FOLDER, n) for n in os.listdir(DLL_FOLDER) if n.endswith('.dll')),
                  key=os.path.getsize, reverse=True)[:DLL_COUNT]
    for dll in dlls:
        shutil.copy(dll, folder)
    return folder, [os.path.basename(d) for d in dlls]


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


def pack(folder, out, *options):
    """Packs `folder` into `out` with mrvsfx-pack: its time in ms, its peak memory, and the archive's size
    (without the stub)."""
    if os.path.exists(out):
        os.remove(out)
    os.sync()
    ms, rss = timed_peak([PACK, '--stub', STUB, '--mtime', '1700000000', '--quiet'] + list(options) + [folder, '-o', out])
    return ms, rss, os.path.getsize(out) - os.path.getsize(STUB)


def zipped(folder, out, level):
    """Zips the files of `folder` with Info-ZIP at `level`: its time in ms, its peak memory, and the size."""
    if os.path.exists(out):
        os.remove(out)
    os.sync()
    files = sorted(os.path.join(folder, n) for n in os.listdir(folder))
    ms, rss = timed_peak(['zip', '-%d' % level, '-q', '-j', '-X', out] + files)
    return ms, rss, os.path.getsize(out)


def same_bytes(a, b):
    with open(a, 'rb') as x, open(b, 'rb') as y:
        while True:
            chunk = x.read(1 << 24)
            if chunk != y.read(1 << 24):
                return False
            if not chunk:
                return True


def bench_packing():
    """The default level against zip -6 on the 2 GB folder, round by round;
    one thread against all; and --best's cost there."""
    folder = make_pack_folder()
    out, zip_out, one = (os.path.join(WORK, n) for n in ('packed.exe', 'zip6.zip', 'packed-1.exe'))
    rounds = collections.defaultdict(list)
    for round_number in range(PACK_RUNS):
        for contender in (['pack', 'zip'] if round_number % 2 == 0 else ['zip', 'pack']):
            ms, rss, size = pack(folder, out) if contender == 'pack' else zipped(folder, zip_out, 6)
            rounds[contender].append(ms)
            rounds[contender + '_rss'].append(rss)
            rounds[contender + '_size'] = [size]
    one_ms, _, _ = pack(folder, one, '--threads', '1')
    result = {k: summary(v) for k, v in rounds.items()}
    result['share'] = paired(rounds['pack'], rounds['zip'])
    result['one_thread'] = one_ms
    result['same_bytes'] = same_bytes(out, one)
    os.remove(one)
    result['best_ms'], result['best_rss'], result['best_size'] = pack(folder, out, '--best')
    result['payload'] = sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder))
    return result


def bench_corpus():
    """--best, -9 and the default against zip -9 and zip -6 on Wine's DLLs;
    --best on one thread against all."""
    folder, dlls = make_dll_folder()
    out, best, one = (os.path.join(WORK, n) for n in ('dlls.exe', 'dlls-best.exe', 'dlls-best-1.exe'))
    result = {'dlls': dlls, 'payload': sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder))}
    result['best'] = pack(folder, best, '--best')
    result['best_one_thread'] = pack(folder, one, '--best', '--threads', '1')
    result['best_same_bytes'] = same_bytes(best, one)
    for name, options in (('nine', ['-9']), ('six', [])):
        result[name] = pack(folder, out, *options)
    for name, level in (('zip9', 9), ('zip6', 6)):
        result[name] = zipped(folder, os.path.join(WORK, 'dlls.zip'), level)
    result['share'] = result['best'][2] / result['zip9'][2]
    return result


def summary(samples):
    return {'median': statistics.median(samples), 'min': min(samples), 'max': max(samples)}


def median_interval(samples, confidence=0.95):
    """The median of `samples` and a distribution-free interval for it: the
    order statistics between which the true median lies with at least
    `confidence` (the binomial rule). With few samples, their whole range."""
    ordered = sorted(samples)
    n = len(ordered)
    # The largest k with P(Binomial(n, 1/2) < k) <= (1 - confidence) / 2.
    k, below = 0, 0.0
    while True:
        below += math.comb(n, k) / 2 ** n
        if below > (1 - confidence) / 2:
            break
        k += 1
    low, high = (ordered[k - 1], ordered[n - k]) if k > 0 else (ordered[0], ordered[-1])
    return {'median': statistics.median(ordered), 'low': low, 'high': high}


def paired(numerators, denominators, difference=False):
    """Round by round: each round's ratio (or difference) of two contenders."""
    return median_interval([x - y if difference else x / y for x, y in zip(numerators, denominators)])


def judge(interval, most):
    """A goal of at most `most`: met when the whole interval lies within it,
    not met when the whole interval lies beyond it, else not shown."""
    if interval['high'] <= most:
        return 'met'
    if interval['low'] > most:
        return 'not met'
    return 'not shown (the interval reaches past it)'


def fmt_interval(interval, form='%.2f×'):
    return (form + ' (' + form + ' to ' + form + ')') % (interval['median'], interval['low'], interval['high'])


def fmt(s, unit='ms'):
    return '%.0f %s (%.0f–%.0f)' % (s['median'], unit, s['min'], s['max'])


SHAPES = ('base', 'a', 'b', 'c', 't')
CONTENDERS = {'sfx': run_sfx, 'miniunz': run_miniunz, 'routine': run_routine, 'unzip': run_unzip, 'floor': run_floor}


def rotated(items, by):
    by %= len(items)
    return list(items[by:]) + list(items[:by])


def native_file_cost(folder):
    data = b'x' * 4096
    start = time.perf_counter()
    for i in range(MANY_FILES):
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


def packing_lines(packing, corpus):
    p, c = packing, corpus
    mib = 2 ** 20
    best, zip9 = c['best'], c['zip9']
    return [
        '## Packing',
        '',
        'The release build of `mrvsfx-pack` at its default level (`-6`, every core) packing a %.2f GB folder (the '
        'probe, 1 GiB of compressible text, 1 GiB of noise that it stores after deflate fails to shrink it), '
        'against Info-ZIP `zip -6` on the same files, %d alternating runs each; peak resident memory is each '
        'process\'s own high-water mark (`VmHWM`), read while it runs.' % (p['payload'] / 1e9, PACK_RUNS),
        '',
        '| | time | peak memory | archive |',
        '| --- | --- | --- | --- |',
        '| mrvsfx-pack | %s | %.1f MiB | %.2f GB |' % (fmt(p['pack']), p['pack_rss']['max'] / mib, p['pack_size']['median'] / 1e9),
        '| zip -6 | %s | %.1f MiB | %.2f GB |' % (fmt(p['zip']), p['zip_rss']['max'] / mib, p['zip_size']['median'] / 1e9),
        '| mrvsfx-pack, one thread | %.0f ms | | |' % p['one_thread'],
        '| mrvsfx-pack --best | %.0f ms | %.0f MiB | %.2f GB |' % (p['best_ms'], p['best_rss'] / mib, p['best_size'] / 1e9),
        '',
        '- Time against `zip -6`, round by round: %s (goal ≤ %.1f×: %s).' % (
            fmt_interval(p['share']), GOALS['pack_time_share'], judge(p['share'], GOALS['pack_time_share'])),
        '- Peak memory at the default level: %.1f MiB at the most (goal under %d MiB: %s); at `--best`, which '
        'works in pieces of 4 MiB, %.0f MiB (goal under %d MiB: %s).' % (
            p['pack_rss']['max'] / mib, GOALS['pack_peak_mib'], verdict(p['pack_rss']['max'] < GOALS['pack_peak_mib'] * mib),
            p['best_rss'] / mib, GOALS['best_peak_mib'], verdict(p['best_rss'] < GOALS['best_peak_mib'] * mib)),
        '- One thread and all of them give %s.' % ('the same bytes' if p['same_bytes'] else 'DIFFERENT BYTES'),
        '',
        'Real Windows binaries: the probe and Wine\'s %d largest i386 DLLs as Debian\'s wine32 package installs '
        'them (%s), %.1f MB, packed once each way; archive sizes without the stub.' % (
            DLL_COUNT, ', '.join(c['dlls']), c['payload'] / 1e6),
        '',
        '| | archive | against zip -9 | time | peak memory |',
        '| --- | --- | --- | --- | --- |',
    ] + ['| %s | %.2f MB | %.3f× | %.0f ms | %.0f MiB |' % (label, r[2] / 1e6, r[2] / zip9[2], r[0], r[1] / mib)
         for label, r in (('mrvsfx-pack --best', best), ('mrvsfx-pack --best, one thread', c['best_one_thread']),
                          ('mrvsfx-pack -9', c['nine']), ('mrvsfx-pack (-6)', c['six']), ('zip -9', zip9),
                          ('zip -6', c['zip6']))] + [
        '',
        '- `--best` against `zip -9`: %.3f× (goal ≤ %.3f×: %s); one thread and all give %s.' % (
            c['share'], GOALS['best_size_share'], verdict(c['share'] <= GOALS['best_size_share']),
            'the same bytes' if c['best_same_bytes'] else 'DIFFERENT BYTES'),
    ]


def verdict(met):
    return 'met' if met else 'not met'


def introduction_lines(shapes):
    m = machine()
    return [
        '# Benchmarks',
        '',
        'Made by `bash scripts/bench` (it builds what it needs, then runs `benchmarks/bench.py`). '
        '%d rounds (`MRV_BENCH_RUNS`); in each round every shape and every contender runs once, in an order that '
        'turns from round to round, all reading the same archive on the same disk. Times are medians with the '
        'minimum and maximum in brackets. A goal is judged on the ratios (or differences) of two contenders taken '
        'round by round: their median, and in brackets the interval that holds the true median with 95%% '
        'confidence (the binomial rule on their order); a goal is met only when the whole interval lies within it.' % RUNS,
        '',
        '## Machine',
        '',
        '- CPU: %s, %s cores; %s' % (m['cpu'], m['cores'], m['os']),
        '- %s; %s; %s' % (m['wine'], m['gcc'], m['unzip']),
        '',
        '## Payload shapes',
        '',
    ] + ['- **%s**: %s; %d entries, %.1f MB unpacked.' % (n, shape_text(n), shapes[n]['entries'],
                                                           shapes[n]['bytes'] / 1e6) for n in ('a', 'b', 'c', 't', 'base')] + [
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


def extraction_lines(results, raw):
    """The extraction table and its verdicts; also the ratios the chart shows."""
    rows, ratios = [], []
    for name in ('a', 'b', 'c', 't'):
        r = results[name]
        share = paired(raw[name]['sfx_seen'], raw[name]['miniunz_seen'])
        net_ratio = r['sfx_net']['median'] / r['miniunz_net']['median'] if r['miniunz_net']['median'] > 0 \
            else float('nan')
        goal = GOALS['extraction_share'].get(name)
        ratios.append((name, share['median'], goal if goal else 0))
        rows.append('| %s | %s | %s | %s | %s | %s | %s | %.2f× | %s | %s | %s | %.1f× |' % (
            name, fmt(r['sfx_seen']), fmt(r['miniunz_seen']), fmt_interval(share),
            ('≤ %.1f×: %s' % (goal, judge(share, goal))) if goal else 'reported',
            fmt(r['sfx_net']), fmt(r['miniunz_net']), net_ratio, fmt(r['routine']), fmt(r['unzip']), fmt(r['floor']),
            r['sfx_seen']['median'] / r['floor']['median']))
    floor_share = paired(raw['a']['sfx_seen'], raw['a']['floor'])
    routine_share = paired(raw['a']['routine'], raw['a']['floor'])
    goal = GOALS['floor_share_a']
    return [
        '## Extraction time',
        '',
        '| shape | self-extractor, seen | miniunz, seen | ratio, round by round | goal | self-extractor, net | miniunz, net | net ratio | stub\'s routine alone | unzip (native) | floor (native) | seen ratio to floor |',
        '| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |',
    ] + rows + [
        '',
        '- Setup-like (a) against the floor, round by round: %s (goal ≤ %.1f×: %s); the routine alone %s.' % (
            fmt_interval(floor_share), goal, judge(floor_share, goal), fmt_interval(routine_share)),
        '',
        '![Extraction time of the self-extractor as a share of stock miniunz\'s, seen from outside, per shape](benchmarks.png)',
        '',
    ], ratios


def startup_lines(base, launcher, over):
    allowed = GOALS['startup_over_reference_ms']
    return [
        '## Start-up',
        '',
        '- Self-extractor, process start to setup start, pause excluded, probe-only payload: %s.' % fmt(base['sfx']),
        '- The reference, what any program in the stub\'s place must do: the stub\'s manifest and icon, the same '
        'common controls initialised, the same window with its bar and label painted once, hidden, then the same '
        'probe started; itself started by `measure.exe` as the self-extractor is: %s.' % fmt(launcher),
        '- The self-extractor less the reference, round by round: %s. Goal: within %.0f ms of the reference: %s.' % (
            fmt_interval(over, '%.0f ms'), allowed, judge(over, allowed)),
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
        'file (%s files). Under Wine each new file costs more the more the folder holds: Wine reads the whole '
        'folder on every create. The many-files shape (c) is bound by this; it is reported, not tuned to.' % (
            native_files['median'], '{:,}'.format(MANY_FILES)),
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


def write_report(shapes, results, raw, launcher, launcher_over, launcher_ws, file_growth, native_files, packing,
                 corpus):
    extraction, ratios = extraction_lines(results, raw)
    lines = (introduction_lines(shapes) + extraction + startup_lines(results['base'], launcher, launcher_over) +
             memory_lines(results, launcher_ws) + size_lines() + packing_lines(packing, corpus) + [''] +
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
        launcher_over = paired(raw['base']['sfx'], [r['to_setup_ms'] for r in launcher_runs], difference=True)
        launcher_ws = summary([r['peak_ws'] for r in launcher_runs])
        files_dir = fresh(os.path.join(WORK, 'files'))
        file_growth = {}
        for count in FILE_COUNTS:
            file_growth[count] = summary([
                float(values(run(wine(FILE_COST, windows_path(fresh(files_dir)), str(count), '4096')))['elapsed_ms']) / count
                for _ in range(FILE_RUNS)])
        native_files = summary([native_file_cost(fresh(files_dir)) / MANY_FILES for _ in range(FILE_RUNS)])
        packing = bench_packing()
        corpus = bench_corpus()
    finally:
        server.terminate()
        subprocess.run(wine('wineserver', '-k'))
    write_report(shapes, results, raw, launcher, launcher_over, launcher_ws, file_growth, native_files, packing, corpus)


if __name__ == '__main__':
    main()
