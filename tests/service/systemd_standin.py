#!/usr/bin/env python3
"""A stand-in for systemctl on a machine without systemd: it runs the units
of one folder the way systemd runs a Type=notify service, for the tests of
the system mode.

    systemd_standin.py STATE UNITS daemon-reload|enable|disable UNIT
    systemd_standin.py STATE UNITS start UNIT          (returns once READY=1 or failed)
    systemd_standin.py STATE UNITS stop [--no-block] UNIT
    systemd_standin.py STATE UNITS is-active UNIT      (prints the state)
    systemd_standin.py STATE UNITS reset-failed UNIT   (a failed unit reads inactive again)

A unit named without a suffix is the service of that name, as systemctl
takes it ("corvane" is "corvane.service").

What it honours of the unit, as systemd does: ExecStart, Environment, the
notify socket (READY=1 makes it active), ExecStopPost (run after every end,
a crash included, before a restart; '-' ignores its failure), Restart=on-failure
with RestartSec (a failure is an exit code other than 0 or an end by a signal
other than the stop's SIGTERM), StartLimitIntervalSec/StartLimitBurst (once
the limit is hit, start is refused until reset-failed), and stop as SIGTERM
to the main process, SIGKILL after TimeoutStopSec.
Each started unit gets one supervisor process; STATE/<unit>.pid holds the
service's main pid, STATE/<unit>.supervisor the supervisor's, STATE/<unit>.out
the service's standard output and error.
"""

import os
import shlex
import signal
import socket
import subprocess
import sys
import time


def unquote(word):
    return word.replace("%%", "%").replace("$$", "$")


def parse_unit(path):
    unit = {"ExecStart": None, "Environment": [], "ExecStopPost": [], "Restart": "no", "RestartSec": "0.1",
            "TimeoutStopSec": "90", "StartLimitIntervalSec": "10", "StartLimitBurst": "5"}
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if "=" not in line or line.startswith("#") or line.startswith("["):
                continue
            key, value = line.split("=", 1)
            if key == "Environment":
                unit["Environment"] += [unquote(w) for w in shlex.split(value)]
            elif key == "ExecStopPost":
                ignore = value.startswith("-")
                unit["ExecStopPost"].append((ignore, [unquote(w) for w in shlex.split(value.lstrip("-"))]))
            elif key == "ExecStart":
                unit["ExecStart"] = [unquote(w) for w in shlex.split(value)]
            else:
                unit[key] = value
    return unit


class Paths:
    def __init__(self, state, unit):
        self.state_file = os.path.join(state, unit + ".state")
        self.pid = os.path.join(state, unit + ".pid")
        self.supervisor = os.path.join(state, unit + ".supervisor")
        self.stop = os.path.join(state, unit + ".stop")
        self.out = os.path.join(state, unit + ".out")
        self.socket = os.path.join(state, unit + ".notify")
        self.limit_hit = os.path.join(state, unit + ".start-limit-hit")


def write(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def read(path, default=""):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return default


def alive(pid):
    try:
        os.kill(int(pid), 0)
        return True
    except (OSError, ValueError):
        return False


def supervise(paths, unit_path):
    unit = parse_unit(unit_path)
    env = dict(os.environ)
    for assignment in unit["Environment"]:
        name, value = assignment.split("=", 1)
        env[name] = value
    env["NOTIFY_SOCKET"] = paths.socket
    starts = []
    while True:
        # The start limit, as systemd counts it.
        now = time.monotonic()
        starts = [t for t in starts if now - t < float(unit["StartLimitIntervalSec"])]
        if len(starts) >= int(unit["StartLimitBurst"]):
            write(paths.limit_hit, "")
            write(paths.state_file, "failed")
            return
        starts.append(now)
        try:
            os.unlink(paths.socket)
        except OSError:
            pass
        notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        notify.bind(paths.socket)
        notify.settimeout(0.05)
        write(paths.state_file, "activating")
        with open(paths.out, "a") as out:
            child = subprocess.Popen(unit["ExecStart"], env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        write(paths.pid, str(child.pid))
        stop_sent_at = None
        while child.poll() is None:
            try:
                message = notify.recv(4096).decode(errors="replace")
                if "READY=1" in message.split("\n"):
                    write(paths.state_file, "active")
                if "STOPPING=1" in message.split("\n"):
                    write(paths.state_file, "deactivating")
            except socket.timeout:
                pass
            if os.path.exists(paths.stop) and stop_sent_at is None:
                write(paths.state_file, "deactivating")
                child.send_signal(signal.SIGTERM)
                stop_sent_at = time.monotonic()
            if stop_sent_at is not None and time.monotonic() - stop_sent_at > float(unit["TimeoutStopSec"]):
                child.kill()
        notify.close()
        code = child.returncode
        for ignore, command in unit["ExecStopPost"]:
            rc = subprocess.call(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if rc != 0 and not ignore:
                code = code or 1
        stopped = os.path.exists(paths.stop)
        failed = code != 0 and not (stopped and code == -signal.SIGTERM)
        if stopped or not failed:
            write(paths.state_file, "inactive")
            return
        if unit["Restart"] not in ("on-failure", "always"):
            write(paths.state_file, "failed")
            return
        write(paths.state_file, "activating")
        time.sleep(float(unit["RestartSec"]))


def main(argv):
    state, units, verb = argv[1], argv[2], argv[3]
    rest = [a for a in argv[4:] if not a.startswith("--")]
    if verb in ("daemon-reload", "enable", "disable"):
        return 0
    name = rest[0] if "." in rest[0] else rest[0] + ".service"
    paths = Paths(state, name)
    os.makedirs(state, exist_ok=True)
    if verb == "reset-failed":
        if read(paths.state_file) != "failed":
            return 1
        try:
            os.unlink(paths.limit_hit)
        except OSError:
            pass
        write(paths.state_file, "inactive")
        return 0
    if verb == "is-active":
        current = read(paths.state_file, "inactive")
        if current in ("active", "activating", "deactivating") and not alive(read(paths.supervisor)):
            current = "failed"
        print(current)
        return 0 if current == "active" else 3
    if verb == "start":
        if alive(read(paths.supervisor)):
            return 0
        if os.path.exists(paths.limit_hit):
            sys.stderr.write("Job for %s failed.\nSee \"systemctl status %s\" and \"journalctl -xeu %s\" for "
                             "details.\n" % (name, name, name))
            return 1
        unit_path = os.path.join(units, name)
        if not os.path.exists(unit_path):
            return 5
        for stale in (paths.stop, paths.state_file):
            try:
                os.unlink(stale)
            except OSError:
                pass
        write(paths.state_file, "activating")
        pid = os.fork()
        if pid == 0:
            os.setsid()
            if os.fork() != 0:
                os._exit(0)
            write(paths.supervisor, str(os.getpid()))
            devnull = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(devnull, fd)
            try:
                supervise(paths, unit_path)
            finally:
                os._exit(0)
        os.waitpid(pid, 0)
        while True:
            current = read(paths.state_file)
            if current == "active":
                return 0
            if current in ("failed", "inactive"):
                return 1
            time.sleep(0.05)
    if verb == "restart":
        stopped = main(argv[:3] + ["stop"] + argv[4:])
        return stopped if stopped != 0 else main(argv[:3] + ["start"] + argv[4:])
    if verb == "stop":
        write(paths.stop, "")
        if "--no-block" in argv:
            return 0
        while alive(read(paths.supervisor)):
            time.sleep(0.05)
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
