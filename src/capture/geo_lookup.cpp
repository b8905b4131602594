#include "capture/geo_lookup.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/database_texts.h"
#include "capture/public_address.h"
#include "common/json.h"

namespace lark {
namespace {

// A country database has a few hundred records: past this many the texts are made for every
// address instead of kept, so that a database of another kind cannot grow the cache without end.
constexpr std::size_t max_cached_records = 65'536;

// The member value of an address whose record is at `entry`, {"code":…,"name":…}, as the JSON
// writer escapes it; none when the record has no country code.
std::optional<std::string> country_text(const MmdbReader& database, std::size_t entry) {
    const auto country = database.value_at(entry, {std::string_view("country")});
    if (!country) return std::nullopt;
    auto code = text_member(database, *country, {std::string_view("iso_code")});
    if (!code) return std::nullopt;
    auto name = text_member(database, *country, {std::string_view("names"), std::string_view("en")});
    std::string text = "{\"code\":";
    text += Json(*code).dump();
    text += ",\"name\":";
    text += Json(name ? std::move(*name) : std::move(*code)).dump();
    text += '}';
    return text;
}

// The texts already answered in one call, so that a repeated one is written once: an open-
// addressing table over the call's own texts, sized once for the call.
class SeenTexts {
public:
    explicit SeenTexts(std::size_t most) {
        std::size_t size = 16;
        while (size < 2 * most) size *= 2;
        slots_.resize(size);
    }
    // True when the text, which is not empty, is new; it is then remembered. The table's empty
    // slots are views without data, which no text of the call has.
    bool add(std::string_view text) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(text)&mask;; at = (at + 1) & mask) {
            if (slots_[at].data() == nullptr) {
                slots_[at] = text;
                return true;
            }
            if (slots_[at] == text) return false;
        }
    }

private:
    std::vector<std::string_view> slots_;
};

}  // namespace

Result<JsonText> geo_lookup(LookupState& state, std::span<const std::string_view> ips) {
    JsonText reply{"{"};
    const MmdbReader* database = state.country.get();
    const std::size_t count = std::min(ips.size(), geo_lookup_address_limit);
    if (database) {
        // The public addresses among the texts, a repeated text once, then all their records at
        // once (the walks of the tree overlap), then the reply in the order of the texts.
        SeenTexts seen(count);
        std::vector<IpAddress> addresses;
        std::vector<std::string_view> texts;
        addresses.reserve(count);
        texts.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (ips[i].empty() || !seen.add(ips[i])) continue;
            const auto address = parse_ip_address(ips[i]);
            if (!address || !is_public_address(*address)) continue;
            addresses.push_back(*address);
            texts.push_back(ips[i]);
        }
        std::vector<std::optional<std::size_t>> entries(addresses.size());
        database->find_entries(addresses, entries);

        reply.text.reserve(count * 64);
        // Held for the call: the calls are short, and a look-up then costs no lock of its own.
        const std::lock_guard<std::mutex> hold(state.country_texts.mutex);
        auto& cached = state.country_texts.by_entry;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            if (!entries[i]) continue;
            std::optional<std::string> made;
            const std::optional<std::string>* text = nullptr;
            if (const auto found = cached.find(*entries[i]); found != cached.end()) {
                text = &found->second;
            } else if (cached.size() < max_cached_records) {
                text = &cached.emplace(*entries[i], country_text(*database, *entries[i])).first->second;
            } else {
                made = country_text(*database, *entries[i]);
                text = &made;
            }
            if (!*text) continue;
            // An address text that parsed holds only digits, letters a to f, dots and colons.
            if (reply.text.size() > 1) reply.text += ',';
            reply.text += '"';
            reply.text += texts[i];
            reply.text += "\":";
            reply.text += **text;
        }
    }
    reply.text += '}';
    return reply;
}

Result<JsonText> geo_lookup(LookupState& state, const std::vector<std::string>& ips) {
    const std::vector<std::string_view> views(
        ips.begin(), ips.begin() + static_cast<std::ptrdiff_t>(std::min(ips.size(), geo_lookup_address_limit)));
    return geo_lookup(state, views);
}

}  // namespace lark
