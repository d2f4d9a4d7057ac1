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

# The waits, in ms after the window is shown, before a fresh viewer's first choice.
FIRST_WAITS = [0, 100, 300, 500, 1000, 2000]
FIRST = [f"first_{wait}" for wait in FIRST_WAITS]
# The same with the second topic chosen first, whose list the window does not fetch ahead.
SECOND_WAITS = [0, 100, 300]
SECOND = [f"second_{wait}" for wait in SECOND_WAITS]
LATER = ["viewer_topic", "viewer_message", "viewer_busy"]
# The columns, in the order each sample runs them (rotated from sample to sample).
METHODS = ["curl_new", "curl_kept", *FIRST, *SECOND, *LATER, "chromium"]
TITLES = {
    "curl_new": "curl, new connection",
    "curl_kept": "curl, kept connection",
    **{f"first_{wait}": f"first choice {wait} ms after the window shows" for wait in FIRST_WAITS},
    **{f"second_{wait}": f"the second topic chosen first, {wait} ms after the window shows"
       for wait in SECOND_WAITS},
    "viewer_topic": "topic choice, not fetched ahead",
    "viewer_message": "message choice, not fetched ahead",
    "viewer_busy": "topic choice, not fetched ahead, a message's neighbours being fetched ahead",
    "chromium": "headless Chromium, warm navigation",
}
# What each protocol's column is: its address, and what serves it.
PROTOCOLS = ["http", "https-h2", "https-h1"]
BOARDS = {
    "http": "tovrik-board, HTTP/1.1",
    "https-h2": "nginx in front of it, HTTP/2",
    "https-h1": "nginx in front of it, HTTP/1.1 only",
}
PAINT_MS = 16  # a frame at 60 Hz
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
        return self.read_line()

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


class RequestCounter:
    """The GETs that reached the server: the board's port by an nftables counter of the
    packets that begin with "GET " (http), nginx's access log (https)."""

    def __init__(self, netns, access_log):
        self.command = ["ip", "netns", "exec", netns,
                        "nft", "-j", "list", "counter", "inet", "wan_bench", "gets"]
        self.access_log = access_log

    def read(self, protocol):
        if protocol != "http":
            with open(self.access_log, "rb") as f:
                return sum(1 for _ in f)
        for item in json.loads(run(self.command))["nftables"]:
            if "counter" in item:
                return item["counter"]["packets"]
        fail("the nftables counter of GETs is missing")


def base_of(args, protocol):
    return {
        "http": f"http://{args.server}:{args.http_port}",
        "https-h2": f"https://{args.server}",
        "https-h1": f"https://{args.server}:{args.https1_port}",
    }[protocol]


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


def measure_protocol(args, protocol, syn, requests):
    base = base_of(args, protocol)
    viewer = LineProcess([args.wan_choice, "window", "--board", base])
    pages = []
    while (line := viewer.read_line()) != "ready":
        pages.append(line.split(" ", 1)[1])
    kept = LineProcess([args.wan_kept_get])
    chromium = Chromium(args.home, os.geteuid() == 0)
    kept.ask(pages[0])
    chromium.navigate(pages[0])
    choices = {m: 0 for m in METHODS}
    opened = {m: [] for m in FIRST + SECOND}

    def viewer_choice(method, command):
        milliseconds, made = viewer.ask(command).split()
        choices[method] += int(made)
        return float(milliseconds)

    ways = {
        "curl_new": lambda i: curl_new(pages[i % len(pages)]),
        "curl_kept": lambda i: float(kept.ask(pages[i % len(pages)])),
        **{f"first_{wait}": (lambda i, wait=wait: first_choice(args, "first", wait, base, opened))
           for wait in FIRST_WAITS},
        **{f"second_{wait}":
           (lambda i, wait=wait: first_choice(args, "second", wait, base, opened))
           for wait in SECOND_WAITS},
        "viewer_topic": lambda i: viewer_choice("viewer_topic", "topic"),
        "viewer_message": lambda i: viewer_choice("viewer_message", "message"),
        "viewer_busy": lambda i: viewer_choice("viewer_busy", "busy"),
        "chromium": lambda i: chromium.navigate(pages[(i + 1) % len(pages)]),
    }
    samples = {m: [] for m in METHODS}
    syns = {m: [] for m in METHODS}
    gets = {m: 0 for m in METHODS}
    count = syn.read()
    got = requests.read(protocol)
    for i in range(args.samples):
        for k in range(len(METHODS)):
            method = METHODS[(i + k) % len(METHODS)]
            samples[method].append(ways[method](i))
            before, count = count, syn.read()
            syns[method].append(count - before)
            before, got = got, requests.read(protocol)
            gets[method] += got - before
        if (i + 1) % 10 == 0:
            print(f"  {protocol}: {i + 1} of {args.samples}", flush=True)
    viewer.close()
    kept.close()
    chromium.close()
    for method in FIRST + SECOND:
        choices[method] = args.samples
    return {"samples": samples, "syns": syns, "gets": gets, "choices": choices, "opened": opened}


def first_choice(args, which, wait, base, opened):
    """A fresh viewer's first choice, of the first topic or the second: its milliseconds; the
    connections that the process had open as the rows went in are added to `opened`."""
    milliseconds, connections = run([args.wan_choice, which, str(wait), "--board", base]).split()
    opened[f"{which}_{wait}"].append(int(connections))
    return float(milliseconds)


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
    only_h1 = subprocess.run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_version}",
                              f"https://{args.server}:{args.https1_port}/"],
                             capture_output=True, text=True)
    print(f"link {args.rtt} ms: ping {rtt:.1f} ms, curl's connect {connect:.1f} ms")
    for measured, what in ((rtt, "ping"), (connect, "curl's connect time")):
        if abs(measured - args.rtt) > LINK_SLACK_MS:
            fail(f"{what} gives {measured:.1f} ms, not {args.rtt} ms")
    if verbose.returncode != 0 or "SSL connection using TLSv1.3" not in verbose.stderr:
        fail("https does not answer with TLS 1.3 and the run's CA:\n" + verbose.stderr[-2000:])
    if "using HTTP/2" not in verbose.stderr or only_h1.stdout != "1.1":
        fail(f"nginx does not answer HTTP/2 on 443 and HTTP/1.1 alone on {args.https1_port}")
    with open(args.out, "w") as f:
        json.dump({"ping": rtt, "connect": connect}, f)


def measure(args):
    syn = SynCounter(args.server_netns)
    requests = RequestCounter(args.server_netns, args.access_log)
    with open(args.link) as f:
        link = json.load(f)
    for protocol in PROTOCOLS:
        before = requests.read(protocol)
        for _ in range(3):
            run(["curl", "-sS", "-o", "/dev/null", base_of(args, protocol) + "/"])
        if requests.read(protocol) - before != 3:
            fail(f"the count of GETs over {protocol} is not what curl sent")
    result = {"rtt": args.rtt, "link": link, "protocols": {}}
    for protocol in PROTOCOLS:
        result["protocols"][protocol] = measure_protocol(args, protocol, syn, requests)
    with open(args.out, "w") as f:
        json.dump(result, f)


def figures(cell, method):
    """Median and p90 in ms, connections per run of the column, and the viewer's GETs per
    choice, the choices its harness made between the timed ones included."""
    samples = cell["samples"][method]
    choices = cell["choices"][method] or len(samples)
    return statistics.median(samples), percentile(samples, 0.9), \
        sum(cell["syns"][method]) / len(samples), cell["gets"][method] / choices


def number(value):
    return f"{value:.2f}".rstrip("0").rstrip(".")


def first_bound(cell, wait):
    """What remains at `wait` of opening a connection (curl's new connection less its kept
    one), plus curl's kept connection and the tolerance: median and p90."""
    new, kept = figures(cell, "curl_new"), figures(cell, "curl_kept")
    return tuple(max(0.0, new[k] - kept[k] - wait) + kept[k] + TOLERANCE_MS for k in (0, 1))


def targets(cell):
    """Each target of one link and protocol: (what, met)."""
    kept = figures(cell, "curl_kept")
    checks = []
    for method in FIRST:
        wait = int(method.split("_")[1])
        median, p90, _, gets = figures(cell, method)
        bound = first_bound(cell, wait)
        most = max(cell["opened"][method])
        checks.append((f"{TITLES[method]} {median:.0f} / {p90:.0f}: within what remains of the "
                       f"opening + kept curl + {TOLERANCE_MS} ms, {bound[0]:.0f} / {bound[1]:.0f}",
                       median <= bound[0] and p90 <= bound[1]))
        checks.append((f"{TITLES[method]}: at most {most} connection(s) open in a process as its "
                       "rows went in, the one opened at start", most == 1))
        checks.append((f"{TITLES[method]}: {number(gets)} GETs per choice, at most 3", gets <= 3))
    new = figures(cell, "curl_new")
    for method in SECOND:
        median, p90, _, gets = figures(cell, method)
        bound = (new[0] + TOLERANCE_MS, new[1] + TOLERANCE_MS)
        most = max(cell["opened"][method])
        checks.append((f"{TITLES[method]} {median:.0f} / {p90:.0f}: within curl's new connection "
                       f"+ {TOLERANCE_MS} ms, {bound[0]:.0f} / {bound[1]:.0f}",
                       median <= bound[0] and p90 <= bound[1]))
        checks.append((f"{TITLES[method]}: at most {most} connections open in a process as its "
                       "rows went in, the one opened at start and its own", most <= 2))
        checks.append((f"{TITLES[method]}: {number(gets)} GETs per choice, at most 3", gets <= 3))
    painted = cell["samples"]["first_1000"]
    within = sum(1 for ms in painted if ms <= PAINT_MS)
    checks.append((f"first choice 1 s after the window shows: {within} of {len(painted)} painted "
                   f"within {PAINT_MS} ms (slowest {max(painted):.1f})", within == len(painted)))
    for method in LATER:
        median, p90, _, gets = figures(cell, method)
        bound = (kept[0] + TOLERANCE_MS, kept[1] + TOLERANCE_MS)
        checks.append((f"{TITLES[method]} {median:.0f} / {p90:.0f}: within kept curl + "
                       f"{TOLERANCE_MS} ms, {bound[0]:.0f} / {bound[1]:.0f}",
                       median <= bound[0] and p90 <= bound[1]))
        checks.append((f"{TITLES[method]}: {number(gets)} GETs per choice, at most 3", gets <= 3))
    return checks


def print_table(results, methods, cell_text):
    print("| link, protocol | " + " | ".join(TITLES[m] for m in methods) + " |")
    print("|---" * (len(methods) + 1) + "|")
    for result in results:
        for protocol in PROTOCOLS:
            cell = result["protocols"][protocol]
            row = [cell_text(cell, m) for m in methods]
            print(f"| {result['rtt']} ms, {protocol} | " + " | ".join(row) + " |")
    print()


def later_text(cell, method):
    median, p90, connections, gets = figures(cell, method)
    text = f"{median:.0f} / {p90:.0f} / {max(cell['samples'][method]):.0f}, {number(connections)}"
    return text + (f", {number(gets)}" if method in LATER else "")


def first_text(cell, method):
    median, p90, _, gets = figures(cell, method)
    if method in SECOND:
        new = figures(cell, "curl_new")
        bound = (new[0] + TOLERANCE_MS, new[1] + TOLERANCE_MS)
    else:
        bound = first_bound(cell, int(method.split("_")[1]))
    return f"{median:.0f} / {p90:.0f} (≤ {bound[0]:.0f} / {bound[1]:.0f}), " \
        f"{max(cell['opened'][method])}, {max(cell['syns'][method])}, {number(gets)}"


def table(args):
    results = []
    for name in args.files:
        with open(name) as f:
            results.append(json.load(f))
    results.sort(key=lambda r: r["rtt"])
    for protocol in PROTOCOLS:
        print(f"- {protocol}: {BOARDS[protocol]}")
    print("\nChoices not fetched ahead: median / p90 / slowest in ms, TCP connections per run "
          "(SYNs at the server), GETs per choice (the viewer's)\n")
    print_table(results, ["curl_new", "curl_kept", *LATER, "chromium"], later_text)
    print("First choice of the first topic, a fresh viewer each time: median / p90 in ms (the "
          "bound), most connections open in one process as its rows went in, most connections "
          "in one process's life (SYNs at the server; over HTTP/1.1 its fetches ahead open a "
          "second after the rows), GETs per choice\n")
    print_table(results, FIRST, first_text)
    print("The second topic chosen first, whose list nobody fetched ahead: the same figures; the "
          "bound is curl's new connection + 5 ms\n")
    print_table(results, SECOND, first_text)
    for result in results:
        link = result["link"]
        samples = len(result["protocols"]["http"]["samples"]["curl_new"])
        print(f"Link {result['rtt']} ms: ping {link['ping']:.1f} ms, curl's connect time "
              f"{link['connect']:.1f} ms; {samples} samples a cell.")
    missed = 0
    print()
    for result in results:
        for protocol in PROTOCOLS:
            print(f"Targets, {result['rtt']} ms, {protocol}:")
            for what, met in targets(result["protocols"][protocol]):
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
        command.add_argument("--https1-port", type=int, required=True)
        command.add_argument("--out", required=True)
    measure_command = commands.choices["measure"]
    measure_command.add_argument("--link", required=True, help="check-link's output")
    measure_command.add_argument("--samples", type=int, required=True)
    measure_command.add_argument("--access-log", required=True, help="nginx's")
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
