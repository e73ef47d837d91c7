"""Benchmark (run on demand, not by ctest): how fast /health and /job_progress answer while a job works.
Goal on a quiet machine: every answer within 100 ms.   python3 bench_status_speed.py"""

import statistics
import time

from standin_support import Server

GOAL_S = 0.1


def main():
    server = Server(("--test-controls", "--task-seconds", "5"))
    try:
        server.submit(task_type="text2music", audio_duration=30, seed=12)
        times = []
        for _ in range(100):
            for path in ("/health", "/job_progress"):
                started = time.monotonic()
                status, _body = server.request("GET", path, timeout=5)
                times.append(time.monotonic() - started)
                assert status == 200
            time.sleep(0.01)
        times.sort()
        print("status calls during a job: median %.1f ms, p99 %.1f ms, max %.1f ms (goal %.0f ms): %s" % (
            statistics.median(times) * 1000, times[int(len(times) * 0.99) - 1] * 1000, times[-1] * 1000, GOAL_S * 1000,
            "met" if times[-1] < GOAL_S else "missed"))
    finally:
        server.stop()


if __name__ == "__main__":
    main()
