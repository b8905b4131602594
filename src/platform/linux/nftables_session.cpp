#include "platform/linux/nftables_session.h"

#include <nftables/libnftables.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/netlink.h>

#include <cerrno>
#include <string>

#include "common/os_error.h"

namespace lark {
namespace {

std::string trimmed(const char* text) {
    std::string result = text ? text : "";
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) result.pop_back();
    return result;
}

}  // namespace

Result<std::unique_ptr<NftablesSession>> NftablesSession::open() {
    // libnftables ends the whole process when it cannot open its netlink socket, so that
    // failure is found here first.
    const int probe = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
    if (probe < 0) {
        const int cause = errno;
        return fail(os_error_text(cause), cause);
    }
    ::close(probe);
    nft_ctx* context = nft_ctx_new(NFT_CTX_DEFAULT);
    if (context == nullptr) return fail(os_error_text(ENOMEM), ENOMEM);
    if (nft_ctx_buffer_output(context) != 0 || nft_ctx_buffer_error(context) != 0) {
        nft_ctx_free(context);
        return fail(os_error_text(ENOMEM), ENOMEM);
    }
    return std::unique_ptr<NftablesSession>(new NftablesSession(context));
}

NftablesSession::~NftablesSession() { nft_ctx_free(context_); }

Result<std::string> NftablesSession::run(std::string_view commands) {
    const std::string text(commands);
    errno = 0;
    const int outcome = nft_run_cmd_from_buffer(context_, text.c_str());
    const int cause = errno;
    // Taking a buffer also empties it for the next command, so each is taken exactly once.
    const char* output = nft_ctx_get_output_buffer(context_);
    std::string listing = output ? output : "";
    std::string message = trimmed(nft_ctx_get_error_buffer(context_));
    if (outcome != 0) {
        if (message.empty()) message = "nftables refused the commands.";
        return fail(std::move(message), cause != 0 ? cause : EINVAL);
    }
    return listing;
}

}  // namespace lark
