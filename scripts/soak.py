#!/usr/bin/env python3
"""Soak run: corvane on simulated boards through corvane-helper, under a seeded
random scenario at a high speed factor, driven through mode changes and
calibrations, for a number of simulated hours. Run through scripts/soak.sh."""

import argparse
import configparser
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CYCLE_S = 2.0            # the automatic control's cycle
FULL_WITHIN_S = CYCLE_S + 1.0  # one cycle, plus the state file's one-second grain
# The helper's state file gives the CPU in hundredths, rounded: 65.00 may be a
# CPU a hair under 65, which a sensor reading whole degrees cut down rightly
# reads as 64. A pass counts from the first line a hundredth over the limit.
STATE_GRAIN_C = 0.01
# The program writes its readings to the status file at most every 5 s of its
# clock (at once when the mode, a protection, fan control or a pause changes),
# so while the sampling runs a reader sees a new sample at least every
# STATUS_EVERY_S plus one sampling cycle, not every cycle. The limits that judge
# the file's freshness below are set against that gap.
STATUS_EVERY_S = 5.0
SAMPLE_CYCLE_S = 1.5     # the sampling thread's cycle: clock measurement and sleep
STATUS_GAP_S = STATUS_EVERY_S + SAMPLE_CYCLE_S
STUCK_AFTER_S = 60.0     # a worker thread must move at least once a simulated minute
CALIBRATION_MAX_S = 400.0  # a calibration pauses the sampling for about two minutes
RSS_GROWTH_LIMIT_KB = 1024
STATE_GRACE_S = 10.0     # the program's first seconds: tables loaded, mode applied
SAMPLING_HELD_S = 20.0   # a gap between samples this long means the sampling was held
# A thread is seen moving only when the file is written, and a held sampling
# must stand out from the file's own pace.
assert STUCK_AFTER_S > 2 * STATUS_GAP_S and SAMPLING_HELD_S > 2 * STATUS_GAP_S


class Failure(Exception):
    pass


def read_ini(path):
    parser = configparser.ConfigParser(strict=False, interpolation=None)
    parser.optionxform = str.lower
    with open(path, encoding="latin-1") as f:
        parser.read_string(f.read())
    return parser


# Boards the kernel's drivers serve, by model code: the helper keeps their /sys
# tree in a folder of the run that the program reads too, and their settings
# section is named as the firmware names the board.
KERNEL_BOARDS = {"KRN": "Corvane KRN-760 Kernel Board"}
CODE_OF_SECTION = {name: code for code, name in KERNEL_BOARDS.items()}


def board_models(ini):
    return [CODE_OF_SECTION.get(s, s) for s in ini.sections() if s.upper() != "APPCTRL"]


def make_scenario(rng, seconds):
    """Load, room temperature and stuck fans changing every 2 to 15 minutes, and
    SMBus faults now and then (boards without a bus or sensor ignore them)."""
    points, t = [], 0
    while t <= seconds:
        point = {"t": t, "load": rng.choice([5, 10, 30, 50, 70, 85, 95, 100]),
                 "ambient": round(rng.uniform(18, 40), 1)}
        if rng.random() < 0.08:
            point["stuckFans"] = [rng.choice([1, 2, 3])]
        points.append(point)
        t += rng.randint(120, 900)
    faults, t = [], rng.randint(300, 3600)
    while t < seconds:
        kind = rng.choice(["controllerBusy", "sensorSilent"])
        faults.append({"t": t, "fault": kind, "until": t + rng.randint(20, 600)})
        t += rng.randint(1800, 7200)
    return {"points": points, "repeat": False, "smbusFaults": faults}


def make_driver(rng, seconds):
    """(simulated second, command): a mode change every 5 to 20 minutes, a
    calibration in the first half hour and then every 3 to 6 hours."""
    events, t = [], rng.randint(300, 1200)
    while t < seconds:
        events.append((t, rng.choice(["normal", "quiet", "fuzzy"])))
        t += rng.randint(300, 1200)
    t = rng.randint(600, 1800)
    while t < seconds:
        events.append((t, "calibrate"))
        t += rng.randint(3 * 3600, 6 * 3600)
    return sorted(events)


MEMORY_FIELDS = ("VmRSS", "RssAnon", "RssFile", "RssShmem")


def memory_kb(pid):
    """Resident memory in kB, whole and by kind, or None once the process is gone."""
    found = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in MEMORY_FIELDS:
                    found[key] = int(value.split()[0])
    except OSError:
        return None
    return found if "VmRSS" in found else None


class BoardRun:
    def __init__(self, args, model, index, ini, folder):
        self.args, self.model, self.folder = args, model, folder
        self.hours_s = args.hours * 3600.0
        rng = random.Random(f"{args.seed}-{model}")
        section = ini[KERNEL_BOARDS.get(model, model)]
        self.max_temp = float(section.get("maxcputemp", "65"))
        self.fan_outputs = [c for c in (section.get("cpufanctrl", "0"), section.get("sysfanctrl", "0")) if c != "0"]
        self.sysfs = os.path.join(folder, "sysfs") if model in KERNEL_BOARDS else None
        self.scenario = make_scenario(rng, self.hours_s + 3600)
        self.driver = make_driver(rng, self.hours_s)
        self.status_path = os.path.join(folder, "run", "status.json")
        self.state_path = os.path.join(folder, "state.jsonl")
        self.control_path = os.path.join(folder, "control")
        # Simulated time is the helper's, as its state file counts it.
        self.now = 0.0
        self.started_at = None   # first sample of the program
        self.status_text = None
        self.status_reads = 0
        self.last_sample_at = None
        self.sample_times = []
        self.threads = {}        # name -> (progress, simulated time it last moved)
        self.max_duty = None
        self.calibrations = []   # simulated times a calibration was asked for
        self.commands = 0
        self.rss = []            # (simulated time, kB)
        self.memory_log = None
        self.crossings = []      # (simulated time, seconds until both fans were at full, or None)
        self.pending = []
        self.prev_temp = None
        self.state_lines = 0
        self.samples = 0

    # --- processes -----------------------------------------------------------
    def start(self):
        a = self.args
        os.makedirs(os.path.join(self.folder, "run"), mode=0o700)
        with open(os.path.join(a.root, "share", "Corvane.ini"), "rb") as src, \
                open(os.path.join(self.folder, "Corvane.ini"), "wb") as dst:
            dst.write(src.read())
        scenario_path = os.path.join(self.folder, "scenario.json")
        with open(scenario_path, "w") as f:
            json.dump(self.scenario, f)
        os.mkfifo(self.control_path)
        socket_path = os.path.join(self.folder, "helper.sock")
        group = subprocess.run(["id", "-gn"], capture_output=True, text=True).stdout.strip()
        self.helper = subprocess.Popen(
            [os.path.join(a.build, "helper", "corvane-helper"), "--simulate", self.model, "--socket", socket_path,
             "--group", group, "--speed", str(a.speed), "--scenario", scenario_path, "--sim-state", self.state_path]
            + self.sysfs_option(),
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.folder, "helper.log"), "w"))
        deadline = time.monotonic() + 20
        while not os.path.exists(socket_path):
            if self.helper.poll() is not None or time.monotonic() > deadline:
                raise Failure(f"corvane-helper did not start (see {self.folder}/helper.log)")
            time.sleep(0.02)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=os.path.join(self.folder, "run"))
        if a.stall:
            env["CORVANE_TEST_STALL"] = a.stall
        self.program = subprocess.Popen(
            [os.path.join(a.build, "app", "corvane"), "--socket", socket_path, "--speed", str(a.speed),
             "--status", self.status_path, "--control", self.control_path] + self.sysfs_option(),
            cwd=self.folder, env=env, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.folder, "corvane.log"), "w"))
        self.control = os.open(self.control_path, os.O_RDWR | os.O_NONBLOCK)  # no wait for the reader
        self.state = open(self.state_path)  # made by the helper before its socket

    def sysfs_option(self):
        return ["--sysfs-root", self.sysfs] if self.sysfs else []

    def stop(self):
        os.close(self.control)
        if self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
            try:
                code = self.program.wait(60)
            except subprocess.TimeoutExpired:
                self.program.kill()
                raise Failure("corvane did not end within 60 s of SIGTERM")
            if code != 0:
                raise Failure(f"corvane ended with status {code} on SIGTERM")
        self.helper.send_signal(signal.SIGTERM)
        if self.helper.wait(30) != 0:
            raise Failure(f"corvane-helper ended with status {self.helper.returncode}")

    # The threads' stacks of a program that failed a check, for a look after.
    def save_stacks(self):
        program = getattr(self, "program", None)
        if not program or program.poll() is not None or not shutil.which("gdb"):
            return
        with open(os.path.join(self.folder, "stacks.txt"), "w") as out:
            subprocess.run(["gdb", "-p", str(program.pid), "-batch", "-ex", "thread apply all bt"],
                           stdout=out, stderr=subprocess.STDOUT, timeout=120)

    def kill(self):
        for p in (getattr(self, "program", None), getattr(self, "helper", None)):
            if p and p.poll() is None:
                p.kill()
                p.wait()

    # --- one look at everything ----------------------------------------------
    def poll(self):
        for name, p in (("corvane", self.program), ("corvane-helper", self.helper)):
            if p.poll() is not None:
                raise Failure(f"{name} exited with status {p.returncode} at {self.clock()}")
        self.read_state()
        self.read_status()
        self.check_stuck()
        self.drive()
        if self.started_at is not None and (not self.rss or self.now - self.rss[-1][0] >= 60):
            self.record_memory()

    # Once a simulated minute, kept in memory.csv beside the run's other files.
    def record_memory(self):
        kb = memory_kb(self.program.pid)
        if not kb:
            return
        self.rss.append((self.now, kb["VmRSS"]))
        if self.memory_log is None:
            self.memory_log = open(os.path.join(self.folder, "memory.csv"), "w")
            self.memory_log.write("t," + ",".join(f"{k}_kB" for k in MEMORY_FIELDS) + "\n")
        self.memory_log.write(f"{self.now - self.started_at:.0f}," + ",".join(str(kb.get(k, "")) for k in MEMORY_FIELDS)
                              + "\n")
        self.memory_log.flush()

    def clock(self, t=None):
        t = self.now if t is None else t
        t -= self.started_at or 0.0
        return f"{int(t // 3600)}:{int(t % 3600 // 60):02d}:{int(t % 60):02d} (simulated)"

    def read_state(self):
        while True:
            where = self.state.tell()
            line = self.state.readline()
            if not line.endswith("\n"):  # none yet, or the helper is still writing it
                self.state.seek(where)
                break
            s = json.loads(line)
            self.state_lines += 1
            self.now = float(s["t"])
            self.check_fans(s)

    def read_status(self):
        try:
            with open(self.status_path, encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            if self.started_at is not None:
                raise Failure(f"the status file vanished at {self.clock()}")
            return
        self.status_reads += 1
        try:
            status = json.loads(text)
        except ValueError as e:
            raise Failure(f"the status file is not whole at {self.clock()}: {e}")
        if text == self.status_text:
            return
        self.status_text = text
        self.samples += 1
        if self.started_at is None:
            self.started_at = self.now
        # After a pause of the sampling (a calibration holds every worker) the
        # threads are judged afresh: they could not be seen meanwhile.
        if self.last_sample_at is not None and self.now - self.last_sample_at > SAMPLING_HELD_S:
            self.threads.clear()
        self.last_sample_at = self.now
        self.sample_times.append(self.now)
        self.max_duty = status.get("maxDuty") or self.max_duty
        for name, t in status.get("threads", {}).items():
            old = self.threads.get(name)
            if t["paused"] or old is None or old[0] != t["progress"]:
                self.threads[name] = (t["progress"], self.now)

    def calibrating(self):
        return any(0 <= self.now - c <= CALIBRATION_MAX_S for c in self.calibrations)

    def check_stuck(self):
        if self.started_at is None:
            return
        quiet = self.now - self.last_sample_at
        if quiet > STUCK_AFTER_S and not self.calibrating():
            raise Failure(f"no new sample for {quiet:.0f} simulated seconds at {self.clock()}: "
                          "HwMonitorThread is stuck")
        for name, (progress, moved) in self.threads.items():
            if self.last_sample_at - moved > STUCK_AFTER_S:
                raise Failure(f"{name} made no progress for {self.last_sample_at - moved:.0f} simulated seconds "
                              f"(stuck at {progress} cycles) at {self.clock()}")

    def drive(self):
        if self.started_at is None:
            return
        while self.driver and self.driver[0][0] <= self.now - self.started_at:
            _, command = self.driver.pop(0)
            os.write(self.control, (command + "\n").encode())
            self.commands += 1
            with open(os.path.join(self.folder, "commands.log"), "a") as log:
                log.write(f"{self.now - self.started_at:.0f} {command}\n")
            if command == "calibrate":
                self.calibrations.append(self.now)

    # Both fans at full duty within one control cycle of the CPU passing MaxCpuTemp.
    def check_fans(self, s):
        t, temp = float(s["t"]), s["cpuTempC"]
        full = self.max_duty is not None and all(
            s["fans"][c]["duty"] == self.max_duty for c in self.fan_outputs)
        # Late when the first line showing full comes after the limit (a line the
        # helper skipped under load counts against the program).
        for crossing in list(self.pending):
            if t - crossing > FULL_WITHIN_S:
                self.crossings.append((crossing, None))
                self.pending.remove(crossing)
            elif full:
                self.crossings.append((crossing, t - crossing))
                self.pending.remove(crossing)
        if self.prev_temp is not None and self.prev_temp < self.max_temp + STATE_GRAIN_C <= temp \
                and self.started_at is not None \
                and t - self.started_at > STATE_GRACE_S:
            if full:
                self.crossings.append((t, 0.0))
            else:
                self.pending.append(t)
        self.prev_temp = temp

    # A calibration drives the fans itself, with the automatic control paused:
    # from the request to the first sample after its pause, and a cycle more.
    def calibration_spans(self):
        spans = []
        for c in self.calibrations:
            after = [x for x in self.sample_times if x >= c]
            end = c + CALIBRATION_MAX_S
            for prev, nxt in zip(after, after[1:]):
                if nxt - prev > SAMPLING_HELD_S:
                    end = nxt
                    break
            spans.append((c, end + FULL_WITHIN_S))
        return spans

    def finish_checks(self):
        spans = self.calibration_spans()
        self.late = [c for c, latency in self.crossings
                     if latency is None and not any(a <= c <= b for a, b in spans)]
        if self.late:
            raise Failure(f"the CPU passed {self.max_temp:g} C at {self.clock(self.late[0])} and the fans were not "
                          f"both at full duty within {FULL_WITHIN_S:g} simulated seconds "
                          f"({len(self.late)} of {len(self.crossings)} times)")
        warm = [kb for t, kb in self.rss if t - self.started_at >= self.args.warmup * 3600]
        if len(warm) >= 2 and warm[-1] - warm[0] >= RSS_GROWTH_LIMIT_KB:
            raise Failure(f"resident memory grew by {(warm[-1] - warm[0]) / 1024:.2f} MB after the first "
                          f"{self.args.warmup:g} h ({warm[0] / 1024:.1f} MB to {warm[-1] / 1024:.1f} MB)")
        if self.status_reads == 0 or self.samples == 0:
            raise Failure("the program published no sample")

    def summary(self, wall):
        warm = [kb for t, kb in self.rss if t - self.started_at >= self.args.warmup * 3600]
        memory = (f"RSS {warm[0] / 1024:.1f} -> {warm[-1] / 1024:.1f} MB after the first {self.args.warmup:g} h"
                  if len(warm) >= 2 else f"RSS {self.rss[-1][1] / 1024:.1f} MB at the end" if self.rss else "RSS ?")
        latencies = [lat for _, lat in self.crossings if lat is not None]
        fans = (f"{len(self.crossings)} passes of {self.max_temp:g} C, fans full within "
                f"{max(latencies):.0f} s at most" if latencies else f"no pass of {self.max_temp:g} C")
        threads = ", ".join(f"{n} {p}" for n, (p, _) in sorted(self.threads.items()))
        return (f"{self.model}: {(self.now - self.started_at) / 3600:.2f} simulated h in {wall:.0f} s; "
                f"{self.samples} status updates seen, {self.status_reads} status reads all whole; {fans}; {memory}; "
                f"{self.commands} commands ({len(self.calibrations)} calibrations); cycles: {threads}")


def run_board(args, model, index, ini, work):
    folder = os.path.join(work, model)
    os.makedirs(folder)
    run = BoardRun(args, model, index, ini, folder)
    began = time.monotonic()
    try:
        run.start()
        while run.started_at is None or run.now - run.started_at < run.hours_s:
            run.poll()
            if run.started_at is None and time.monotonic() - began > 60:
                raise Failure("no sample within 60 s of the start")
            time.sleep(args.poll)
        run.stop()
        run.finish_checks()
    except Failure as e:
        run.save_stacks()
        run.kill()
        print(f"soak: FAIL {model}: {e} (files in {folder})", flush=True)
        return False
    except BaseException:
        run.kill()
        raise
    print(f"soak: ok   {run.summary(time.monotonic() - began)}", flush=True)
    return True


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    p = argparse.ArgumentParser(prog="scripts/soak.sh", description=__doc__)
    p.add_argument("hours", type=float, help="simulated hours per board")
    p.add_argument("--boards", help="comma-separated board codes (default: every board of share/Corvane.ini)")
    p.add_argument("--speed", type=float, default=50.0,
                   help="speed factor of simulated time (default 50); a thread kept off the processor for "
                        "60/SPEED real seconds counts as stuck, so keep it modest on a busy machine")
    p.add_argument("--seed", type=int, default=1, help="seed of the scenarios and the driver (default 1)")
    p.add_argument("--build", default=os.path.join(root, "build"), help="build folder (default build/)")
    p.add_argument("--work", help="keep the run's files in this folder (default: a temporary one, "
                                  "kept only when a check fails)")
    p.add_argument("--warmup", type=float, default=1.0,
                   help="simulated hours after which resident memory may grow less than 1 MB (default 1)")
    p.add_argument("--poll", type=float, default=0.02, help="real seconds between looks (default 0.02)")
    p.add_argument("--stall", metavar="THREAD:SECONDS",
                   help="for the test of the checks: stall this worker thread at this simulated second")
    args = p.parse_args()
    args.root = root
    args.build = os.path.abspath(args.build)
    ini = read_ini(os.path.join(root, "share", "Corvane.ini"))
    models = args.boards.split(",") if args.boards else board_models(ini)
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="corvane-soak-")
    os.makedirs(work, exist_ok=True)
    print(f"soak: {args.hours:g} simulated h on {', '.join(models)} at speed {args.speed:g}, seed {args.seed}",
          flush=True)
    ok = all([run_board(args, m, i, ini, work) for i, m in enumerate(models)])
    if ok and not args.work:
        subprocess.run(["rm", "-rf", work])
    if not ok:
        print("soak: FAILED", flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
