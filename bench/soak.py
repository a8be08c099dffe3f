"""Memory over a long play: samples of each process's PSS and private memory, fitted lines, and
the other engine processes that ran on the machine meanwhile (they share pages with ours, so they
move PSS, and they compete for the CPUs).
"""
import json
import os
import statistics
import time

import process_roles

MIB = 1024 * 1024
# Engine and player processes the bench starts; a live one outside the measured trees is another run's.
# /proc's comm holds the first 15 characters.
ENGINE_NAMES = ("WebKitWebProcess", "WebKitNetworkProcess", "WebKitGPUProcess", "chromium", "RadioZelmora",
                "ReferenceWindow", "gst-launch-1.0")


def sample_tree(pids, root):
    """{pid: {kind, pss, private, dirty}} of the tree's processes."""
    found = {}
    for pid in pids:
        pss, private, dirty = process_roles.memory(pid)
        if pss or private:
            found[pid] = {"kind": process_roles.role(pid, root)[1], "pss": pss, "private": private, "dirty": dirty}
    return found


def other_engines(measured):
    """{pid: name} of engine processes running now outside the measured pids."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) not in measured:
            name = process_roles.comm(int(entry))
            if name and any(n[:15] == name for n in ENGINE_NAMES):
                found[int(entry)] = name
    return found


def fit_per_hour(points):
    """Least-squares slope of (seconds, bytes) points, in bytes per hour; None under three points."""
    if len(points) < 3:
        return None
    xs, ys = [t for t, _ in points], [b for _, b in points]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    return None if sxx == 0 else sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx * 3600


def median_slope_per_hour(points):
    """The median of the slopes between every two points (Theil-Sen), in bytes per hour: unlike the
    least-squares line, one sample caught in a short-lived spike near either end barely moves it."""
    slopes = [(b2 - b1) / (t2 - t1) * 3600 for i, (t1, b1) in enumerate(points) for t2, b2 in points[i + 1:] if t2 != t1]
    return statistics.median(slopes) if len(points) >= 3 and slopes else None


def in_window(samples, window_seconds):
    """The samples of the last window_seconds (all of them when the soak was no longer)."""
    if not samples:
        return []
    start = samples[-1]["t"] - window_seconds
    return [s for s in samples if s["t"] >= start - 1e-6]


def series(samples, tree, figure, kind=None):
    """(seconds, bytes) of one tree's figure, summed over its processes (of one kind, if given)."""
    return [(s["t"], sum(p[figure] for p in s["trees"].get(tree, {}).values() if kind in (None, p["kind"])))
            for s in samples if tree in s["trees"]]


def kinds(samples, tree):
    return sorted({p["kind"] for s in samples for p in s["trees"].get(tree, {}).values()})


class SoakRecord:
    """The samples, written out whole after each one: a long soak's raw data outlives a crash."""

    def __init__(self, path, about):
        self.path = path
        self.about = about
        self.samples = []

    def add(self, t, trees, others):
        self.samples.append({"t": round(t, 1), "time": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
                             "trees": {name: {str(pid): v for pid, v in tree.items()} for name, tree in trees.items()},
                             "others": {str(pid): name for pid, name in others.items()}})
        partial = self.path + ".partial"
        with open(partial, "w") as f:
            json.dump({**self.about, "samples": self.samples}, f, indent=1)
        os.replace(partial, self.path)


def others_summary(samples):
    """When engine processes outside the measured trees ran, in words."""
    seen = [(s["t"], s["others"]) for s in samples if s["others"]]
    if not seen:
        return f"none at any of the {len(samples)} samples"
    most = max(len(o) for _, o in seen)
    names = sorted({next(n for n in ENGINE_NAMES if n[:15] == name) for _, o in seen for name in o.values()})
    when = (f"at every one of the {len(samples)} samples" if len(seen) == len(samples) else
            f"at {len(seen)} of the {len(samples)} samples (minute " + ", ".join(f"{t / 60:.1f}" for t, _ in seen) + ")")
    return f"{when}, at most {most} at once ({', '.join(names)})"
