#pragma once
// Failures of the capture library and the texts the page shows for them.
#include <pcap/pcap.h>

#include <string>

namespace lark {

struct PcapLibrary;

struct PcapError {
    enum class Kind {
        library_text,   // the library's own text (error buffer or pcap_geterr)
        invalid_utf8,   // the library's text was not UTF-8; `text` describes where
        null_text,      // the library gave no text where one was expected
        internal_null,  // a text handed to the library holds a NUL character
        end_of_input,   // pcap_next_ex reported that there are no more packets
    };
    Kind kind = Kind::library_text;
    std::string text;  // the library's text, or the description for invalid_utf8
    int status = 0;    // the library's status code when it gave one (PCAP_ERROR_…)
};

// "The interface disappeared" and the like, as the library gave it (possibly not UTF-8, possibly null).
PcapError pcap_library_error(const char* library_text, int status = 0);
// pcap_geterr of a handle, as a library error.
PcapError pcap_handle_error(const PcapLibrary& library, pcap_t* handle, int status = 0);

// The text of an error before it is mapped: "libpcap error: …" and the like.
std::string pcap_error_text(const PcapError& error);

// The user's text: the missing-library message for texts that name the library's file, the
// access message for refused rights, otherwise pcap_error_text unchanged.
std::string pcap_error_message(const PcapError& error);

extern const char* const pcap_access_text;

}  // namespace lark
