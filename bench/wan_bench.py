"""The measuring side of wan_bench.sh, run inside the client's namespaces.

  wan_bench.py check-link ...  the round trip by ping and by curl's connect time, and
                               TLS 1.3 with the run's CA; exits 1 when the link is off
  wan_bench.py measure ...     one link, both protocols: every way of fetching a page in turn,
                               sample after sample; writes the samples as JSON
  wan_bench.py table FILE...   the Markdown table of those files and the targets; exits 1 when
                               one is missed
"""

import argparse
import json
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket

# The columns of the table, in the order each sample runs them (rotated from sample to sample).
METHODS = ["curl_new", "curl_kept", "viewer_first", "viewer_topic", "viewer_message", "chromium"]
TITLES = {
    "curl_new": "curl, new connection",
    "curl_kept": "curl, kept connection",
    "viewer_first": "viewer, first choice after start",
    "viewer_topic": "viewer, topic choice",
    "viewer_message": "viewer, message choice",
    "chromium": "headless Chromium, warm navigation",
}
PROTOCOLS = ["http", "https"]
TOLERANCE_MS = 5  # what a choice may cost beyond libcurl's kept connection
LINK_SLACK_MS = 5  # how far the measured round trip may be from the one asked for
CHROMIUM_FLAGS = [
    "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync",
]


def fail(text):
    sys.exit("wan_bench: " + text)


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        fail(f"{' '.join(command)} failed:\n{done.stderr.strip()}")
    return done.stdout


def curl_new(url):
    """One curl process, one new connection: the transfer's own time, without the process's."""
    out = run(["curl", "-sS", "-o", "/dev/null", "-H", "Accept-Encoding: gzip",
               "-w", "%{http_code} %{time_total}", url])
    status, seconds = out.split()
    if status != "200":
        fail(f"curl {url}: status {status}")
    return float(seconds) * 1e3


class LineProcess:
    """A helper program that answers one line for each line it is sent."""

    def __init__(self, command):
        self.command = command
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)

    def read_line(self):
        line = self.process.stdout.readline()
        if not line:
            self.process.wait()
            fail(f"{' '.join(self.command)} ended (status {self.process.returncode})")
        return line.strip()

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        return float(self.read_line())

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


class SynCounter:
    """The SYNs that reached the server on the link, from the nftables counter there."""

    def __init__(self, netns):
        self.command = ["ip", "netns", "exec", netns,
                        "nft", "-j", "list", "counter", "inet", "wan_bench", "syn"]

    def read(self):
        for item in json.loads(run(self.command))["nftables"]:
            if "counter" in item:
                return item["counter"]["packets"]
        fail("the nftables counter of SYNs is missing")


class Chromium:
    """Headless Chromium in a profile of its own, driven over the DevTools protocol."""

    def __init__(self, home, as_root):
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=home)
        flags = CHROMIUM_FLAGS + [f"--user-data-dir={self.profile}", "--remote-debugging-port=0"]
        if as_root:
            flags.append("--no-sandbox")
        # Its trust store is the NSS database in HOME, where the run's CA is.
        self.process = subprocess.Popen(["chromium", *flags, "about:blank"],
                                        env={**os.environ, "HOME": home},
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port = self._devtools_port()
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10) as answer:
            pages = [t for t in json.load(answer) if t["type"] == "page"]
        self.socket = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=30,
                                                  suppress_origin=True)
        self.next_id = 0
        self.events = []
        self.call("Page.enable")
        self.call("Network.enable")
        self.call("Network.setCacheDisabled", cacheDisabled=True)  # warm, but every page fetched

    def _devtools_port(self):
        active = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if os.path.exists(active):
                with open(active) as f:
                    first = f.readline().strip()
                if first:
                    return int(first)
            if self.process.poll() is not None:
                fail(f"chromium ended at start (status {self.process.returncode})")
            time.sleep(0.05)
        fail("chromium did not open its DevTools port")

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    fail(f"chromium {method}: {message['error']}")
                return message.get("result", {})
            self.events.append(message.get("method"))

    def wait_for(self, event):
        while event not in self.events:
            message = json.loads(self.socket.recv())
            self.events.append(message.get("method"))

    def navigate(self, url):
        """Milliseconds from the navigation's start to its load event, as the page timed them."""
        self.events.clear()
        self.call("Page.navigate", url=url)
        self.wait_for("Page.loadEventFired")
        timing = self.call(
            "Runtime.evaluate", returnByValue=True,
            expression="(() => { const n = performance.getEntriesByType('navigation')[0];"
                       " return [location.href, n.responseStatus, n.loadEventStart]; })()")
        href, status, load = timing["result"]["value"]
        if href != url or status != 200:
            fail(f"chromium showed {href} with status {status}, not {url}")
        return load

    def close(self):
        self.socket.close()
        self.process.terminate()
        self.process.wait(timeout=30)


def measure_protocol(args, protocol, syn):
    base = f"http://{args.server}:{args.http_port}" if protocol == "http" else \
        f"https://{args.server}"
    viewer = LineProcess([args.wan_choice, "window", "--board", base])
    pages = []
    while (line := viewer.read_line()) != "ready":
        pages.append(line.split(" ", 1)[1])
    kept = LineProcess([args.wan_kept_get])
    chromium = Chromium(args.home, os.geteuid() == 0)
    kept.ask(pages[0])
    chromium.navigate(pages[0])

    ways = {
        "curl_new": lambda i: curl_new(pages[i % len(pages)]),
        "curl_kept": lambda i: kept.ask(pages[i % len(pages)]),
        "viewer_first": lambda i: float(
            run([args.wan_choice, "first", str(args.pause_ms), "--board", base])),
        "viewer_topic": lambda i: viewer.ask("topic"),
        "viewer_message": lambda i: viewer.ask("message"),
        "chromium": lambda i: chromium.navigate(pages[(i + 1) % len(pages)]),
    }
    samples = {m: [] for m in METHODS}
    syns = {m: 0 for m in METHODS}
    count = syn.read()
    for i in range(args.samples):
        for k in range(len(METHODS)):
            method = METHODS[(i + k) % len(METHODS)]
            samples[method].append(ways[method](i))
            before, count = count, syn.read()
            syns[method] += count - before
        if (i + 1) % 10 == 0:
            print(f"  {protocol}: {i + 1} of {args.samples}", flush=True)
    viewer.close()
    kept.close()
    chromium.close()
    return {"samples": samples, "syns": syns}


def percentile(samples, fraction):
    """The nearest-rank percentile."""
    ordered = sorted(samples)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


def check_link(args):
    ping = run(["ping", "-c", "10", "-i", "0.2", "-q", args.server])
    rtt = float(re.search(r"= [\d.]+/([\d.]+)/", ping).group(1))
    connects = []
    for _ in range(5):
        out = run(["curl", "-sS", "-o", "/dev/null", "-w", "%{time_connect}",
                   f"http://{args.server}:{args.http_port}/"])
        connects.append(float(out) * 1e3)
    connect = statistics.median(connects)
    verbose = subprocess.run(["curl", "-sSv", "-o", "/dev/null", f"https://{args.server}/"],
                             capture_output=True, text=True)
    print(f"link {args.rtt} ms: ping {rtt:.1f} ms, curl's connect {connect:.1f} ms")
    for measured, what in ((rtt, "ping"), (connect, "curl's connect time")):
        if abs(measured - args.rtt) > LINK_SLACK_MS:
            fail(f"{what} gives {measured:.1f} ms, not {args.rtt} ms")
    if verbose.returncode != 0 or "SSL connection using TLSv1.3" not in verbose.stderr:
        fail("https does not answer with TLS 1.3 and the run's CA:\n" + verbose.stderr[-2000:])
    with open(args.out, "w") as f:
        json.dump({"ping": rtt, "connect": connect}, f)


def measure(args):
    syn = SynCounter(args.server_netns)
    with open(args.link) as f:
        link = json.load(f)
    result = {"rtt": args.rtt, "link": link, "pause_ms": args.pause_ms, "protocols": {}}
    for protocol in PROTOCOLS:
        result["protocols"][protocol] = measure_protocol(args, protocol, syn)
    with open(args.out, "w") as f:
        json.dump(result, f)


def figures(cell, method):
    samples = cell["samples"][method]
    return statistics.median(samples), percentile(samples, 0.9), \
        cell["syns"][method] / len(samples)


def connections(per_choice):
    return f"{per_choice:.2f}".rstrip("0").rstrip(".")


def targets(rtt, protocol, cell):
    """Each target of the row: (what, met)."""
    kept = figures(cell, "curl_kept")
    browser = figures(cell, "chromium")
    checks = []
    for method in ("viewer_first", "viewer_topic", "viewer_message"):
        extra = rtt if method == "viewer_first" and protocol == "https" else 0
        median, p90, _ = figures(cell, method)
        bound = (kept[0] + TOLERANCE_MS + extra, kept[1] + TOLERANCE_MS + extra)
        ahead = (browser[0] + extra, browser[1] + extra)
        within = median <= bound[0] and p90 <= bound[1]
        before = median < ahead[0] and p90 < ahead[1]
        more = f" + one round trip ({rtt} ms)" if extra else ""
        checks.append((f"{TITLES[method]} {median:.0f} / {p90:.0f}: within curl's kept "
                       f"connection + {TOLERANCE_MS} ms{more}, {bound[0]:.0f} / {bound[1]:.0f}",
                       within))
        checks.append((f"{TITLES[method]} {median:.0f} / {p90:.0f}: ahead of Chromium{more}, "
                       f"{ahead[0]:.0f} / {ahead[1]:.0f}", before))
    return checks


def table(args):
    results = []
    for name in args.files:
        with open(name) as f:
            results.append(json.load(f))
    results.sort(key=lambda r: r["rtt"])
    print("median / p90 in ms, TCP connections per choice (SYNs at the server)\n")
    print("| link | " + " | ".join(TITLES[m] for m in METHODS) + " |")
    print("|---" * (len(METHODS) + 1) + "|")
    for result in results:
        for protocol in PROTOCOLS:
            cell = result["protocols"][protocol]
            row = []
            for method in METHODS:
                median, p90, per_choice = figures(cell, method)
                row.append(f"{median:.0f} / {p90:.0f}, {connections(per_choice)}")
            print(f"| {result['rtt']} ms, {protocol} | " + " | ".join(row) + " |")
    print()
    for result in results:
        link = result["link"]
        samples = len(result["protocols"]["http"]["samples"]["curl_new"])
        print(f"Link {result['rtt']} ms: ping {link['ping']:.1f} ms, curl's connect time "
              f"{link['connect']:.1f} ms; {samples} samples a cell; the first choice "
              f"{result['pause_ms']} ms after the window is shown.")
    missed = 0
    print()
    for result in results:
        for protocol in PROTOCOLS:
            print(f"Targets, {result['rtt']} ms, {protocol}:")
            for what, met in targets(result["rtt"], protocol, result["protocols"][protocol]):
                missed += not met
                print(f"- {'met' if met else '**missed**'}: {what}")
    print(f"\n{missed} targets missed" if missed else "\nevery target met")
    return 1 if missed else 0


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("check-link", "measure"):
        command = commands.add_parser(name)
        command.add_argument("--rtt", type=int, required=True)
        command.add_argument("--server", required=True)
        command.add_argument("--http-port", type=int, required=True)
        command.add_argument("--out", required=True)
    measure_command = commands.choices["measure"]
    measure_command.add_argument("--link", required=True, help="check-link's output")
    measure_command.add_argument("--samples", type=int, required=True)
    measure_command.add_argument("--pause-ms", type=int, required=True)
    measure_command.add_argument("--server-netns", required=True)
    measure_command.add_argument("--wan-choice", required=True)
    measure_command.add_argument("--wan-kept-get", required=True)
    measure_command.add_argument("--home", required=True)
    commands.add_parser("table").add_argument("files", nargs="+")
    args = parser.parse_args()
    if args.command == "check-link":
        check_link(args)
    elif args.command == "measure":
        measure(args)
    else:
        sys.exit(table(args))


if __name__ == "__main__":
    main()
