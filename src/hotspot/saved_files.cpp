#include "hotspot/saved_files.h"

#include <array>

#include "common/files.h"
#include "common/json.h"
#include "common/json_pretty.h"
#include "common/utf8.h"
#include "services/data_folder.h"

namespace lark {
namespace {

enum class Kind { text, flag };

struct Field {
    std::string_view key;
    Kind kind;
};

constexpr std::array<Field, 4> saved_fields{{
    {"ssid", Kind::text},
    {"password", Kind::text},
    {"public_adapter", Kind::text},
    {"auto_share", Kind::flag},
}};

constexpr std::array<Field, 3> pair_fields{{
    {"public", Kind::text},
    {"private", Kind::text},
    {"via_hotspot", Kind::flag},
}};

bool has_kind(const Json& value, Kind kind) { return kind == Kind::text ? value.is_string() : value.is_boolean(); }

// The values of the record's fields found in the text, in field order, or nothing when the text
// is not a valid record. `required` fields must be present; the others may be missing.
template <std::size_t N>
std::optional<std::array<const Json*, N>> read_fields(const Json& document, const std::array<Field, N>& fields,
                                                      std::size_t required) {
    std::array<const Json*, N> found{};
    if (document.is_array()) {
        if (document.size() < required || document.size() > N) return std::nullopt;
        for (std::size_t i = 0; i < document.size(); ++i) {
            if (!has_kind(document[i], fields[i].kind)) return std::nullopt;
            found[i] = &document[i];
        }
        return found;
    }
    if (!document.is_object()) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
        const auto member = document.find(std::string(fields[i].key));
        if (member == document.end()) {
            if (i < required) return std::nullopt;
            continue;
        }
        if (!has_kind(*member, fields[i].kind)) return std::nullopt;
        found[i] = &*member;
    }
    return found;
}

std::optional<Json> parse_record(std::string_view text, std::initializer_list<std::string_view> keys) {
    if (!is_valid_utf8(text)) return std::nullopt;
    auto document = parse_json_strict_unique_keys(text, keys);
    if (!document) return std::nullopt;
    return std::move(*document);
}

}  // namespace

Result<std::shared_ptr<const HeldFolder>> hotspot_dir(const AppHandle& app) {
    return app_data_subfolder(app, "hotspot");
}

std::optional<Saved> parse_saved(std::string_view text) {
    auto document = parse_record(text, {"ssid", "password", "public_adapter", "auto_share"});
    if (!document) return std::nullopt;
    auto fields = read_fields(*document, saved_fields, 0);
    if (!fields) return std::nullopt;
    Saved saved;
    if ((*fields)[0]) saved.ssid = (*fields)[0]->get<std::string>();
    if ((*fields)[1]) saved.password = (*fields)[1]->get<std::string>();
    if ((*fields)[2]) saved.public_adapter = (*fields)[2]->get<std::string>();
    if ((*fields)[3]) saved.auto_share = (*fields)[3]->get<bool>();
    return saved;
}

Saved read_saved(const HeldFolder& folder) {
    auto text = folder.read(saved_file_name);
    if (!text) return Saved{};
    return parse_saved(*text).value_or(Saved{});
}

std::string saved_text(const Saved& saved) {
    Json record = Json::object();
    record["ssid"] = saved.ssid;
    record["password"] = saved.password;
    record["public_adapter"] = saved.public_adapter;
    record["auto_share"] = saved.auto_share;
    return write_pretty_json(record, KeyOrder::as_written);
}

Status write_saved(const HeldFolder& folder, const Saved& saved) {
    return folder.write_atomically(saved_file_name, saved_text(saved));
}

Result<Pair> parse_pair(std::string_view text) {
    constexpr std::string_view invalid = "sharing.json does not hold a pair";
    auto document = parse_record(text, {"public", "private", "via_hotspot"});
    if (!document) return fail(std::string(invalid));
    auto fields = read_fields(*document, pair_fields, 2);
    if (!fields) return fail(std::string(invalid));
    Pair pair{(*fields)[0]->get<std::string>(), (*fields)[1]->get<std::string>(), false};
    if ((*fields)[2]) pair.via_hotspot = (*fields)[2]->get<bool>();
    return pair;
}

std::optional<Pair> read_pair(const HeldFolder& folder) {
    auto text = folder.read(pair_file_name);
    if (!text) return std::nullopt;
    auto pair = parse_pair(*text);
    if (!pair) return std::nullopt;
    return std::move(*pair);
}

std::string pair_text(const Pair& pair) {
    Json record = Json::object();
    record["public"] = pair.public_name;
    record["private"] = pair.private_name;
    record["via_hotspot"] = pair.via_hotspot;
    return write_pretty_json(record, KeyOrder::as_written);
}

Status write_pair(const HeldFolder& folder, const Pair& pair) {
    return folder.write_atomically(pair_file_name, pair_text(pair));
}

}  // namespace lark
