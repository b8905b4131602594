#include "platform/linux/nftables_session.h"

#include <nftables/libnftables.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/netlink.h>

#include <cerrno>
#include <string>

#include "common/os_error.h"
#include "common/shared_library.h"

namespace lark {
namespace {

// libnftables, opened at the first session instead of linked: linked, it and the libraries it
// needs were loaded and bound before main in every start of the program, window included, though
// only the tunnel runner's kill switch uses it. Bound once, never unloaded.
struct NftablesLibrary {
    decltype(&::nft_ctx_new) ctx_new;
    decltype(&::nft_ctx_free) ctx_free;
    decltype(&::nft_ctx_buffer_output) ctx_buffer_output;
    decltype(&::nft_ctx_buffer_error) ctx_buffer_error;
    decltype(&::nft_run_cmd_from_buffer) run_cmd_from_buffer;
    decltype(&::nft_ctx_get_output_buffer) ctx_get_output_buffer;
    decltype(&::nft_ctx_get_error_buffer) ctx_get_error_buffer;
};

// Opened by its soname, where the loader would have found it as a linked dependency.
const NftablesLibrary* bind_nftables() {
    return open_library_table<NftablesLibrary>("libnftables.so.1", [](void* library, NftablesLibrary& table) {
        return bind_symbol(library, "nft_ctx_new", table.ctx_new) &&
               bind_symbol(library, "nft_ctx_free", table.ctx_free) &&
               bind_symbol(library, "nft_ctx_buffer_output", table.ctx_buffer_output) &&
               bind_symbol(library, "nft_ctx_buffer_error", table.ctx_buffer_error) &&
               bind_symbol(library, "nft_run_cmd_from_buffer", table.run_cmd_from_buffer) &&
               bind_symbol(library, "nft_ctx_get_output_buffer", table.ctx_get_output_buffer) &&
               bind_symbol(library, "nft_ctx_get_error_buffer", table.ctx_get_error_buffer);
    });
}

// Null when the library cannot be opened; a later call tries again.
const NftablesLibrary* nftables_library() { return library_table_once<NftablesLibrary>(bind_nftables); }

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
    const NftablesLibrary* nft = nftables_library();
    if (nft == nullptr) return fail("libnftables could not be opened.", ENOENT);
    nft_ctx* context = nft->ctx_new(NFT_CTX_DEFAULT);
    if (context == nullptr) return fail(os_error_text(ENOMEM), ENOMEM);
    if (nft->ctx_buffer_output(context) != 0 || nft->ctx_buffer_error(context) != 0) {
        nft->ctx_free(context);
        return fail(os_error_text(ENOMEM), ENOMEM);
    }
    return std::unique_ptr<NftablesSession>(new NftablesSession(context));
}

// A session exists only once the library was bound.
NftablesSession::~NftablesSession() { nftables_library()->ctx_free(context_); }

Result<std::string> NftablesSession::run(std::string_view commands) {
    const std::string text(commands);
    errno = 0;
    const NftablesLibrary& nft = *nftables_library();
    const int outcome = nft.run_cmd_from_buffer(context_, text.c_str());
    const int cause = errno;
    // Taking a buffer also empties it for the next command, so each is taken exactly once.
    const char* output = nft.ctx_get_output_buffer(context_);
    std::string listing = output ? output : "";
    std::string message = trimmed(nft.ctx_get_error_buffer(context_));
    if (outcome != 0) {
        if (message.empty()) message = "nftables refused the commands.";
        return fail(std::move(message), cause != 0 ? cause : EINVAL);
    }
    return listing;
}

}  // namespace lark
