#!/usr/bin/env bash
# A clang syntax pass over what `make fuzz` compiles (the libraries the fuzz targets link and the
# targets' entry points), on the compile commands of a built GCC tree: the fuzz build needs clang,
# and code GCC accepts may not compile there (a lambda capturing a structured binding, say), which
# no other step of `make test` would notice. Unity batches are checked as they stand (a source's
# error is its batch's), the common headers precompiled once for all the libraries that share them;
# warnings are the real builds' business. Fails with clang's errors.
#   scripts/check-clang.sh [build tree, default build/test]
set -euo pipefail
build=$(cd "${1:-build/test}" && pwd)
jobs=${JOBS:-$(nproc)}
command -v clang++ > /dev/null || { echo "check-clang: clang++ is missing (scripts/install-deps.sh)"; exit 1; }

python3 - "$build" "$jobs" <<'PY'
import concurrent.futures, json, os, re, shlex, subprocess, sys, tempfile

build, jobs = sys.argv[1], int(sys.argv[2])
entries = json.load(open(os.path.join(build, 'compile_commands.json')))

# The libraries the fuzz targets link: the replay suite compiles every target, so it links them all.
link = subprocess.run(['ninja', '-C', build, '-t', 'commands', 'tests/fuzz/fuzz_replay_tests'],
                      capture_output=True, text=True, check=True).stdout.strip().splitlines()[-1]
libraries = set(re.findall(r'lib(fl_\w+)\.a\b', link)) - {'fl_test_main', 'fl_test_main_gui'}
if not libraries:
    sys.exit('check-clang: no libraries in the link of fuzz_replay_tests')

def output(args):
    return args[args.index('-o') + 1] if '-o' in args else ''

def wanted(args):
    out = output(args)
    # moc's output is generated and portable.
    if '_autogen/' in out:
        return False
    return out.startswith('tests/fuzz/') or any(f'/CMakeFiles/{lib}.dir/' in out for lib in libraries)

# GCC's options clang does not take, and those that only cost time here.
drop = ('-fsanitize', '-fno-sanitize', '-Wno-subobject-linkage', '-Winvalid-pch', '-g', '-O')

def split(args):
    """The unit's clang options without its file, and its precompiled header's text (or None)."""
    flags, header, i = ['clang++'], None, 1
    while i < len(args):
        a = args[i]
        if a in ('-o', '-MF', '-MT', '-MQ'):
            i += 2
            continue
        if a == '-include' and args[i + 1].endswith('cmake_pch.hxx'):
            header = args[i + 1]  # GCC's precompiled header: clang makes its own of the same text
            i += 2
            continue
        if a == '-c':
            i += 2  # the unit's file, given again below
            continue
        if a in ('-MD', '-MMD') or a.startswith(drop):
            i += 1
            continue
        flags.append(a)
        i += 1
    return flags + ['-w', '-fno-color-diagnostics'], header

units = []
# The targets that carry a shared precompiled header (cmake/FlTargets.cmake), by its folder.
hosts = {}
for e in entries:
    args = shlex.split(e['command'])
    if wanted(args):
        flags, header = split(args)
        units.append((e['directory'], flags, header, e['file']))
    hosts.setdefault(os.path.dirname(os.path.join(e['directory'], output(args))), (e['directory'], split(args)[0]))

# One clang header per header text, made with its host target's options as the GCC build shares
# it: a library's own macros (its Qt modules, a test folder's paths) only add to the host's, which
# clang accepts (about a third of the check's time went into a header per library). A unit whose
# options still clash with the header's is checked on the header's text instead.
tmp = tempfile.mkdtemp(prefix='check-clang-')
pchs = {}
for directory, flags, header, _ in units:
    if header and header not in pchs:
        host_dir, host_flags = hosts.get(os.path.dirname(header), (directory, flags))
        pchs[header] = (host_dir, tuple(host_flags), os.path.join(tmp, f'{len(pchs)}.pch'))

def run(directory, args):
    r = subprocess.run(args, cwd=directory, capture_output=True, text=True)
    return r.returncode, r.stderr

failed = 0
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    made = {header: pool.submit(run, d, list(f) + ['-x', 'c++-header', header, '-o', pch])
            for header, (d, f, pch) in pchs.items()}
    usable = {}
    for header, job in made.items():
        rc, err = job.result()
        usable[header] = rc == 0
        if rc:
            failed += 1
            print(err, end='')
    def check(unit):
        directory, flags, header, file = unit
        if not header or not usable[header]:
            return run(directory, flags + ['-fsyntax-only', file])
        rc, err = run(directory, flags + ['-include-pch', pchs[header][2], '-fsyntax-only', file])
        if rc and 'precompiled header' in err:
            rc, err = run(directory, flags + ['-include', header, '-fsyntax-only', file])
        return rc, err
    for rc, err in pool.map(check, units):
        if rc:
            failed += 1
            print(err, end='')
subprocess.run(['rm', '-rf', tmp])
print(f'check-clang: {len(units)} units of {", ".join(sorted(libraries))} and the fuzz targets, {failed} failed')
sys.exit(1 if failed else 0)
PY
