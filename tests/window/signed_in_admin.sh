#!/bin/bash
# signed_in_admin.sh <window_screenshots> <larkspan-sync-server> <folder> [<back-end origin>]
# The real window signed in as an administrator (window_screenshots --admin), its pictures into
# the folder as admin-*.png. It runs inside two network namespaces that this script creates and
# removes: "admin", this computer, holding the virtual X server, the window and the sync server
# (on the loopback address and port of the back-end origin the page is built with, default
# http://127.0.0.1:54321, with the account "root" made an administrator), and "device", one
# device on the same IPv4 /30 and IPv6 /64, so that the Devices view's scan only ever probes
# these two. The Capture view first opens a file of traffic between the two in both families.
# Needs root and iproute2; ends with 77 (skipped) without them.
set -u
program=$(realpath "$1")
server_program=$(realpath "$2")
out=$3
origin=${4:-http://127.0.0.1:54321}
here=$(dirname "$(realpath "$0")")

listen=${origin#http://}
if [ "$listen" = "$origin" ] || [ "${listen%:*}" != "127.0.0.1" ]; then
    echo "skipped: the page is built for the back-end $origin, not one on 127.0.0.1"
    exit 77
fi
if [ "$(id -u)" != 0 ] || ! command -v ip >/dev/null; then
    echo "skipped: the network namespaces need root and iproute2's ip"
    exit 77
fi

mkdir -p "$out"
out=$(realpath "$out")
. "$here/fresh_home.sh"
app_ns="lark-$$-admin"
device_ns="lark-$$-device"
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    ip netns del "$app_ns" 2>/dev/null
    ip netns del "$device_ns" 2>/dev/null
    rm -rf "$folder"
}
trap cleanup EXIT

set -e
ip netns add "$app_ns"
ip netns add "$device_ns"
ip -n "$app_ns" link set lo up
ip -n "$device_ns" link set lo up
ip -n "$app_ns" link add eth0 type veth peer name eth0 netns "$device_ns"
ip -n "$app_ns" addr add 10.77.0.1/30 dev eth0
ip -n "$app_ns" addr add fd77::1/64 dev eth0 nodad
ip -n "$app_ns" link set eth0 up
ip -n "$app_ns" route add default via 10.77.0.2
ip -n "$device_ns" addr add 10.77.0.2/30 dev eth0
ip -n "$device_ns" addr add fd77::2/64 dev eth0 nodad
ip -n "$device_ns" link set eth0 up

mkdir -p "$folder/server"
XDG_DATA_HOME="$folder/server" ip netns exec "$app_ns" "$server_program" --listen "$listen" \
    --database "$folder/server/sync.sqlite3" --outbox "$folder/server/outbox" \
    --publishable-key lk_publishable_development_loopback_key_000000 --admin root \
    >"$folder/server.out" 2>"$folder/server.log" &
server=$!
set +e
until grep -q "^listening on $listen" "$folder/server.out"; do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "the sync server did not start:"
        cat "$folder/server.log"
        exit 1
    fi
    sleep 0.1
done

# Three datagrams each way between this computer and the device in each family, and enough to
# three internet addresses for the Capture view to list them.
python3 - "$folder/local.pcap" <<'EOF'
import ipaddress, struct, sys
def frame(src, dst, sport, dport, size):
    udp = struct.pack("!HHHH", sport, dport, 8 + size, 0) + b"x" * size
    a, b = ipaddress.ip_address(src), ipaddress.ip_address(dst)
    if a.version == 4:
        head = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0, a.packed, b.packed)
        return b"\0" * 12 + b"\x08\x00" + head + udp
    head = struct.pack("!IHBB16s16s", 0x60000000, len(udp), 17, 64, a.packed, b.packed)
    return b"\0" * 12 + b"\x86\xdd" + head + udp
packets = []
for here, there in (("10.77.0.1", "10.77.0.2"), ("fd77::1", "fd77::2")):
    for i in range(6):
        out = i % 2 == 0
        packets.append(frame(here if out else there, there if out else here, 40000 if out else 53, 53 if out else 40000, 40))
for n, there in enumerate(("8.8.8.8", "1.1.1.1", "140.82.112.3")):
    for i in range(12 * (n + 1)):
        packets.append(frame("10.77.0.1", there, 40001, 443, 120))
        packets.append(frame(there, "10.77.0.1", 443, 40001, 900 + 37 * i))
out = [struct.pack("<IHHiIII", 0xa1b2c3d4, 2, 4, 0, 0, 65535, 1)]
for i, f in enumerate(packets):
    out.append(struct.pack("<IIII", 1_765_000_000 + i // 8, (i % 8) * 125000, len(f), len(f)) + f)
open(sys.argv[1], "wb").write(b"".join(out))
EOF

ip netns exec "$app_ns" bash "$here/with_xvfb.sh" "$program" --admin "$out" "$folder/local.pcap"
