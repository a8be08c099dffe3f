"""Ends what an integration test process started once that process is gone, however it went (an
exception, the end of the run, CTest's kill on a timeout). The children run in sessions of their
own, so a kill of the test's process group does not reach them, and the program's engine processes
are not its direct children, so a parent-death signal does not reach them either.

Run as a program, it reads lines from standard input, the write end held by the test process alone:
  +session PID START / -session PID   a session to end (its leader's pid and start time), or one
                                      already ended
  +folder PATH / -folder PATH         a folder to remove, or one already removed
At end of input it ends every process of the sessions still listed and removes the folders.
Imported, it offers the same session ending to the harness.
"""
import os
import shutil
import signal
import sys
import time


def _stat(pid):
    """(state, session, start time) of a process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    # The name is in parentheses and may hold anything; the fields after it are plain.
    fields = stat.rsplit(")", 1)[1].split()
    return fields[0], int(fields[3]), int(fields[19])


def start_time(pid):
    """The process's start time (clock ticks since boot), which tells it from a later one of the
    same pid."""
    stat = _stat(pid)
    return stat[2] if stat else None


def session_members(sessions):
    """Pids of the live (not zombie) processes of the sessions, given as {leader pid: leader start
    time}. A session whose number is now led by another process (the pid was reused) has none."""
    reused = {sid for sid, started in sessions.items() if start_time(sid) not in (None, started)}
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and (stat := _stat(entry)):
            state, session, _ = stat
            if session in sessions and session not in reused and state not in "ZX":
                found.append(int(entry))
    return found


def signal_sessions(sessions, sig):
    for pid in session_members(sessions):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def end_sessions(sessions, grace=5.0):
    """SIGTERM to every process of the sessions ({leader pid: leader start time}), SIGKILL to what
    is left after `grace` seconds; True once none is left (within a further bounded wait)."""
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 10.0)):
        if wait <= 0:
            continue
        deadline = time.monotonic() + wait
        while session_members(sessions):
            signal_sessions(sessions, sig)  # again and again: a process may fork meanwhile
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
        else:
            return True
    return not session_members(sessions)


def main():
    # Away from the test's process tree, so that a kill of the whole tree spares the reaper.
    if os.fork():
        os._exit(0)
    os.chdir("/")  # hold no folder it is to remove
    sessions, folders = {}, set()
    for line in sys.stdin.buffer:
        sign, kind, *values = line[:1], *line[1:].rstrip(b"\n").split(b" ")
        if kind == b"session":
            pid = int(values[0])
            if sign == b"+":
                sessions[pid] = int(values[1])
            else:
                sessions.pop(pid, None)
        elif sign == b"+":
            folders.add(os.fsdecode(b" ".join(values)))
        else:
            folders.discard(os.fsdecode(b" ".join(values)))
    end_sessions(sessions, grace=2.0)
    for folder in folders:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
