#include "bench_inputs.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

namespace lark::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Address {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};
};

struct Flow {
    Address local, remote;
    std::uint8_t protocol = 6;  // 6 TCP, 17 UDP, 1 ICMP (58 over IPv6)
    std::uint16_t local_port = 0, remote_port = 0;
};

void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void put32le(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One Ethernet frame of `frame_size` bytes (at least its headers) from `src` to `dst`.
Bytes ip_frame(const Address& src, const Address& dst, std::uint8_t protocol, std::uint16_t src_port,
               std::uint16_t dst_port, std::size_t frame_size, std::mt19937_64& random) {
    const std::size_t ip_header = src.v6 ? 40 : 20;
    const std::size_t transport_header = protocol == 6 ? 20 : 8;
    frame_size = std::max(frame_size, 14 + ip_header + transport_header);
    Bytes frame(frame_size, 0);
    const std::uint8_t mac[12] = {0x02, 0x13, 0, 0, 0xfa, 1, 0x02, 0x13, 0, 0, 0xfa, 2};
    std::copy(std::begin(mac), std::end(mac), frame.begin());
    put16(&frame[12], src.v6 ? 0x86DD : 0x0800);
    std::uint8_t* ip = &frame[14];
    const std::size_t ip_length = frame_size - 14;
    const std::uint8_t wire_protocol = protocol == 1 && src.v6 ? 58 : protocol;
    if (src.v6) {
        ip[0] = 0x60;
        put16(ip + 4, static_cast<std::uint16_t>(ip_length - 40));
        ip[6] = wire_protocol;
        ip[7] = 64;
        std::copy(src.bytes.begin(), src.bytes.end(), ip + 8);
        std::copy(dst.bytes.begin(), dst.bytes.end(), ip + 24);
    } else {
        ip[0] = 0x45;
        put16(ip + 2, static_cast<std::uint16_t>(ip_length));
        ip[8] = 64;
        ip[9] = wire_protocol;
        std::copy(src.bytes.begin(), src.bytes.begin() + 4, ip + 12);
        std::copy(dst.bytes.begin(), dst.bytes.begin() + 4, ip + 16);
    }
    std::uint8_t* transport = ip + ip_header;
    if (protocol == 6 || protocol == 17) {
        put16(transport, src_port);
        put16(transport + 2, dst_port);
    }
    if (protocol == 6) {
        transport[12] = 0x50;
        transport[13] = 0x18;
    } else if (protocol == 17) {
        put16(transport + 4, static_cast<std::uint16_t>(ip_length - ip_header));
    } else {
        transport[0] = 8;
    }
    for (std::size_t i = 14 + ip_header + transport_header; i < frame_size; i += 8) {
        const std::uint64_t word = random();
        for (std::size_t j = 0; j < 8 && i + j < frame_size; ++j)
            frame[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    return frame;
}

Bytes arp_frame() {
    Bytes frame(42, 0);
    frame[12] = 0x08;
    frame[13] = 0x06;
    return frame;
}

Address random_public_v4(std::mt19937_64& random) {
    Address address;
    for (;;) {
        const auto value = static_cast<std::uint32_t>(random());
        const std::uint8_t first = static_cast<std::uint8_t>(value >> 24);
        if (first == 0 || first == 10 || first == 127 || first >= 224 || first == 192) continue;
        for (int i = 0; i < 4; ++i) address.bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        return address;
    }
}

Address random_v6(std::mt19937_64& random) {
    Address address;
    address.v6 = true;
    const std::uint64_t high = random(), low = random();
    for (int i = 0; i < 8; ++i) {
        address.bytes[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
        address.bytes[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    address.bytes[0] = 0x20;  // global unicast, 2000::/3
    address.bytes[1] = static_cast<std::uint8_t>(address.bytes[1] & 0x0F);
    if (random() % 3 == 0) std::fill(address.bytes.begin() + 8, address.bytes.begin() + 14, 0);  // ::1-style hosts
    return address;
}

class FileWriter {
public:
    explicit FileWriter(const std::filesystem::path& path) : file_(std::fopen(path.c_str(), "wb"), &std::fclose) {
        buffer_ = {0xd4, 0xc3, 0xb2, 0xa1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0};
    }
    ~FileWriter() { flush(); }
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    std::size_t next_size(const Bytes& frame) const { return written_ + buffer_.size() + 16 + frame.size(); }
    void add(double time, const Bytes& frame) {
        const auto seconds = static_cast<std::uint32_t>(time);
        put32le(buffer_, seconds);
        put32le(buffer_, static_cast<std::uint32_t>((time - seconds) * 1e6));
        put32le(buffer_, static_cast<std::uint32_t>(frame.size()));
        put32le(buffer_, static_cast<std::uint32_t>(frame.size()));
        buffer_.insert(buffer_.end(), frame.begin(), frame.end());
        if (buffer_.size() > (8u << 20)) flush();
    }
    std::size_t size() const { return written_ + buffer_.size(); }

private:
    void flush() {
        if (file_) std::fwrite(buffer_.data(), 1, buffer_.size(), file_.get());
        written_ += buffer_.size();
        buffer_.clear();
    }
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file_;
    Bytes buffer_;
    std::size_t written_ = 0;
};

// The frame size of a packet of a flow: TCP is mostly acknowledgements and full segments, UDP
// mostly small requests with some large datagrams (QUIC, media).
std::size_t frame_size_of(const Flow& flow, std::mt19937_64& random) {
    const std::size_t headers = 14 + (flow.local.v6 ? 40 : 20) + (flow.protocol == 6 ? 20 : 8);
    const unsigned pick = static_cast<unsigned>(random() % 100);
    if (flow.protocol == 6) {
        if (pick < 45) return headers;
        if (pick < 60) return headers + 40 + random() % 500;
        return 1514;
    }
    if (flow.protocol == 17) {
        if (pick < 55) return headers + 30 + random() % 250;
        if (pick < 75) return headers + 300 + random() % 900;
        return 1200 + random() % 300;
    }
    return headers + 56;
}

}  // namespace

GeneratedFile write_mixed_file(const std::filesystem::path& path, std::size_t packets, std::size_t max_bytes) {
    std::mt19937_64 random(0x5eed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Address> local_v4, local_v6, remote;
    for (int i = 0; i < 40; ++i) {
        Address address;
        address.bytes = {192, 168, 1, static_cast<std::uint8_t>(10 + i)};
        local_v4.push_back(address);
    }
    for (int i = 0; i < 20; ++i) {
        Address address = random_v6(random);
        address.bytes[0] = 0x2a;
        local_v6.push_back(address);
    }
    for (int i = 0; i < 7'000; ++i)
        remote.push_back(random() % 100 < 30 ? random_v6(random) : random_public_v4(random));

    const std::uint16_t common_ports[] = {443, 443, 443, 443, 443, 80, 53, 123, 22, 993, 5228, 3478, 8080};
    std::vector<Flow> flows(40'000);
    for (Flow& flow : flows) {
        flow.remote = remote[static_cast<std::size_t>(remote.size() * std::pow(unit(random), 2.0))];
        const auto& locals = flow.remote.v6 ? local_v6 : local_v4;
        flow.local = locals[random() % locals.size()];
        const unsigned kind = static_cast<unsigned>(random() % 100);
        flow.protocol = kind < 70 ? 6 : kind < 95 ? 17 : 1;
        flow.remote_port = random() % 5 == 0 ? static_cast<std::uint16_t>(1024 + random() % 60000)
                                             : common_ports[random() % std::size(common_ports)];
        if (flow.protocol == 17 && random() % 3 == 0) flow.remote_port = 53;
        flow.local_port = static_cast<std::uint16_t>(32768 + random() % 28000);
    }

    FileWriter writer(path);
    GeneratedFile made;
    double time = 1700000000.0;
    for (std::size_t i = 0; i < packets; ++i) {
        time += -std::log(1.0 - unit(random)) * 200e-6;
        Bytes frame;
        if (random() % 100 == 0) {
            frame = arp_frame();
        } else {
            const Flow& flow = flows[static_cast<std::size_t>(flows.size() * std::pow(unit(random), 2.5))];
            const bool inbound = random() % 100 < 55;
            const std::size_t size = frame_size_of(flow, random);
            frame =
                inbound
                    ? ip_frame(flow.remote, flow.local, flow.protocol, flow.remote_port, flow.local_port, size, random)
                    : ip_frame(flow.local, flow.remote, flow.protocol, flow.local_port, flow.remote_port, size, random);
            ++made.ip_packets;
        }
        if (writer.next_size(frame) > max_bytes) {
            if (frame.size() != 42) --made.ip_packets;
            break;
        }
        writer.add(time, frame);
        ++made.packets;
    }
    made.bytes = writer.size();
    return made;
}

GeneratedFile write_distinct_file(const std::filesystem::path& path, std::size_t packets) {
    std::mt19937_64 random(0xd15c);
    FileWriter writer(path);
    GeneratedFile made;
    double time = 1700000000.0;
    Address last_src, last_dst;
    for (std::size_t i = 0; i < packets; ++i) {
        time += 20e-6;
        const bool v6 = random() % 100 < 20;
        // Nine packets in ten between two addresses not seen before; the tenth answers the last.
        Address src = v6 ? random_v6(random) : random_public_v4(random);
        Address dst = v6 ? random_v6(random) : random_public_v4(random);
        if (i % 10 == 9) {
            src = last_dst;
            dst = last_src;
        }
        const std::uint8_t protocol = random() % 2 ? 6 : 17;
        const std::size_t headers = 14 + (src.v6 ? 40 : 20) + (protocol == 6 ? 20 : 8);
        const Bytes frame = ip_frame(src, dst, protocol, static_cast<std::uint16_t>(random()),
                                     static_cast<std::uint16_t>(random()), headers + random() % 64, random);
        writer.add(time, frame);
        last_src = src;
        last_dst = dst;
        ++made.packets;
        ++made.ip_packets;
    }
    made.bytes = writer.size();
    return made;
}

}  // namespace lark::bench
