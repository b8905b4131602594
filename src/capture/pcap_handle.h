#pragma once
// An open capture handle, closed through the bound library when its owner lets go of it.
#include <memory>

#include "capture/pcap_library.h"

namespace lark {

struct PcapHandleCloser {
    const PcapLibrary* library = nullptr;
    void operator()(pcap_t* handle) const {
        if (handle) library->close(handle);
    }
};

using PcapHandle = std::unique_ptr<pcap_t, PcapHandleCloser>;

inline PcapHandle hold_pcap_handle(const PcapLibrary& library, pcap_t* handle) {
    return PcapHandle(handle, PcapHandleCloser{&library});
}

}  // namespace lark
