#pragma once
// Keys made with `wg genkey`, `wg pubkey` and `wg genpsk` for the tunnel tests.
#include <string>

namespace lark::testing {

inline const std::string private_key_1 = "GIhZflf1ThMZK98j0oOC1EcaTts7Bljdb+QVsnDqJ18=";
inline const std::string public_key_1 = "DYtwoaDAdCpEMRKsHe71KlGGZSI5sCQddwgMQDRL6XU=";
inline const std::string private_key_2 = "qD2z+mmI6Q92TaYzqGdP0bJzVzNW/ZysZS8HNl7quGs=";
inline const std::string public_key_2 = "ddAmWS7Q8XxXA95D4ydIpdm3MdH++X+Gf6EEVeqCoEQ=";
inline const std::string private_key_3 = "MK68ySsgzZEjjoW2TEqXtI/MDMp9x8o/XH2UcQ3uK2k=";
inline const std::string public_key_3 = "n4EFGnz0eadKO/WlZmrlw3rUSC8+smuCFUPT6pV8V0o=";
inline const std::string preshared_key_1 = "05otIi7kRt9FzV+/8zJCNFvo72wBJMETyfKYfoboUZE=";

// A tunnel with one extra line in each section: line 4 in [Interface], line 8 in [Peer].
inline std::string tunnel_with(const std::string& interface_line, const std::string& peer_line) {
    return "[Interface]\nPrivateKey = " + private_key_1 + "\nAddress = 10.0.0.2/32\n" + interface_line +
           "\n[Peer]\nPublicKey = " + public_key_2 + "\nAllowedIPs = 0.0.0.0/0\n" + peer_line + "\n";
}

}  // namespace lark::testing
