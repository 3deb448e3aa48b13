"""Median wall time of whole runs of two programs, started alternately.

Usage: interleaved_wall_time.py INPUT_FILE RUNS PROGRAM FLOOR

On a shared or virtual machine the speed drifts over seconds, far more than
the difference being measured; starting the two programs turn about lets
both see the same drift.  Each run gets INPUT_FILE as standard input and
/dev/null as standard output, with no shell in between.  Prints the two
medians in microseconds.
"""
import os
import statistics
import sys
import time


def main():
    input_file, runs, programs = sys.argv[1], int(sys.argv[2]), sys.argv[3:5]
    given = os.open(input_file, os.O_RDONLY)
    discarded = os.open(os.devnull, os.O_WRONLY)
    redirections = [(os.POSIX_SPAWN_DUP2, given, 0), (os.POSIX_SPAWN_DUP2, discarded, 1)]
    times = {program: [] for program in programs}
    for run in range(runs):
        for program in programs if run % 2 == 0 else reversed(programs):
            os.lseek(given, 0, os.SEEK_SET)
            start = time.perf_counter_ns()
            child = os.posix_spawn(program, [program], {}, file_actions=redirections)
            os.waitpid(child, 0)
            times[program].append(time.perf_counter_ns() - start)
    print(*(f"{statistics.median(times[program]) / 1000:.1f}" for program in programs))


main()
