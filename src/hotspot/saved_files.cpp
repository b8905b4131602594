#include "hotspot/saved_files.h"

#include <array>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/files.h"
#include "common/json.h"
#include "common/json_pretty.h"
#include "common/utf8.h"
#include "services/data_folder.h"

namespace lark {
namespace {

// A field of a record: its key in the file and the member it fills, a text or a flag. Each record
// is one table of them, in the record's key order, which both reading and writing follow.
template <class Record>
struct Field {
    std::string_view key;
    std::variant<std::string Record::*, bool Record::*> member;
};

constexpr std::array<Field<Saved>, 4> saved_fields{{
    {"ssid", &Saved::ssid},
    {"password", &Saved::password},
    {"public_adapter", &Saved::public_adapter},
    {"auto_share", &Saved::auto_share},
}};

constexpr std::array<Field<Pair>, 3> pair_fields{{
    {"public", &Pair::public_name},
    {"private", &Pair::private_name},
    {"via_hotspot", &Pair::via_hotspot},
}};

// Sets the field's member from the value; false when the value is of another kind (null included).
template <class Record>
bool read_field(const Json& value, const Field<Record>& field, Record& record) {
    return std::visit(
        [&](auto member) {
            using Value = std::remove_cvref_t<decltype(record.*member)>;
            if constexpr (std::is_same_v<Value, bool>) {
                if (!value.is_boolean()) return false;
            } else if (!value.is_string()) {
                return false;
            }
            record.*member = value.get<Value>();
            return true;
        },
        field.member);
}

// The record in the text, starting from `record` for the fields it leaves out, or nothing when
// the text is not a valid record: one object with no key of the table twice, or an array of the
// values in key order. The first `required` fields must be present; the others may be missing.
// `keys` are the table's keys again, for the parser to refuse any of them twice.
template <class Record, std::size_t N>
std::optional<Record> parse_record(std::string_view text, std::initializer_list<std::string_view> keys,
                                   const std::array<Field<Record>, N>& fields, std::size_t required, Record record) {
    if (!is_valid_utf8(text)) return std::nullopt;
    const auto document = parse_json_strict_unique_keys(text, keys);
    if (!document) return std::nullopt;
    if (document->is_array()) {
        if (document->size() < required || document->size() > N) return std::nullopt;
        for (std::size_t i = 0; i < document->size(); ++i)
            if (!read_field((*document)[i], fields[i], record)) return std::nullopt;
        return record;
    }
    if (!document->is_object()) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
        const auto member = document->find(std::string(fields[i].key));
        if (member == document->end()) {
            if (i < required) return std::nullopt;
            continue;
        }
        if (!read_field(*member, fields[i], record)) return std::nullopt;
    }
    return record;
}

// The stored form: the fields in the table's order, pretty-printed.
template <class Record, std::size_t N>
std::string record_text(const Record& record, const std::array<Field<Record>, N>& fields) {
    Json document = Json::object();
    for (const Field<Record>& field : fields)
        std::visit([&](auto member) { document[std::string(field.key)] = record.*member; }, field.member);
    return write_pretty_json(document, KeyOrder::as_written);
}

}  // namespace

Result<std::shared_ptr<const HeldFolder>> hotspot_dir(const AppHandle& app) {
    return app_data_subfolder(app, "hotspot");
}

std::optional<Saved> parse_saved(std::string_view text) {
    return parse_record(text, {"ssid", "password", "public_adapter", "auto_share"}, saved_fields, 0, Saved{});
}

Saved read_saved(const HeldFolder& folder) {
    auto text = folder.read(saved_file_name);
    if (!text) return Saved{};
    return parse_saved(*text).value_or(Saved{});
}

std::string saved_text(const Saved& saved) { return record_text(saved, saved_fields); }

Status write_saved(const HeldFolder& folder, const Saved& saved) {
    return folder.write_atomically(saved_file_name, saved_text(saved));
}

Result<Pair> parse_pair(std::string_view text) {
    auto pair = parse_record(text, {"public", "private", "via_hotspot"}, pair_fields, 2, Pair{});
    if (!pair) return fail("sharing.json does not hold a pair");
    return std::move(*pair);
}

std::optional<Pair> read_pair(const HeldFolder& folder) {
    auto text = folder.read(pair_file_name);
    if (!text) return std::nullopt;
    auto pair = parse_pair(*text);
    if (!pair) return std::nullopt;
    return std::move(*pair);
}

std::string pair_text(const Pair& pair) { return record_text(pair, pair_fields); }

Status write_pair(const HeldFolder& folder, const Pair& pair) {
    return folder.write_atomically(pair_file_name, pair_text(pair));
}

}  // namespace lark
