#!/usr/bin/env python3
"""The HTTP path beside a top web server: wrk calls the server's probe (a 5-byte POST to /Bin,
answered "PROBEDOK") and nginx-light serving the same 8-byte answer, one connection per request,
in alternating rounds of one run, so that other load on the machine weighs on both alike. Prints
each round, the medians and the ratios (server / nginx)."""
import argparse
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answers_probe(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.sendall(b"POST /Bin HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nprobe")
            reply = b""
            while chunk := s.recv(4096):
                reply += chunk
            return reply.endswith(b"PROBEDOK")
    except OSError:
        return False


def wait_for(port, process, what):
    for _ in range(300):  # 30 s at most
        if process.poll() is not None:
            sys.exit(f"{what} ended at start (exit code {process.returncode})")
        if answers_probe(port):
            return
        time.sleep(0.1)
    sys.exit(f"{what} did not answer the probe within 30 s")


def start_server(executable, folder):
    port = free_port()
    home = os.path.join(folder, "server")
    os.mkdir(home)
    with open(os.path.join(home, "Tavrin.INI"), "w", newline="") as ini:
        ini.write(f"[Server Zelvantas]\r\nPuerto={port}\r\n")
    env = dict(os.environ, ZELVANTAS_HOME=home)
    log = open(os.path.join(home, "server.log"), "w")
    process = subprocess.Popen([executable, "-standalone"], cwd=home, env=env, stdout=log, stderr=log)
    wait_for(port, process, "the server")
    return port, process


def start_nginx(folder):
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    port = free_port()
    prefix = os.path.join(folder, "nginx")
    os.mkdir(prefix)
    with open(os.path.join(HERE, "nginx.conf")) as f:
        config = f.read().replace("@PORT@", str(port)).replace("@FOLDER@", prefix)
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w") as f:
        f.write(config)
    process = subprocess.Popen([nginx, "-p", prefix, "-c", conf], stdout=subprocess.DEVNULL,
                               stderr=open(os.path.join(prefix, "stderr.log"), "w"))
    wait_for(port, process, "nginx")
    return port, process


UNITS = {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}


def ms(text):
    number, unit = re.fullmatch(r"([\d.]+)(us|ms|s|m)", text).groups()
    return float(number) * UNITS[unit]


def run_wrk(port, seconds, connections, threads):
    out = subprocess.run(["wrk", "--latency", "-t", str(threads), "-c", str(connections), "-d", f"{seconds}s",
                          "-s", os.path.join(HERE, "probe.lua"), f"http://127.0.0.1:{port}/Bin"],
                         capture_output=True, text=True, check=True).stdout
    latency = re.search(r"Latency\s+(\S+)\s+(\S+)\s+(\S+)", out)
    result = {
        "rate": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)),
        "p50": ms(re.search(r"\s50%\s+(\S+)", out).group(1)),
        "p99": ms(re.search(r"\s99%\s+(\S+)", out).group(1)),
        "max": ms(latency.group(3)),
        "errors": 0,
    }
    if m := re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out):
        result["errors"] += sum(int(x) for x in m.groups())
    if m := re.search(r"Non-2xx or 3xx responses: (\d+)", out):
        result["errors"] += int(m.group(1))
    return result


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--server", default="build/src/server/serverzelvantas")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=3, help="length of each wrk run")
    parser.add_argument("--connections", type=int, default=64)
    parser.add_argument("--threads", type=int, default=4, help="wrk's threads")
    args = parser.parse_args()
    if not shutil.which("wrk"):
        sys.exit("wrk is not installed (scripts/install-deps)")

    folder = tempfile.mkdtemp(prefix="zelvantas-http-bench-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    processes = []
    try:
        server_port, server = start_server(os.path.abspath(args.server), folder)
        processes.append(server)
        nginx_port, nginx = start_nginx(folder)
        processes.append(nginx)
        print(f"HTTP probe: wrk, {args.connections} connections, {args.threads} threads, one request per "
              f"connection, {args.rounds} rounds of {args.seconds} s each, {os.cpu_count()} cores")
        print(f"{'round':<6} {'target':<8} {'req/s':>10} {'p50 ms':>8} {'p99 ms':>8} {'max ms':>8} {'errors':>7}")
        results = {"server": [], "nginx": []}
        targets = [("server", server_port), ("nginx", nginx_port)]
        for r in range(args.rounds):
            # Each goes first every other round.
            for name, port in (targets if r % 2 == 0 else targets[::-1]):
                res = run_wrk(port, args.seconds, args.connections, args.threads)
                results[name].append(res)
                print(f"{r + 1:<6} {name:<8} {res['rate']:>10.0f} {res['p50']:>8.2f} {res['p99']:>8.2f} "
                      f"{res['max']:>8.2f} {res['errors']:>7}", flush=True)
        print()
        print(f"{'median':<15} {'req/s':>10} {'p50 ms':>8} {'p99 ms':>8} {'max ms':>8} {'errors':>7}")
        medians = {}
        for name in ("server", "nginx"):
            rows = results[name]
            medians[name] = {k: statistics.median(row[k] for row in rows) for k in ("rate", "p50", "p99", "max")}
            m = medians[name]
            print(f"{name:<15} {m['rate']:>10.0f} {m['p50']:>8.2f} {m['p99']:>8.2f} {m['max']:>8.2f} "
                  f"{sum(row['errors'] for row in rows):>7}")
        per_round = [s["rate"] / n["rate"] for s, n in zip(results["server"], results["nginx"])]
        s, n = medians["server"], medians["nginx"]
        print(f"\nserver / nginx: req/s {statistics.median(per_round):.2f}x (median of the rounds' ratios; "
              f"rounds {', '.join(f'{x:.2f}' for x in per_round)}), p50 {s['p50'] / n['p50']:.2f}x, "
              f"p99 {s['p99'] / n['p99']:.2f}x, max {s['max'] / n['max']:.2f}x")
        failed = any(row["errors"] for rows in results.values() for row in rows)
    finally:
        codes = [stop(p) for p in processes]
        shutil.rmtree(folder, ignore_errors=True)
    if processes and codes[0] != 0:
        sys.exit(f"the server ended with exit code {codes[0]}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
