#pragma once
// The system's capture library, bound at run time from its absolute path in the multiarch
// library folder. The program does not link against it: a machine without it still runs, and
// the capture commands answer with the missing-library message.
#include <pcap/pcap.h>

#include "common/result.h"

namespace lark {

// The library calls the capture tool makes. Bound once, never changed or unloaded afterwards.
struct PcapLibrary {
    decltype(&::pcap_create) create;
    decltype(&::pcap_set_promisc) set_promisc;
    decltype(&::pcap_set_snaplen) set_snaplen;
    decltype(&::pcap_set_timeout) set_timeout;
    decltype(&::pcap_set_immediate_mode) set_immediate_mode;
    decltype(&::pcap_set_buffer_size) set_buffer_size;
    decltype(&::pcap_activate) activate;
    decltype(&::pcap_setnonblock) setnonblock;
    decltype(&::pcap_get_selectable_fd) get_selectable_fd;
    decltype(&::pcap_compile) compile;
    decltype(&::pcap_setfilter) setfilter;
    decltype(&::pcap_freecode) freecode;
    decltype(&::pcap_next_ex) next_ex;
    decltype(&::pcap_geterr) geterr;
    decltype(&::pcap_sendpacket) sendpacket;
    decltype(&::pcap_findalldevs) findalldevs;
    decltype(&::pcap_freealldevs) freealldevs;
    decltype(&::pcap_open_offline) open_offline;
    decltype(&::pcap_close) close;
};

// "Npcap is not installed. Install Npcap from …, then restart the app." It names the Windows
// driver, and is kept word for word: it is the fixed text the page shows.
extern const char* const npcap_missing_text;

// The name reads as the Windows capture driver's; on Linux it loads libpcap.
// Checks on every call that the library file exists, binds it on the first call that finds it,
// and gives the bound table; fails with npcap_missing_text.
Result<const PcapLibrary*> load_npcap();

// The same with another library file (tests).
Result<const PcapLibrary*> load_npcap_from(const char* library_path);

}  // namespace lark
