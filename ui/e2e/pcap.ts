// Capture files made in the test: Ethernet frames carrying UDP datagrams over IPv4, or over IPv6
// where the addresses hold ":", one record each.
export interface UdpPacket {
  src: string;
  dst: string;
  srcPort: number;
  dstPort: number;
  // Seconds since 1970.
  time: number;
  payload?: number;
}

function ipv4_bytes(address: string): Buffer {
  return Buffer.from(address.split(".").map(Number));
}

function ipv6_bytes(address: string): Buffer {
  const [head, tail] = address.split("::");
  const part = (text: string | undefined) => (text ? text.split(":").map((group) => parseInt(group, 16)) : []);
  const groups = [...part(head), ...Array(8 - part(head).length - part(tail).length).fill(0), ...part(tail)];
  const bytes = Buffer.alloc(16);
  groups.forEach((group, index) => bytes.writeUInt16BE(group, index * 2));
  return bytes;
}

function udp_frame(packet: UdpPacket): Buffer {
  const payload = packet.payload ?? 32;
  const udp = Buffer.alloc(8 + payload);
  udp.writeUInt16BE(packet.srcPort, 0);
  udp.writeUInt16BE(packet.dstPort, 2);
  udp.writeUInt16BE(8 + payload, 4);
  const v6 = packet.src.includes(":");
  let ip: Buffer;
  if (v6) {
    ip = Buffer.alloc(40);
    ip.writeUInt32BE(0x60000000, 0);
    ip.writeUInt16BE(8 + payload, 4);
    ip[6] = 17;
    ip[7] = 64;
    ipv6_bytes(packet.src).copy(ip, 8);
    ipv6_bytes(packet.dst).copy(ip, 24);
  } else {
    ip = Buffer.alloc(20);
    ip[0] = 0x45;
    ip.writeUInt16BE(20 + 8 + payload, 2);
    ip[8] = 64;
    ip[9] = 17;
    ipv4_bytes(packet.src).copy(ip, 12);
    ipv4_bytes(packet.dst).copy(ip, 16);
  }
  const ethernet = Buffer.alloc(14);
  ethernet.writeUInt16BE(v6 ? 0x86dd : 0x0800, 12);
  return Buffer.concat([ethernet, ip, udp]);
}

export function pcap_file(packets: readonly UdpPacket[]): Buffer {
  const records: Buffer[] = [];
  const header = Buffer.alloc(24);
  header.writeUInt32LE(0xa1b2c3d4, 0);
  header.writeUInt16LE(2, 4);
  header.writeUInt16LE(4, 6);
  header.writeUInt32LE(65535, 16);
  header.writeUInt32LE(1, 20);
  records.push(header);
  for (const packet of packets) {
    const frame = udp_frame(packet);
    const record = Buffer.alloc(16);
    record.writeUInt32LE(Math.floor(packet.time), 0);
    record.writeUInt32LE(Math.round((packet.time % 1) * 1e6), 4);
    record.writeUInt32LE(frame.length, 8);
    record.writeUInt32LE(frame.length, 12);
    records.push(record, frame);
  }
  return Buffer.concat(records);
}

// A public address for each number (none private, loopback, shared or multicast), spread over
// many networks so that countries and operators differ.
export function public_address(n: number): string {
  const firsts = [1, 2, 3, 4, 5, 8, 9, 13, 23, 31, 37, 41, 45, 52, 62, 77, 81, 89, 94, 103, 151, 185, 195, 203, 212];
  const first = firsts[n % firsts.length]!;
  const rest = Math.floor(n / firsts.length);
  return `${first}.${(rest >> 8) & 255}.${rest & 255}.${(n % 250) + 1}`;
}

// `count` datagrams between this computer (192.168.77.2) and `addresses` public addresses, taken
// in turn: two rounds out, then one back, a millisecond apart.
export function busy_capture(count: number, addresses: number, start = 1_765_000_000): Buffer {
  const packets: UdpPacket[] = [];
  for (let i = 0; i < count; i += 1) {
    const far = public_address(i % addresses);
    const out = Math.floor(i / addresses) % 3 !== 2;
    packets.push({
      src: out ? "192.168.77.2" : far,
      dst: out ? far : "192.168.77.2",
      srcPort: out ? 40000 + (i % 1000) : 443,
      dstPort: out ? 443 : 40000 + (i % 1000),
      time: start + i / 1000,
      payload: 16 + (i % 200),
    });
  }
  return pcap_file(packets);
}
