#pragma once
// One libnftables context with its own netlink socket, kept open for the session's whole life:
// tables created with `flags owner` through it belong to that socket, and the kernel removes
// them when the session ends or the process dies.
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

struct nft_ctx;

namespace lark {

class NftablesSession {
public:
    // Opens the session. The error is the system's text, its cause the errno value.
    static Result<std::unique_ptr<NftablesSession>> open();

    ~NftablesSession();
    NftablesSession(const NftablesSession&) = delete;
    NftablesSession& operator=(const NftablesSession&) = delete;

    // Runs nft commands (one per line, applied as one batch) and returns what they list. The
    // error is libnftables' message, its cause the errno value of the failure (EINVAL when the
    // library gives none).
    Result<std::string> run(std::string_view commands);

private:
    explicit NftablesSession(nft_ctx* context) : context_(context) {}
    nft_ctx* context_;
};

}  // namespace lark
