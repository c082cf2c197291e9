"""A Python host driving the simulator through ctypes alone, as a scripting
host embedding libkalmir.so would.

Usage: python3 smoke.py <libkalmir.so> <folder of examples/three_bus> <test model library>
Exit status 0 when every check holds.
"""
import ctypes
import math
import os
import shutil
import signal
import sys
import tempfile
import threading
import time

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("check failed:", what, file=sys.stderr)


def bind(lib):
    c_int, c_double, c_char_p = ctypes.c_int, ctypes.c_double, ctypes.c_char_p
    p_double, p_int = ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_int)
    signatures = {
        "kalmir": ([c_char_p, c_char_p], c_int),
        "set_pause_time": ([c_double], c_int),
        "continue_simul": ([], c_int),
        "set_to_backup": ([], c_int),
        "set_end_simul": ([], c_int),
        "get_end_simul": ([], c_int),
        "get_sim_time": ([], c_double),
        "get_huge_double": ([], c_double),
        "get_mva_base": ([], c_double),
        "get_last_err_log": ([ctypes.c_char_p], c_int),
        "add_disturb": ([c_double, c_char_p], c_int),
        "get_volt_mag": ([c_char_p, p_double], c_int),
        "get_bus_data": ([c_char_p, c_char_p, p_double], c_int),
        "get_line_pow": ([c_char_p, p_double, p_double, p_double, p_double], c_int),
        "get_sync_int_data": ([c_char_p, c_char_p, p_int], c_int),
        "get_named_obs": ([c_char_p, c_char_p, c_char_p, p_double], c_int),
        "get_nbbus": ([], c_int),
        "get_bus_name": ([c_int, ctypes.c_char_p], c_int),
        "define_SS": ([c_int, c_char_p, c_int, c_char_p, c_int, c_char_p, c_int], c_int),
        "get_SS": ([c_int, c_int, ctypes.c_char_p], c_int),
        "initObserv": ([c_char_p], c_int),
        "addObserv": ([c_char_p], c_int),
        "finalObserv": ([], c_int),
        "c_load_MDL": ([c_char_p], c_int),
        "c_unload_MDL": ([c_char_p], c_int),
        "c_get_MDL_no": ([], c_int),
        "c_get_MDL_names": ([c_int, ctypes.c_char_p], c_int),
    }
    for name, (args, res) in signatures.items():
        fn = getattr(lib, name)
        fn.argtypes = args
        fn.restype = res
    return lib


def write_case(example, to, scheme, extra=""):
    with open(os.path.join(example, "case.dat")) as f:
        data = f.read()
    with open(to, "w") as f:
        # One thread: the case is far too small to share out.
        f.write(data.replace("$SCHEME DE ;", "$SCHEME %s ;\n$NB_THREADS 1 ;" % scheme) + extra)


def last_message(lib):
    buf = ctypes.create_string_buffer(1025)
    lib.get_last_err_log(buf)
    return buf.value.decode()


def queries(lib):
    v = ctypes.c_double()
    check(lib.get_nbbus() == 3, "three buses")
    buf = ctypes.create_string_buffer(21)
    check(lib.get_bus_name(3, buf) == 0 and buf.value == b"B", "third bus is B")
    check(lib.get_volt_mag(b"B", ctypes.byref(v)) == 0 and 0.9 < v.value < 1.1, "voltage of B")
    mag = v.value
    check(lib.get_bus_data(b"B", b"KV", ctypes.byref(v)) == 0 and abs(v.value - 400.0 * mag) < 1e-9, "KV of B")
    status = ctypes.c_int(-1)
    check(lib.get_sync_int_data(b"G1", b"STATUS", ctypes.byref(status)) == 0 and status.value == 1, "G1 in service")
    check(lib.get_named_obs(b"SYN", b"G1", b"Omegx", ctypes.byref(v)) == 1, "unknown observable")
    check(last_message(lib).endswith(" unknown observable name Omegx"), "its message")


def integrated_run(lib, example):
    write_case(example, "case_in.dat", "IN")
    with open("dist_in.txt", "w") as f:
        f.write("0.1 STOP\n")
    lib.set_pause_time(0.05)
    check(lib.kalmir(b"case_in.dat\n\n\ndist_in.txt\ntraj_in.bin\nobs.txt\n\n\n\n", b"in.trace") == 0,
          "integrated run ends")
    check(abs(lib.get_sim_time() - 0.1) < 1e-9, "it reached its end")
    lib.set_pause_time(lib.get_huge_double())
    queries(lib)


def paused_run(lib, example, library):
    """The decomposed scheme paused at 1.0 s, a fault added there, observables
    chosen there, the rest run paced by RT, with a VOLT_VAR report at the end."""
    write_case(example, "case.dat", "DE", "DCTL RT PACE 20. ;\nDCTL VOLT_VAR VV 0.1 2 ;\n")
    check(lib.c_load_MDL(library.encode()) == 0 and lib.c_get_MDL_no() == 1, "library loaded")
    names = ctypes.create_string_buffer(1285)
    check(lib.c_get_MDL_names(0, names) == 1 and names.value == library.encode(), "library listed")
    with open("dist.txt", "w") as f:
        f.write("2.0 STOP\n")
    handler = signal.getsignal(signal.SIGINT)
    check(lib.set_to_backup() == 0, "backup asked for")
    check(lib.kalmir(b"case.dat\n\n\n", b"init.trace") == 0, "initial state saved")
    v = ctypes.c_double()
    check(lib.get_volt_mag(b"B", ctypes.byref(v)) == 0 and abs(v.value - 1.0093292451055813) < 1e-12,
          "load-flow voltage at the saved point")
    lib.set_pause_time(1.0)
    code = lib.kalmir(b"dist.txt\ntraj.bin\nobs.txt\n\n\n\n", b"run1.trace")
    check(code == 112, "the run pauses")
    check(lib.get_sim_time() == 1.0, "at 1.0 s")
    check(signal.getsignal(signal.SIGINT) is handler, "SIGINT handler unchanged while paused")
    if code != 112:
        return
    queries(lib)
    check(lib.define_SS(1, b"400", 1, b"", 0, b"", 0) == 0, "sub-system defined")
    buf = ctypes.create_string_buffer(19 * 3)
    check(lib.get_SS(1, 3, buf) == 0 and buf.raw[:38] == b"A".ljust(19) + b"B".ljust(18) + b"\0", "sub-system listed")
    check(lib.c_unload_MDL(library.encode()) == -1, "no unload while paused")
    check(lib.initObserv(b"late.bin") == 0 and lib.addObserv(b"BUS *") == 0 and lib.finalObserv() == 0,
          "observables chosen at the pause")
    check(lib.add_disturb(1.05, b"FAULT BUS A 0. 20.") == 0, "fault added")
    check(lib.add_disturb(1.15, b"CLEAR BUS A") == 0, "clearing added")
    lib.set_pause_time(lib.get_huge_double())
    check(lib.continue_simul() == 0, "the run ends")
    check(lib.get_sim_time() == 2.0, "at its STOP time")
    with open("run1.trace") as f:
        log = f.read()
    check("Pausing at        1.000\n" in log, "the pause on the log")
    check("The buses with higher variability are:\n" in log, "the variability report")
    check(os.path.getsize("late.bin") > 1000, "the late trajectory")
    check(lib.c_unload_MDL(library.encode()) == -1 and lib.c_get_MDL_no() == 1, "the saved state keeps its library")


def ended_by_another_thread(lib, example):
    """A run far longer than the test, ended from another thread. The flag is
    set again until the run returns, since each full start clears it."""
    with open("dist_long.txt", "w") as f:
        f.write("100000. STOP\n")
    returned = threading.Event()
    refused = []

    def stopper():
        time.sleep(0.05)
        refused.append(lib.get_nbbus())
        refused.append(lib.get_sim_time())
        while not returned.is_set():
            lib.set_end_simul()
            time.sleep(0.001)

    t = threading.Thread(target=stopper)
    t.start()
    code = lib.kalmir(b"case_in.dat\n\n\ndist_long.txt\ntraj_long.bin\nobs.txt\n\n\n\n", b"long.trace")
    returned.set()
    t.join()
    check(code == 0, "the ended run returns 0")
    check(refused[0] == -1 and math.isnan(refused[1]), "tables refused during the run")
    check(0.0 <= lib.get_sim_time() < 100000.0, "it ended early")
    with open("traj_long.bin", "rb") as f:
        data = f.read()
    check(data.endswith(b"\x08\x00\x00\x00" + b"\x00" * 8 + b"\x08\x00\x00\x00"), "trajectory closed")


def main():
    lib = bind(ctypes.CDLL(os.path.abspath(sys.argv[1])))
    example = os.path.abspath(sys.argv[2])
    scratch = tempfile.mkdtemp(prefix="hovrin_api_smoke_")
    os.chdir(scratch)
    with open("obs.txt", "w") as f:
        f.write("BUS *\nSYNC *\n")
    handler = signal.getsignal(signal.SIGINT)

    integrated_run(lib, example)
    ended_by_another_thread(lib, example)
    # Last: once an initial state is saved, every start restores it.
    paused_run(lib, example, os.path.abspath(sys.argv[3]))

    check(signal.getsignal(signal.SIGINT) is handler, "SIGINT handler unchanged")
    if failures:
        print("%d checks failed; files kept in %s" % (len(failures), scratch), file=sys.stderr)
        return 1
    os.chdir("/")
    shutil.rmtree(scratch)
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
