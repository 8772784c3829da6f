#!/usr/bin/env python3
"""Runs scenario scripts of kelvra-sim's language against the real Kelvra.exe under Wine.

Called by tools/wine-scenarios.sh, which makes the prefix, the display and the doubles'
registration and passes them in the environment (WINE, WINEPREFIX, DISPLAY, WORK). The commands
act through the EC emulator, the WMI and Core Audio doubles and the test tools; the output is
Kelvra's trace, as the debugger output channel carries it, and the `= ` answers, in
kelvra-sim's format. README.md ("The Windows face runs scenarios") lists what each command does
here and what it cannot do.

    scenario_runner.py OUT_DIR SCENARIO...   prints PASS, DIFF or FAIL per scenario; exit code 1
                                             when one failed
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import time
from pathlib import Path

WINE = os.environ["WINE"]
WORK = Path(os.environ["WORK"])
PROGRAM_DIR = "C:\\Kelvra"
PROGRAM_FOLDER = Path(os.environ["WINEPREFIX"]) / "drive_c" / "Kelvra"
TRACE_CHANNEL = "-all,warn+seh,+timestamp"

# How long every bounded wait may take, and how long Kelvra, the doubles and the tools must be
# quiet before a command counts as done (the sim's "every thread waits"). Kelvra's longest quiet
# step inside an action is the 100 ms before an update command.
TOOL_LIMIT_S = 60
START_LIMIT_S = 60
SETTLE_LIMIT_S = 30
QUIET_S = 0.6

BUTTON_REGISTERS = {"Btn1": None, "Btn2": 0x22, "Btn3": 0x20, "Btn4": 0x21}
SESSION_EVENTS = {
    "console-connect": 1, "console-disconnect": 2, "remote-connect": 3,
    "remote-disconnect": 4, "logon": 5, "logoff": 6, "lock": 7, "unlock": 8,
}
WM_WTSSESSION_CHANGE = 0x02B1
# What Wine reports as the Windows version, by kelvra-sim's name of it (HKCU\Software\Wine,
# "Version"): a program with no compatibility entries is told 6.1 unless the prefix says more.
WINE_VERSIONS = {"6.1": "win7", "6.2": "win8", "6.3": "win81", "10.0": "win10"}

# The session the instances run in under Wine, as on the simulated panel by default.
SESSION = 1

# The differences Wine causes, by the name a scenario gives them in "# wine-differs: NAME".
# Each turns the simulated panel's output into what Wine gives.
KNOWN_DIFFERENCES = {
    # Windows tells a window the monitor's state as it registers for the monitor power setting;
    # Wine never sends WM_POWERBROADCAST.
    "no-power-notification": lambda text: text.replace(
        "Kelvra: CKelvraDlg receive WM_POWERBROADCAST\n"
        "Remove PBT_POWERSETTINGCHANGE msg action\n"
        "Kelvra: Monitor Power: 1 -> 1 (ON, Data=1)\n", ""),
    # Wine refuses the test of every display mode change (CDS_TEST gives -2): a turn of the
    # display fails at its test.
    "rotation-refused": lambda text: text.replace("Rotate OK\n", "(Flag: CDS_TEST)\n"),
    # The monitor's event of the Btn3 action's own set comes 10 ms after it, before the
    # brightness listener's restart has ended under Wine (about 21 ms): Kelvra does not write
    # the level it has just set back into the EC (the trace, and the write of the byte just read
    # with its update command in the port log).
    "btn3-echo-before-restart": lambda text: re.sub(
        r"(= \d+ ms in 0x62 -> (0x[0-9A-F]{2})\n)= \d+ ms out 0x66 0x81\n= \d+ ms out 0x62 0x20\n"
        r"= \d+ ms out 0x62 \2\n= \d+ ms out 0x66 0x8D\n", r"\1", re.sub(
            r"(\[Btn3\]Kelvra: ListenToWmiEvent_Start\(Wmi-Bri\) return OK\n)"
            r"@\[WinBri\] callback function\n\[WinBri\] current Wmi Bri value:\d+\n"
            r"\[WinBri\] write Wmi to EC:\d+\nDelay 100ms before 0x8D command\n", r"\1", text)),
}


class ScriptError(Exception):
    pass


def unescape(text):
    """Wine's C escapes of a debug string, undone."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 == len(text):
            out.append(c)
            i += 1
            continue
        n = text[i + 1]
        if n == "x" and re.match(r"[0-9a-fA-F]{2}", text[i + 2:i + 4]):
            out.append(chr(int(text[i + 2:i + 4], 16)))
            i += 4
            continue
        if n in "01234567" and re.match(r"[0-7]{3}", text[i + 1:i + 4]):
            out.append(chr(int(text[i + 1:i + 4], 8)))
            i += 4
            continue
        out.append({"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\"}.get(n, n))
        i += 2
    return "".join(out)


TRACE_LINE = re.compile(r'^(\d+\.\d+):[0-9a-f]+:warn:seh:OutputDebugStringA "(.*)"$')


class Instance:
    def __init__(self, number, arguments, log):
        self.number = number
        self.arguments = arguments
        self.log = log
        self.offset = 0
        self.partial = b""
        self.windows_id = None
        self.process = None

    def new_texts(self):
        """The (time, text) of every trace text written since the last call."""
        with open(self.log, "rb") as stream:
            stream.seek(self.offset)
            data = stream.read()
        self.offset += len(data)
        data = self.partial + data
        lines = data.split(b"\n")
        self.partial = lines.pop()
        texts = []
        for line in lines:
            match = TRACE_LINE.match(line.decode("utf-8", "replace").rstrip("\r"))
            if match:
                texts.append((float(match.group(1)), unescape(match.group(2))))
        return texts


class Runner:
    def __init__(self, out_dir, name):
        self.out_dir = out_dir
        self.name = name
        self.output = []
        self.instances = []
        self.current = None
        self.services = []
        self.pending_ports = []
        self.quiet_files = []

    # --- what the runner prints ----------------------------------------------------------
    def collect_trace(self):
        texts = []
        for instance in self.instances:
            texts.extend(instance.new_texts())
        texts.sort(key=lambda entry: entry[0])
        self.output.extend(text for _, text in texts)

    def answer(self, line):
        self.collect_trace()
        if self.output and not "".join(self.output[-1:]).endswith("\n"):
            self.output.append("\n")
        self.output.append("= " + line + "\n")

    # --- the programs --------------------------------------------------------------------
    def tool(self, name, *arguments, check=True):
        env = dict(os.environ, WINEDEBUG="-all")
        done = subprocess.run([WINE, f"{PROGRAM_DIR}\\{name}.exe", *arguments], env=env,
                              capture_output=True, text=True, timeout=TOOL_LIMIT_S)
        if check and done.returncode != 0:
            raise ScriptError(f"{name} {' '.join(arguments)}: exit code {done.returncode}: "
                              f"{done.stdout}{done.stderr}".strip())
        return done

    def start_services(self):
        for name in ("kelvra-wmi-double", "kelvra-audio-double"):
            log = WORK / f"{self.name}.{name}.log"
            process = subprocess.Popen([WINE, f"{PROGRAM_DIR}\\{name}.exe", "serve"],
                                       stdout=open(log, "wb"), stderr=subprocess.STDOUT,
                                       env=dict(os.environ, WINEDEBUG="-all"))
            self.services.append(process)
            self.quiet_files.append(log)
            self.wait_for(lambda: b"serving" in log.read_bytes(), START_LIMIT_S,
                          f"{name} serving")

    def end(self):
        for instance in self.instances:
            end_process(instance.process)
        for name in ("kelvra-wmi-double", "kelvra-audio-double"):
            self.tool(name, "quit", check=False)
        for process in self.services:
            end_process(process)

    def wait_for(self, condition, limit, what):
        deadline = time.monotonic() + limit
        while not condition():
            if time.monotonic() > deadline:
                raise ScriptError(f"{what}: not within {limit} s")
            time.sleep(0.05)

    def settle(self):
        """Waits until Kelvra, the doubles and the EC are quiet, then takes the trace."""
        files = [instance.log for instance in self.instances] + self.quiet_files
        deadline = time.monotonic() + SETTLE_LIMIT_S
        sizes = None
        quiet_since = time.monotonic()
        while time.monotonic() < deadline:
            now_sizes = [f.stat().st_size if f.exists() else 0 for f in files]
            if now_sizes != sizes:
                sizes = now_sizes
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since >= QUIET_S:
                break
            time.sleep(0.05)
        self.collect_trace()

    def take_ports(self):
        done = self.tool("kelvra-ec", "log")
        return [line for line in done.stdout.splitlines() if line.startswith(("out ", "in "))]

    def firmware_ec(self, *arguments):
        """The firmware's side of the EC, which makes no port access on the simulated panel:
        the accesses of the tool are taken out of the log."""
        self.pending_ports.extend(self.take_ports())
        done = self.tool("kelvra-ec", *arguments)
        self.take_ports()
        return done

    # --- the commands --------------------------------------------------------------------
    def run(self, script):
        for number, line in enumerate(script.splitlines(), 1):
            words = []
            for word in line.split():
                if word.startswith("#"):
                    break
                words.append(word)
            if not words:
                continue
            try:
                if self.command(words) == "quit":
                    break
            except ScriptError as error:
                raise ScriptError(f"line {number}: {error}") from None
        self.settle()

    def need_instance(self):
        if self.current is None:
            raise ScriptError("no instance was started")
        return self.current

    def command(self, words):
        verb, arguments = words[0], words[1:]
        if verb == "start":
            self.start(arguments)
        elif verb == "instance":
            index = int(arguments[0])
            if not 1 <= index <= len(self.instances):
                raise ScriptError(f"no instance {index}")
            self.current = self.instances[index - 1]
        elif verb == "winver":
            set_windows_version(arguments[0])
        elif verb == "wait":
            time.sleep(int(arguments[0], 0) / 1000)
            self.settle()
        elif verb == "panel":
            self.panel(arguments)
        elif verb == "brightness":
            self.double("kelvra-wmi-double", "brightness", *arguments)
        elif verb in ("volume", "mute"):
            self.double("kelvra-audio-double", verb, *arguments)
        elif verb == "osd":
            self.tool("kelvra-press", *arguments)
            self.settle()
        elif verb == "click":
            self.click(" ".join(arguments))
        elif verb == "session":
            self.session(arguments)
        elif verb == "ec":
            self.ec(arguments)
        elif verb in ("wmi", "audio") and arguments[:1] == ["fail"]:
            double = "kelvra-wmi-double" if verb == "wmi" else "kelvra-audio-double"
            self.tool(double, *arguments)
        elif verb == "quit":
            return "quit"
        else:
            raise ScriptError(f"'{verb}' is not available on the Windows face")
        return None

    def start(self, arguments):
        number = len(self.instances) + 1
        instance = Instance(number, arguments, WORK / f"{self.name}.kelvra{number}.log")
        known = set(self.tool("kelvra-inspect", "pids", "Kelvra.exe", check=False)
                    .stdout.split())
        env = dict(os.environ, WINEDEBUG=TRACE_CHANNEL)
        instance.process = subprocess.Popen([WINE, f"{PROGRAM_DIR}\\Kelvra.exe", *arguments],
                                            stdout=subprocess.DEVNULL,
                                            stderr=open(instance.log, "wb"), env=env)
        self.instances.append(instance)
        self.current = instance

        def started():
            text = instance.log.read_bytes()
            return (b"MainDlgInit OK" in text or b"Another instance" in text or
                    instance.process.poll() is not None)
        self.wait_for(started, START_LIMIT_S, "the start of Kelvra.exe")
        if instance.process.poll() is None and b"MainDlgInit OK" in instance.log.read_bytes():
            ids = set(self.tool("kelvra-inspect", "pids", "Kelvra.exe").stdout.split())
            new = sorted(ids - known)
            instance.windows_id = new[0] if new else None
        self.settle()

    def panel(self, arguments):
        button = arguments[0]
        if button not in BUTTON_REGISTERS:
            raise ScriptError(f"no firmware button {button}")
        register = BUTTON_REGISTERS[button]
        if register is not None and len(arguments) > 1:
            self.firmware_ec("set", hex(register), arguments[1])
        self.tool("kelvra-wmi-double", "event", f"KRO_AcpiEvent_{button}")
        self.settle()

    def double(self, tool, *arguments):
        done = self.tool(tool, *arguments)
        for line in done.stdout.splitlines():
            if line.startswith("= "):
                self.answer(line[2:])
        if len(arguments) > 1:
            self.settle()

    def click(self, name):
        instance = self.need_instance()
        controls = self.tool("kelvra-inspect", "controls", instance.windows_id).stdout
        if f'text="{name}" enabled=0' in controls:
            self.answer(f"click {name}: the button is disabled")
            return
        self.tool("kelvra-inspect", "click", instance.windows_id, name)
        self.settle()
        if instance.process.poll() is not None:
            instance.process.wait()

    def session(self, arguments):
        event = arguments[0]
        code = SESSION_EVENTS.get(event)
        if code is None:
            code = int(event, 0)
        session = int(arguments[1], 0) if len(arguments) > 1 else SESSION
        # Windows posts the notification to every registered window of the session.
        for instance in self.instances:
            if instance.windows_id and instance.process.poll() is None:
                self.tool("kelvra-inspect", "post", instance.windows_id,
                          str(WM_WTSSESSION_CHANGE), str(code), str(session))
        self.settle()

    def ec(self, arguments):
        action = arguments[0] if arguments else ""
        if action == "get" and len(arguments) == 2:
            done = self.firmware_ec("get", arguments[1])
            match = re.match(r"EC register (0x[0-9A-F]{2}) = (0x[0-9A-F]{2})", done.stdout)
            if not match:
                raise ScriptError(f"kelvra-ec get: {done.stdout}")
            self.answer(f"ec {match.group(1)} = {match.group(2)}")
        elif action == "set" and len(arguments) == 3:
            self.firmware_ec("set", arguments[1], arguments[2])
        elif action == "log" and len(arguments) == 1:
            # The emulator keeps no times: "?" stands for them, and they are not compared.
            for access in self.pending_ports + self.take_ports():
                self.answer(f"? ms {access}")
            self.pending_ports = []
        else:
            raise ScriptError(f"ec {action} is not available on the Windows face")


def set_windows_version(version):
    if version not in WINE_VERSIONS:
        raise ScriptError(f"Wine reports no Windows {version}")
    subprocess.run([WINE, "reg", "add", "HKCU\\Software\\Wine", "/v", "Version", "/d",
                    WINE_VERSIONS[version], "/f"], env=dict(os.environ, WINEDEBUG="-all"),
                   capture_output=True, timeout=TOOL_LIMIT_S, check=True)


def end_process(process):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def header(script, key):
    match = re.search(rf"^# {key}:(.*)$", script, re.MULTILINE)
    return match.group(1).split() if match else []


def prepare(path, script):
    """The options of the scenario's header that the Windows face takes."""
    options = header(script, "options")
    settings = PROGRAM_FOLDER / "Settings.ini"
    if settings.exists():
        settings.unlink()
    # kelvra-sim's default.
    set_windows_version("6.2")
    i = 0
    while i < len(options):
        option = options[i]
        if option == "--settings":
            shutil.copy(path.parent / options[i + 1], settings)
            i += 2
        elif option == "--winver":
            set_windows_version(options[i + 1])
            i += 2
        else:
            raise ScriptError(f"option {option} is not available on the Windows face")


def expected_of(path, differences):
    text = path.with_suffix(".expected").read_text()
    for name in differences:
        if name not in KNOWN_DIFFERENCES:
            raise ScriptError(f"unknown difference {name}")
        text = KNOWN_DIFFERENCES[name](text)
    return text


# What differs from run to run on either face: the times of "ec log" (the emulator keeps none),
# and process ids.
def comparable(text):
    text = re.sub(r"^= \d+ ms ", "= ? ms ", text, flags=re.MULTILINE)
    return re.sub(r"PID=[0-9A-F]+", "PID=?", text)


def reset_panel(runner):
    """The EC registers as the simulated panel's firmware starts: all 0."""
    for register in (0x20, 0x21, 0x22):
        runner.tool("kelvra-ec", "set", hex(register), "0")
    runner.take_ports()


def run_scenario(out_dir, path):
    script = path.read_text()
    differences = header(script, "wine-differs")
    runner = Runner(out_dir, path.stem)
    prepare(path, script)
    reset_panel(runner)
    runner.start_services()
    try:
        runner.run(script)
    finally:
        runner.end()
        # What the instances and the doubles logged, kept beside the output for a failure's
        # reader, also when the script stopped on an error.
        for log in [instance.log for instance in runner.instances] + runner.quiet_files:
            if log.exists():
                shutil.copy(log, out_dir / log.name)
    actual = comparable("".join(runner.output))
    (out_dir / f"{path.stem}.wine.out").write_text(actual)
    simulated = comparable(path.with_suffix(".expected").read_text())
    expected = comparable(expected_of(path, differences))
    if actual == expected:
        if differences and actual != simulated:
            return "DIFF", f"known difference: {' '.join(differences)}"
        if differences:
            return "FAIL", f"the known difference {' '.join(differences)} has gone"
        return "PASS", ""
    if differences and actual == simulated:
        return "FAIL", f"the known difference {' '.join(differences)} has gone"
    (out_dir / f"{path.stem}.wine.expected").write_text(expected)
    diff = subprocess.run(["diff", "-u", str(out_dir / f"{path.stem}.wine.expected"),
                           str(out_dir / f"{path.stem}.wine.out")],
                          capture_output=True, text=True).stdout
    return "FAIL", "the output differs:\n" + diff


def main():
    out_dir = Path(sys.argv[1])
    out_dir.mkdir(parents=True, exist_ok=True)
    failed = 0
    counts = {"PASS": 0, "DIFF": 0, "FAIL": 0}
    for name in sys.argv[2:]:
        path = Path(name)
        started = time.monotonic()
        try:
            verdict, detail = run_scenario(out_dir, path)
        except (ScriptError, subprocess.TimeoutExpired, OSError) as error:
            verdict, detail = "FAIL", str(error)
        counts[verdict] += 1
        failed += verdict == "FAIL"
        seconds = time.monotonic() - started
        print(f"{verdict} {path.stem} ({seconds:.1f} s){': ' + detail if detail else ''}",
              flush=True)
    print(f"wine-scenarios: {counts['PASS']} passed, {counts['DIFF']} known differences, "
          f"{counts['FAIL']} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
