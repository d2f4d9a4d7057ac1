#!/usr/bin/env bash
# The viewer's choices over a delayed link, beside curl and headless Chromium fetching the same
# pages; prints a Markdown table and the targets. Needs root: it makes three network namespaces,
#   client (10.77.0.1) ─veth─ link ─veth─ server (10.77.0.2)
# where the link namespace bridges each veth to a tap of its own vde_switch and wirefilter
# delays each direction between the two switches. The server namespace runs tovrik-board over
# http and nginx in front of it over https (TLS 1.3, a certificate of a CA made for the run), with
# HTTP/2 on port 443 and HTTP/1.1 alone on 8443;
# the client trusts that CA only inside a mount namespace of its own. Both ends use the TCP
# congestion control NAME (default cubic, the kernel's own default) whatever this machine's is:
# BBR paces a burst of segments after an idle spell, and so puts its own milliseconds into a
# choice beside pages on their way. Nothing outside the namespaces is reached or changed but the
# machine's list of congestion controls a namespace may take, which gains NAME for the run when
# it lacks it; everything goes, and that list is set back, on exit.
#
#   sudo bench/link/wan_bench.sh [--samples N] [--build DIR] [--keys] [--congestion NAME]
#
# N samples per cell (default 25, at most 26: two choices of each sample take a message row that
# neither they nor its neighbours were fetched, every third row of the four topics); DIR is the build folder (default build-bench) with
# tovrik-board, wan_choice and wan_kept_get built. The exit status is 1 when a target is missed.
# --keys measures only the reading down a topic with the arrow keys (wan_choice keys): N / 20
# runs of 20 keys, one every 500 ms, for each link and protocol; the target is 95 % of the keys
# painted within 16 ms.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
samples=25
build=$here/../../build-bench
keys=0
congestion=cubic
while [ $# -gt 0 ]; do
  case $1 in
    --samples) samples=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --keys) keys=1; shift ;;
    --congestion) congestion=$2; shift 2 ;;
    *) echo "usage: $0 [--samples N] [--build DIR] [--keys] [--congestion NAME]" >&2; exit 2 ;;
  esac
done
[[ $samples =~ ^[1-9][0-9]*$ ]] || { echo "wan_bench: --samples takes a whole number" >&2; exit 2; }
if [ "$keys" -eq 0 ] && [ "$samples" -gt 26 ]; then
  echo "wan_bench: --samples is at most 26, as the message rows not yet fetched run out" >&2
  exit 2
fi
build=$(cd "$build" && pwd)

links=(50 150)  # round trips in ms
keys_pause_ms=500  # of the event loop before each arrow key
client_ip=10.77.0.1
server_ip=10.77.0.2
board_port=8061
https1_port=8443  # nginx without HTTP/2
python=/usr/bin/python3  # Debian's, which has python3-websocket

die() { echo "wan_bench: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root for its network namespaces: sudo $0"
for program in board/tovrik-board bench/link/wan_choice bench/link/wan_kept_get; do
  [ -x "$build/$program" ] || die "$build/$program is missing; build it with:
  cmake --preset bench && cmake --build build-bench --target tovrik-board wan_choice wan_kept_get"
done

packages=(vde2 nftables nginx curl iproute2 iputils-ping openssl libnss3-tools util-linux)
[ "$keys" -eq 1 ] || packages+=(chromium python3-websocket)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "wan_bench: installing the Debian packages it needs: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# No proxy may stand between the client and the server namespace.
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY

run=$(mktemp -d /tmp/wan_bench.XXXXXX)
chmod 755 "$run"  # nginx's workers run as nobody
ns_client=wanb-client-$$
ns_link=wanb-link-$$
ns_server=wanb-server-$$

stop_pidfile() {
  if [ -s "$1" ]; then kill "$(cat "$1")" 2>/dev/null || true; fi
}
# Every process in the run's namespaces is one of the run's.
processes_in_namespaces() {
  for ns in "$ns_client" "$ns_server" "$ns_link"; do
    if [ -e "/run/netns/$ns" ]; then ip netns pids "$ns"; fi
  done
}
stop_processes() {
  local pids
  pids=$(processes_in_namespaces)
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086  # one pid a word
  kill "$1" $pids 2>/dev/null
  for _ in $(seq 50); do
    [ -z "$(processes_in_namespaces)" ] && return 0
    sleep 0.1
  done
  return 1
}
allowed_before=  # the machine's list of congestion controls, when the run added to it
cleanup() {
  set +e
  stop_processes -TERM || stop_processes -KILL
  for ns in "$ns_client" "$ns_server" "$ns_link"; do
    if [ -e "/run/netns/$ns" ]; then ip netns del "$ns"; fi
  done
  if [ -n "$allowed_before" ]; then
    sysctl -qw net.ipv4.tcp_allowed_congestion_control="$allowed_before"
  fi
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

in_client() { ip netns exec "$ns_client" "$@"; }
in_link() { ip netns exec "$ns_link" "$@"; }
in_server() { ip netns exec "$ns_server" "$@"; }

make_namespaces() {
  for ns in "$ns_client" "$ns_link" "$ns_server"; do
    ip netns add "$ns"
    ip -n "$ns" link set lo up
  done
  ip -n "$ns_link" link add lc type veth peer name c0 netns "$ns_client"
  ip -n "$ns_link" link add ls type veth peer name s0 netns "$ns_server"
  ip -n "$ns_client" addr add "$client_ip/24" dev c0
  ip -n "$ns_server" addr add "$server_ip/24" dev s0
  ip -n "$ns_client" link set c0 up
  ip -n "$ns_server" link set s0 up
  for side in c s; do
    ip -n "$ns_link" tuntap add dev "tap$side" mode tap
    ip -n "$ns_link" link add "br$side" type bridge
    ip -n "$ns_link" link set "l$side" master "br$side"
    ip -n "$ns_link" link set "tap$side" master "br$side"
    for dev in "l$side" "tap$side" "br$side"; do ip -n "$ns_link" link set "$dev" up; done
    in_link vde_switch --sock "$run/vde-$side" --tap "tap$side" --rcfile /dev/null \
      --daemon --pidfile "$run/vde-$side.pid"
  done
  set_congestion
}

# A namespace other than the first may only take a congestion control the machine allows.
set_congestion() {
  local allowed
  allowed=$(sysctl -n net.ipv4.tcp_allowed_congestion_control)
  if [[ " $allowed " != *" $congestion "* ]]; then
    sysctl -qw net.ipv4.tcp_allowed_congestion_control="$allowed $congestion" ||
      die "the kernel has no TCP congestion control \"$congestion\""
    allowed_before=$allowed
  fi
  for ns in "$ns_client" "$ns_server"; do
    ip netns exec "$ns" sysctl -qw net.ipv4.tcp_congestion_control="$congestion" ||
      die "$ns cannot take the TCP congestion control \"$congestion\""
  done
  echo "wan_bench: TCP congestion control $congestion at both ends"
}

# wirefilter between the two switches, half the round trip in each direction.
set_link() {
  stop_pidfile "$run/wirefilter.pid"
  rm -f "$run/wirefilter.pid"
  sleep 0.2
  in_link wirefilter -v "$run/vde-c:$run/vde-s" -d $(($1 / 2)) --daemon \
    --pidfile "$run/wirefilter.pid"
  for _ in $(seq 50); do
    in_client ping -c 1 -W 1 "$server_ip" >/dev/null 2>&1 && return 0
  done
  die "the link does not carry packets"
}

# The counters of SYNs, and of the board's GETs over http, that reach the server over the link
# (a GET's first segment, past a TCP header of 32 bytes with its time stamps); tovrik-board
# listens on 127.0.0.1 only, so the link's port is forwarded to it.
server_firewall() {
  in_server sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.s0.route_localnet=1
  in_server nft -f - <<EOF
table inet wan_bench {
  counter syn { }
  counter gets { }
  chain count {
    type filter hook prerouting priority raw; policy accept;
    iifname "s0" tcp flags & (syn | ack) == syn counter name "syn"
    iifname "s0" tcp dport $board_port @th,256,32 0x47455420 counter name "gets"
  }
  chain forward_board {
    type nat hook prerouting priority dstnat; policy accept;
    iifname "s0" ip daddr $server_ip tcp dport $board_port dnat ip to 127.0.0.1:$board_port
  }
}
EOF
}

make_certificates() {
  local pki=$run/pki
  mkdir -p "$pki"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=wan_bench CA for one run" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign" -keyout "$pki/ca.key" -out "$pki/ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$server_ip" \
    -keyout "$pki/server.key" -out "$pki/server.csr" 2>/dev/null
  openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" \
    -CAcreateserial -days 2 -out "$pki/server.pem" \
    -extfile <(printf 'subjectAltName=IP:%s\nextendedKeyUsage=serverAuth\n' "$server_ip") \
    2>/dev/null
  chmod 644 "$pki"/*
  # The client's trust store: the system's with the CA added, bind-mounted over /etc/ssl/certs
  # in the client's mount namespace only (libcurl), and an NSS database in its HOME (Chromium).
  cp -a /etc/ssl/certs "$run/certs"
  cp "$pki/ca.pem" "$run/certs/wan_bench_ca.pem"
  cat "$pki/ca.pem" >>"$run/certs/ca-certificates.crt"
  openssl rehash "$run/certs" 2>/dev/null
  mkdir -p "$run/home/.pki/nssdb"
  certutil -d "sql:$run/home/.pki/nssdb" -N --empty-password
  certutil -d "sql:$run/home/.pki/nssdb" -A -t "C,," -n "wan_bench CA" -i "$pki/ca.pem"
}

start_board() {
  ip netns exec "$ns_server" "$build/board/tovrik-board" --port "$board_port" \
    >"$run/board.log" 2>&1 &
  echo $! >"$run/board.pid"
  for _ in $(seq 100); do
    grep -q listening "$run/board.log" && return 0
    sleep 0.05
  done
  die "tovrik-board did not start: $(cat "$run/board.log")"
}

start_nginx() {
  local n=$run/nginx
  mkdir -p "$n"
  cat >"$n/to_board.conf" <<EOF
location / {
  proxy_pass http://board;
  proxy_http_version 1.1;
  proxy_set_header Connection "";
  proxy_buffers 16 64k;
  proxy_max_temp_file_size 0;
}
EOF
  cat >"$n/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $run/nginx.pid;
error_log $n/error.log;
events { worker_connections 256; }
http {
  access_log $n/access.log;
  client_body_temp_path $n/body;
  proxy_temp_path $n/proxy;
  fastcgi_temp_path $n/fastcgi;
  uwsgi_temp_path $n/uwsgi;
  scgi_temp_path $n/scgi;
  upstream board {
    server 127.0.0.1:$board_port;
    keepalive 8;
  }
  server {
    listen $server_ip:443 ssl http2;
    ssl_certificate $run/pki/server.pem;
    ssl_certificate_key $run/pki/server.key;
    ssl_protocols TLSv1.3;
    include $n/to_board.conf;
  }
  server {
    listen $server_ip:$https1_port ssl;
    ssl_certificate $run/pki/server.pem;
    ssl_certificate_key $run/pki/server.key;
    ssl_protocols TLSv1.3;
    include $n/to_board.conf;
  }
}
EOF
  ip netns exec "$ns_server" nginx -p "$n/" -c "$n/nginx.conf" -e "$n/error.log" &
  for _ in $(seq 100); do
    [ -s "$run/nginx.pid" ] && return 0
    sleep 0.05
  done
  die "nginx did not start: $(cat "$n/error.log")"
}

# A command in the client's namespaces: its network, and a mount namespace of its own in which
# /etc/ssl/certs is the run's trust store.
in_client_with_ca() {
  # shellcheck disable=SC2016  # expanded by the inner shell
  in_client unshare --mount --propagation private \
    sh -c 'mount --bind "$0" /etc/ssl/certs && exec "$@"' "$run/certs" "$@"
}

make_namespaces
server_firewall
make_certificates
start_board
start_nginx

export XDG_RUNTIME_DIR=$run/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"

# Each key's milliseconds from the key to its body painted, a line each.
read_down() {
  local base=$1 out=$2
  for _ in $(seq $((samples / 20 > 0 ? samples / 20 : 1))); do
    in_client_with_ca "$build/bench/link/wan_choice" keys "$keys_pause_ms" --board "$base" >>"$out"
  done
}
if [ "$keys" -eq 1 ]; then
  echo "| link | keys painted within 16 ms | median / p90 / slowest, ms |"
  echo "|---|---|---|"
  missed=0
  for rtt in "${links[@]}"; do
    set_link "$rtt"
    for protocol in http https-h2 https-h1; do
      case $protocol in
        http) base=http://$server_ip:$board_port ;;
        https-h2) base=https://$server_ip ;;
        https-h1) base=https://$server_ip:$https1_port ;;
      esac
      : >"$run/keys-$rtt-$protocol"
      read_down "$base" "$run/keys-$rtt-$protocol"
      sort -n "$run/keys-$rtt-$protocol" | awk -v link="$rtt ms, $protocol" '
        { ms[NR] = $1; if ($1 <= 16) within++ }
        END {
          printf "| %s | %d of %d (%.0f %%) | %.1f / %.1f / %.1f |\n", link, within, NR,
            100 * within / NR, ms[int((NR + 1) / 2)], ms[int(NR * 0.9 + 0.999)], ms[NR]
          exit (within < 0.95 * NR)
        }' || missed=$((missed + 1))
    done
  done
  echo
  [ "$missed" -eq 0 ] && echo "every target met" || echo "$missed targets missed"
  exit $((missed > 0))
fi

common=(--server "$server_ip" --http-port "$board_port" --https1-port "$https1_port")
for rtt in "${links[@]}"; do
  set_link "$rtt"
  in_client_with_ca "$python" "$here/wan_bench.py" check-link --rtt "$rtt" "${common[@]}" \
    --out "$run/link-$rtt.json"
  echo "measuring at $rtt ms, $samples samples a cell"
  in_client_with_ca "$python" "$here/wan_bench.py" measure --rtt "$rtt" "${common[@]}" \
    --link "$run/link-$rtt.json" --samples "$samples" --access-log "$run/nginx/access.log" \
    --server-netns "$ns_server" --wan-choice "$build/bench/link/wan_choice" \
    --wan-kept-get "$build/bench/link/wan_kept_get" --home "$run/home" --out "$run/result-$rtt.json"
done
echo
"$python" "$here/wan_bench.py" table "$run"/result-*.json
