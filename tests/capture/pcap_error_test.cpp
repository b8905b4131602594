#include "capture/pcap_error.h"

#include <gtest/gtest.h>

#include "capture/pcap_library.h"

namespace lark {
namespace {

TEST(CapturePcapError, GivesTheUsersText) {
    const std::string access = pcap_access_text;
    const std::string missing = npcap_missing_text;
    struct Case {
        PcapError error;
        std::string message;
    };
    const Case cases[] = {
        {pcap_library_error("The interface disappeared"), "libpcap error: The interface disappeared"},
        {pcap_library_error("Access to the adapter was refused"), access},
        {pcap_library_error("PERMISSION needed"), access},
        {pcap_library_error("you were Denied"), access},
        {pcap_library_error("cannot load wpcap.dll: access is denied"), missing},
        {pcap_library_error("LoadLibrary failed"), missing},
        {pcap_library_error("some.DLL missing"), missing},
        {pcap_library_error("socket: Operation not permitted", PCAP_ERROR_PERM_DENIED), access},
        {pcap_library_error("socket: Operation not permitted"), "libpcap error: socket: Operation not permitted"},
        {pcap_library_error(nullptr), "libpcap returned a null string"},
        {pcap_library_error("bad \xff byte"),
         "libpcap returned invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 4"},
        {pcap_library_error("cut \xe2\x82"),
         "libpcap returned invalid UTF-8: incomplete utf-8 byte sequence from index 4"},
        {{PcapError::Kind::internal_null, {}, 0}, "invalid input string (internal null)"},
        {{PcapError::Kind::end_of_input, {}, 0}, "no more packets to read from the file"},
    };
    for (const Case& c : cases) EXPECT_EQ(pcap_error_message(c.error), c.message);
}

TEST(CapturePcapLibrary, AMissingLibraryFileGivesTheInstallText) {
    const auto library = load_npcap_from("/nonexistent/libpcap.so.0.8");
    ASSERT_FALSE(library);
    EXPECT_EQ(library.error(),
              "Npcap is not installed. Install Npcap from https://npcap.com/#download, then restart the app.");
}

TEST(CapturePcapLibrary, BindsTheSystemLibrary) {
    const auto library = load_npcap();
    ASSERT_TRUE(library) << library.error();
    EXPECT_NE((*library)->create, nullptr);
    const auto again = load_npcap();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *library);
}

}  // namespace
}  // namespace lark
