#!/usr/bin/python3
"""Tells a failed Windows test run whose only failures are Wine's own crash
at process exit.

Wine 8.0 now and then crashes while a process ends: the main thread is in
NtTerminateProcess, the server stops the process's other threads with a
signal, and the signal handler of one of them faults in NtCurrentTeb. The
loader (/usr/lib/wine/wine) then dies of SIGSEGV, which CTest reports as
"Exception: SegFault", after the program itself has ended; more often the
more Wine processes run at once. A fault of the program under test is a
Windows exception instead, which Wine turns into an exit status, never into
a signal of its own.

A failed test counts as that crash only when CTest reports a SegFault and
its output ends with Google Test's verdict that every test passed. Any
other failure is an ordinary one.

Usage: wine_exit_crashes.py CONSOLE_LOG LAST_TEST_LOG
  CONSOLE_LOG    what `ctest --output-log` wrote
  LAST_TEST_LOG  Testing/Temporary/LastTest.log of the same run
Prints the numbers of the crashed tests, one a line, and ends with 0 when
every failure is that crash; names any other failure on standard error and
ends with 1.
"""
import re
import sys

# A test's name is its first word: a value-parameterized test's goes on
# with "# GetParam() = ...", before the dots that lead to the verdict.
RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#(\d+): (\S+).* \.+(?:\*\*\*|\s+)(\S.*?)\s+[\d.]+ sec\s*$")
BLOCK_START = re.compile(r"^\d+/\d+ Test: (\S+)")
PASSED = re.compile(r"^\[  PASSED  \] \d+ tests?\.$")


def read_results(path):
    """(number, name, verdict) of every finished test, in order."""
    results = []
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = RESULT.match(line)
            if match:
                results.append((int(match.group(1)), match.group(2), match.group(3).strip()))
    return results


def read_outputs(path):
    """The output of every test, by name."""
    outputs, name, lines, inside = {}, None, [], False
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            line = line.rstrip("\n")
            start = BLOCK_START.match(line)
            if start:
                name, lines, inside = start.group(1), [], False
            elif name is not None and line == "Output:":
                inside = None  # the ruler line follows
            elif inside is None:
                inside = True
            elif inside and line == "<end of output>":
                outputs[name] = lines
                name, inside = None, False
            elif inside:
                lines.append(line)
    return outputs


def ended_passing(lines):
    if any(line.startswith("[  FAILED  ]") for line in lines):
        return False
    verdicts = [line for line in lines if line.strip()]
    return bool(verdicts) and PASSED.match(verdicts[-1]) is not None


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    outputs = read_outputs(sys.argv[2])
    crashed, ordinary = [], []
    for number, name, verdict in read_results(sys.argv[1]):
        if verdict in ("Passed", "Skipped"):
            continue
        if verdict == "Exception: SegFault" and ended_passing(outputs.get(name, [])):
            crashed.append(number)
        else:
            ordinary.append(f"{name}: {verdict}")
    for failure in ordinary:
        print(f"ordinary failure: {failure}", file=sys.stderr)
    for number in crashed:
        print(number)
    return 1 if ordinary or not crashed else 0


if __name__ == "__main__":
    sys.exit(main())
