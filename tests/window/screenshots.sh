#!/bin/bash
# screenshots.sh <window_screenshots> <folder> [<larkspan-sync-server>]
# Pictures of every view of the real window at 1100x720 and 800x600 into the folder, on a
# virtual X server, with a data folder holding filters, IP Storage entries, device names and a
# capture file of local and internet traffic (opened in the Capture view first). Given the sync
# server, a second pass signs the window in as an administrator (signed_in_admin.sh, root only)
# and adds admin-*.png: every view with Admin's, the strip alone, and Devices after a scan.
set -eu
program=$1
out=$2
here=$(dirname "$(realpath "$0")")
mkdir -p "$out"
. "$here/fresh_home.sh"
data="$XDG_DATA_HOME/app.larkspan.desktop"
mkdir -p "$data"
chmod 700 "$data"
now=$(date +%s)000
cat >"$data/filters.json" <<EOF
[{"id":"f-1","name":"Hide game traffic","enabled":true,"mode":"hide","protocol":"UDP","direction":"any","port":"3074, 27015-27030","address":"","countries":"","isps":"","minBytes":"","maxBytes":"","hex":""},
 {"id":"f-2","name":"Only the resolver","enabled":false,"mode":"show","protocol":"any","direction":"any","port":"53","address":"8.8.8.8, 1.1.1.1","countries":"","isps":"","minBytes":"","maxBytes":"","hex":""},
 {"id":"f-3","name":"Large packets from abroad","enabled":false,"mode":"show","protocol":"TCP","direction":"from","port":"","address":"","countries":"US, DE","isps":"","minBytes":"1200","maxBytes":"","hex":""}]
EOF
cat >"$data/ip-storage.json" <<EOF
[{"id":"a-1","address":"192.168.60.1","note":"Router in the hall","createdAt":$now},
 {"id":"a-2","address":"192.168.60.20","note":"NAS with the family photos and the backups of both laptops","createdAt":$now},
 {"id":"a-3","address":"8.8.8.8","note":"Public resolver","createdAt":$now}]
EOF
echo '{"192.168.60.20":"NAS","192.168.60.30":"Console"}' >"$data/labels.json"
chmod 600 "$data"/*.json

# A capture file: local traffic between devices of 192.168.60.0/24 and traffic to the internet.
python3 - "$folder/walk.pcap" <<'EOF'
import struct, sys
def frame(src, dst, sport, dport, size):
    payload = b"x" * size
    udp = struct.pack("!HHHH", sport, dport, 8 + len(payload), 0)
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 28 + len(payload), 0, 0, 64, 17, 0,
                     bytes(map(int, src.split("."))), bytes(map(int, dst.split("."))))
    return b"\0" * 12 + b"\x08\x00" + ip + udp + payload
pairs = [("192.168.60.2", "8.8.8.8", 53), ("192.168.60.2", "1.1.1.1", 53), ("192.168.60.2", "140.82.112.3", 443),
         ("192.168.60.20", "192.168.60.2", 445), ("192.168.60.30", "192.168.60.2", 3074),
         ("192.168.60.2", "151.101.1.69", 443), ("192.168.60.2", "185.199.108.153", 443)]
out = [struct.pack("<IHHiIII", 0xa1b2c3d4, 2, 4, 0, 0, 65535, 1)]
t = 1_765_700_000
for i in range(140):
    src, dst, port = pairs[i % len(pairs)]
    if i % 2: src, dst = dst, src
    f = frame(src, dst, 40000 + i % 50, port, 60 + (i * 37) % 1200)
    out.append(struct.pack("<IIII", t + i // 4, (i % 4) * 250000, len(f), len(f)) + f)
open(sys.argv[1], "wb").write(b"".join(out))
EOF

bash "$here/with_xvfb.sh" "$program" "$out" "$folder/walk.pcap"
if [ $# -gt 2 ]; then
    bash "$here/signed_in_admin.sh" "$program" "$3" "$out"
fi
