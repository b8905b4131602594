#include "capture/packed_databases.h"

// Defined by the assembled packed_databases.S.
extern "C" const std::uint8_t larkspan_country_mmdb_start[];
extern "C" const std::uint8_t larkspan_country_mmdb_end[];
extern "C" const std::uint8_t larkspan_asn_mmdb_start[];
extern "C" const std::uint8_t larkspan_asn_mmdb_end[];

namespace lark {

std::span<const std::uint8_t> packed_country_database() {
    return {larkspan_country_mmdb_start, larkspan_country_mmdb_end};
}

std::span<const std::uint8_t> packed_operator_database() { return {larkspan_asn_mmdb_start, larkspan_asn_mmdb_end}; }

}  // namespace lark
