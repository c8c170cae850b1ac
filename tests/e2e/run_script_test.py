#!/usr/bin/env python3
"""scripts/run with stand-ins for the package tools, cmake, ninja and the
programs on PATH: what a start runs before the window, by what the build
folder and dpkg's database hold. A second start with nothing changed installs
nothing and runs no configure."""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))

# Each stand-in notes its name and arguments, one call a line.
NOTE = 'printf "%s" "$(basename "$0")" >>"$CALLS"; printf " %s" "$@" >>"$CALLS"; echo >>"$CALLS"\n'

# dpkg-query answers for every package it is asked about, as installed but
# for those MISSING names.
DPKG_QUERY = NOTE + r'''
for a in "$@"; do
  case $a in -*) continue ;; esac
  if [[ " $MISSING " == *" $a "* ]]; then echo "$a unknown ok not-installed"; else echo "$a install ok installed"; fi
done
'''

# The programs the build makes: the service notes how it was started.
PROGRAM = NOTE + 'echo "until-stopped=${CORVANE_RUN_UNTIL_STOPPED:-}" >>"$CALLS"\n'

# cmake's configure writes build.ninja; ninja makes the programs.
CMAKE = NOTE + r'''
while (($#)); do [[ $1 == -B ]] && { mkdir -p "$2"; : >"$2/build.ninja"; }; shift; done
'''
NINJA = NOTE + r'''
while (($#)); do
  if [[ $1 == -C ]]; then
    mkdir -p "$2/service" "$2/ui/shell"
    cp "$STANDINS/program" "$2/service/CorvaneSvc"
    cp "$STANDINS/program" "$2/ui/shell/CorvaneUI"
  fi
  shift
done
'''


def write_program(path, body):
    with open(path, "w", encoding="utf-8") as f:
        f.write("#!/usr/bin/env bash\n" + body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


class SecondStart(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.standins = os.path.join(self.tmp.name, "bin")
        os.mkdir(self.standins)
        for name, body in [("dpkg-query", DPKG_QUERY), ("apt-get", NOTE), ("sudo", NOTE + '"$@"\n'),
                           ("cmake", CMAKE), ("ninja", NINJA), ("program", PROGRAM)]:
            write_program(os.path.join(self.standins, name), body)
        self.build = os.path.join(self.tmp.name, "build")
        self.calls = os.path.join(self.tmp.name, "calls")

    def tearDown(self):
        self.tmp.cleanup()

    def start(self, missing=""):
        """One scripts/run without a display; its calls and standard error."""
        open(self.calls, "w").close()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(PATH=self.standins + ":/usr/bin:/bin", CALLS=self.calls, STANDINS=self.standins,
                   MISSING=missing, CORVANE_BUILD_DIR=self.build)
        run = subprocess.run([os.path.join(SOURCE, "scripts", "run")], env=env, capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(self.calls, encoding="utf-8") as f:
            return [line.split(" ") for line in f.read().splitlines()], run.stderr

    def names(self, calls):
        return [call[0] for call in calls]

    def test_each_start_runs_only_what_is_missing(self):
        first_build = "building the programs (Release) for the first time"
        # The first start: packages there, no build folder yet.
        calls, said = self.start()
        self.assertIn(first_build, said)
        configure = [c for c in calls if c[0] == "cmake"]
        self.assertEqual(len(configure), 1, calls)
        self.assertIn("-B", configure[0])
        self.assertLess(self.names(calls).index("cmake"), self.names(calls).index("ninja"))
        self.assertNotIn("apt-get", self.names(calls))

        # The second start with nothing changed: one look at dpkg, the build
        # straight through ninja, then the service, which runs until stopped.
        calls, said = self.start()
        self.assertNotIn(first_build, said)
        self.assertEqual(self.names(calls), ["dpkg-query", "ninja", "CorvaneSvc", "until-stopped=1"], calls)
        self.assertEqual(calls[1][1:3], ["-C", self.build])
        self.assertEqual(calls[2][1:], ["/run"])

        # A package gone since: it alone is installed, and still no configure.
        calls, said = self.start(missing="libpcre2-dev")
        installs = [c for c in calls if c[0] == "apt-get" and "install" in c]
        self.assertEqual(len(installs), 1, calls)
        self.assertEqual(installs[0][-1], "libpcre2-dev")
        self.assertNotIn("cmake", self.names(calls))


if __name__ == "__main__":
    unittest.main()
