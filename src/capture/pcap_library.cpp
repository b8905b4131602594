#include "capture/pcap_library.h"

#include <sys/stat.h>

#include "common/shared_library.h"

namespace lark {

const char* const npcap_missing_text =
    "Npcap is not installed. Install Npcap from https://npcap.com/#download, then restart the app.";

namespace {

const PcapLibrary* bind_library(const char* library_path) {
    return open_library_table<PcapLibrary>(library_path, [](void* library, PcapLibrary& table) {
        return bind_symbol(library, "pcap_create", table.create) &&
               bind_symbol(library, "pcap_set_promisc", table.set_promisc) &&
               bind_symbol(library, "pcap_set_snaplen", table.set_snaplen) &&
               bind_symbol(library, "pcap_set_timeout", table.set_timeout) &&
               bind_symbol(library, "pcap_set_immediate_mode", table.set_immediate_mode) &&
               bind_symbol(library, "pcap_set_buffer_size", table.set_buffer_size) &&
               bind_symbol(library, "pcap_activate", table.activate) &&
               bind_symbol(library, "pcap_setnonblock", table.setnonblock) &&
               bind_symbol(library, "pcap_get_selectable_fd", table.get_selectable_fd) &&
               bind_symbol(library, "pcap_compile", table.compile) &&
               bind_symbol(library, "pcap_setfilter", table.setfilter) &&
               bind_symbol(library, "pcap_freecode", table.freecode) &&
               bind_symbol(library, "pcap_next_ex", table.next_ex) &&
               bind_symbol(library, "pcap_geterr", table.geterr) &&
               bind_symbol(library, "pcap_sendpacket", table.sendpacket) &&
               bind_symbol(library, "pcap_findalldevs", table.findalldevs) &&
               bind_symbol(library, "pcap_freealldevs", table.freealldevs) &&
               bind_symbol(library, "pcap_open_offline", table.open_offline) &&
               bind_symbol(library, "pcap_close", table.close);
    });
}

}  // namespace

Result<const PcapLibrary*> load_npcap_from(const char* library_path) {
    struct stat status {};
    if (stat(library_path, &status) != 0) return fail(npcap_missing_text);

    const PcapLibrary* bound = library_table_once<PcapLibrary>([&] { return bind_library(library_path); });
    if (!bound) return fail(npcap_missing_text);
    return bound;
}

Result<const PcapLibrary*> load_npcap() { return load_npcap_from(LARKSPAN_PCAP_LIBRARY_PATH); }

}  // namespace lark
