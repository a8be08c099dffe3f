"""Where the host process's own cost goes, next to the engine's floor (bench/reference): resident memory
mapping by mapping, and wake-ups per thread while idle (window hidden, player loaded) and while playing
the stream hidden. A diagnosis for when the benchmark's host rows move; it prints, it asserts nothing.

    STATION_ORIGIN=... python3 bench/host_cost.py BUILD_DIR [--runs 3] [--seconds 10] [--delay 5]
                                                [--what memory,idle,playing] [--programs app,reference]

BUILD_DIR is a build made as bench/run.sh makes it. Idle rounds come before any playing round: once
the station serves the stream, its player page plays.
"""
import argparse
import collections
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_bench  # noqa: E402  (after the path)

NAMES = {"app": "Radio Zelmora", "reference": "the reference"}


def mappings(pid):
    """{mapping: (resident kB, private kB)}; anonymous mappings add up under [anon]."""
    found = collections.defaultdict(lambda: [0, 0])
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if not fields[0].endswith(":"):
                name = fields[5] if len(fields) > 5 else "[anon]"
            elif fields[0] == "Rss:":
                found[name][0] += int(fields[1])
            elif fields[0] in ("Private_Clean:", "Private_Dirty:"):
                found[name][1] += int(fields[1])
    return found


def wakeups_by_thread(pid, seconds):
    """Context switches per second of each thread over `seconds`; threads of one name add up."""
    before = run_bench.thread_switches(pid)
    time.sleep(seconds)
    counts = run_bench.wakeups_by_thread(pid, before, run_bench.thread_switches(pid))
    return {label: count / seconds for label, count in counts.items()}


def median_by_key(samples):
    keys = set().union(*samples)
    return {k: statistics.median(s.get(k, 0) for s in samples) for k in keys}


def print_wakeups(title, by_program):
    print(f"\n{title} (per second, median over rounds; a round where a thread slept counts as zero)")
    for program, rounds in by_program.items():
        totals = [sum(r.values()) for r in rounds]
        threads = median_by_key(rounds)
        print(f"- {NAMES[program]}: **{statistics.median(totals):.2f}** ({min(totals):.2f}–{max(totals):.2f}); " +
              ", ".join(f"{n} {v:.2f}" for n, v in sorted(threads.items(), key=lambda kv: -kv[1]) if v))


def print_memory(rss, maps):
    print("\nHost process RSS after a cold start with the player loaded (MiB, median (min–max))")
    for program, values in rss.items():
        print(f"- {NAMES[program]}: **{statistics.median(values) / 1024:.1f}** "
              f"({min(values) / 1024:.1f}–{max(values) / 1024:.1f})")
    if set(maps) != {"app", "reference"}:
        return
    ours = median_by_key([{k: v[0] for k, v in m.items()} for m in maps["app"]])
    floor = median_by_key([{k: v[0] for k, v in m.items()} for m in maps["reference"]])
    rows = sorted(((ours.get(n, 0) - floor.get(n, 0), n) for n in set(ours) | set(floor)), reverse=True)
    print("\nResident memory by mapping, ours minus the reference's (kB, medians; shared memory segments are "
          "the toolkit's frame buffers, one or two of them in either program)")
    for diff, name in [r for r in rows if r[0] >= 64] + [r for r in rows if r[0] <= -64]:
        print(f"- {diff:+6.0f}  {name} (ours {ours.get(name, 0):.0f}, reference {floor.get(name, 0):.0f})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10.0, help="of each wake-up count")
    parser.add_argument("--delay", type=float, default=5.0, help="seconds of playing before the count begins")
    parser.add_argument("--what", default="memory,idle,playing")
    parser.add_argument("--programs", default="app,reference")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    os.environ["ZELMORA_EXE"] = os.path.join(build, "RadioZelmora")
    what, programs = args.what.split(","), args.programs.split(",")

    bench = run_bench.Bench(build, args.runs, args.seconds)
    rss, maps = collections.defaultdict(list), collections.defaultdict(list)
    idle, playing = collections.defaultdict(list), collections.defaultdict(list)
    try:
        bench.start_desktop()
        for i in range(args.runs):
            for program in programs:
                if "memory" in what:
                    run_bench.log(f"round {i + 1}: {program}, memory")
                    run_bench.wait_until_quiet()
                    proc, started, *_ = bench.launch(program)
                    try:
                        bench.settle(proc, started + bench.started(program, started)[1])
                        rss[program].append(run_bench.status_value(proc.pid, "VmRSS"))
                        maps[program].append(mappings(proc.pid))
                    finally:
                        bench.stop(proc)
                if "idle" in what:
                    run_bench.log(f"round {i + 1}: {program}, idle")
                    proc, started, *_ = bench.launch(program, hidden=True)
                    try:
                        bench.settle(proc, started + bench.started(program, started)[1])
                        idle[program].append(wakeups_by_thread(proc.pid, args.seconds))
                    finally:
                        bench.stop(proc)
        if "playing" in what:
            bench.serve_stream()
            for i in range(args.runs):
                for program in programs:
                    run_bench.log(f"round {i + 1}: {program}, playing")
                    proc = bench.start_playing(program)
                    try:
                        time.sleep(args.delay)
                        playing[program].append(wakeups_by_thread(proc.pid, args.seconds))
                    finally:
                        bench.stop(proc)
    finally:
        bench.close()
    if rss:
        print_memory(rss, maps)
    if idle:
        print_wakeups(f"Host wake-ups, window hidden, player loaded ({args.seconds:g} s after it settled)", idle)
    if playing:
        print_wakeups(f"Host wake-ups while playing hidden ({args.seconds:g} s, from {args.delay:g} s after the "
                      "sound began)", playing)


if __name__ == "__main__":
    main()
