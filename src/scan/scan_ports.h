#pragma once
// The TCP ports a scan probes, in probe order, with the names the page shows.
#include <array>
#include <cstdint>
#include <string_view>

namespace lark {

struct ScanPort {
    std::uint16_t port;
    std::string_view service;
};

inline constexpr std::array<ScanPort, 22> SCAN_PORTS{{
    {21, "ftp"},        {22, "ssh"},        {23, "telnet"},      {25, "smtp"},      {53, "dns"},    {80, "http"},
    {110, "pop3"},      {135, "msrpc"},     {139, "netbios"},    {143, "imap"},     {443, "https"}, {445, "smb"},
    {554, "rtsp"},      {631, "ipp"},       {993, "imaps"},      {1883, "mqtt"},    {3389, "rdp"},  {5900, "vnc"},
    {8000, "http-alt"}, {8080, "http-alt"}, {8443, "https-alt"}, {9100, "printer"},
}};

}  // namespace lark
