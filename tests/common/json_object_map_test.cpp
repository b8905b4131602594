#include "common/json_object_map.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/json_pretty.h"

namespace lark {
namespace {

// Key comparisons made by the maps of CountingJson on this thread.
thread_local std::size_t key_comparisons = 0;

struct CountingEqual {
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        ++key_comparisons;
        return std::string_view(a) == std::string_view(b);
    }
};

template <class Key, class T, class Less, class Allocator>
using CountingMap = IndexedObjectMap<Key, T, Less, Allocator, CountingEqual>;
using CountingJson = nlohmann::basic_json<CountingMap>;

std::string key_number(std::size_t i) { return "10." + std::to_string(i / 65536) + "." + std::to_string(i % 65536); }

std::string object_text(std::size_t count) {
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += '"' + key_number(i) + "\":{\"note\":\"n" + std::to_string(i) + "\"}";
    }
    return text + "}";
}

TEST(JsonObjectMap, ReadingAndLookingUpManyKeysCostsAFewComparisonsPerKey) {
    for (const std::size_t count : {std::size_t{1000}, std::size_t{100000}}) {
        const std::string text = object_text(count);
        key_comparisons = 0;
        const CountingJson value = CountingJson::parse(text);
        ASSERT_EQ(value.size(), count);
        const std::size_t for_reading = key_comparisons;
        // A scan per key would make n * n / 2 comparisons; the index makes about one per key
        // and level (each member holds one more key).
        EXPECT_LE(for_reading, 4 * count * 2) << count << " keys";

        key_comparisons = 0;
        for (std::size_t i = 0; i < count; i += 7) ASSERT_TRUE(value.contains(key_number(i)));
        EXPECT_FALSE(value.contains("10.999.0"));
        EXPECT_LE(key_comparisons, 4 * (count / 7 + 2)) << count << " keys";

        key_comparisons = 0;
        CountingJson copy = value;
        copy["10.0.0"] = 1;  // replaces, does not add
        copy["new"] = 2;
        EXPECT_EQ(copy.size(), count + 1);
        EXPECT_LE(key_comparisons, 8u) << count << " keys";
    }
}

TEST(JsonObjectMap, KeepsTheOrderOfWritingAndFindsEveryKeyAfterChanges) {
    for (const std::size_t count :
         {std::size_t{3}, std::size_t{8}, std::size_t{9}, std::size_t{40}, std::size_t{1000}}) {
        Json value = Json::object();
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < count; ++i) {
            keys.push_back("k" + std::to_string((i * 7919) % 10007));
            value[keys.back()] = i;
        }
        std::size_t position = 0;
        for (auto it = value.begin(); it != value.end(); ++it, ++position) {
            EXPECT_EQ(it.key(), keys[position]) << count;
            EXPECT_EQ(*it, position) << count;
        }
        // Erasing shifts the later members; every key must still be found where it now is.
        value.erase(keys[count / 2]);
        value.erase(value.begin());
        EXPECT_EQ(value.size(), count - 2);
        for (std::size_t i = 0; i < count; ++i) {
            const bool erased = i == 0 || i == count / 2;
            EXPECT_EQ(value.contains(keys[i]), !erased) << count << " " << keys[i];
            if (!erased) {
                EXPECT_EQ(value.at(keys[i]), i) << count;
            }
        }
        value[keys[0]] = "back";  // a re-added key goes to the end
        EXPECT_EQ((--value.end()).key(), keys[0]);
        EXPECT_EQ(value.find(std::string_view(keys[count - 1]))->get<std::size_t>(), count - 1);
        const Json copy = value;
        EXPECT_EQ(copy, value);
        EXPECT_EQ(copy.dump(), value.dump());
        value.clear();
        EXPECT_FALSE(value.contains(keys[count - 1]));
    }
}

// A value that counts how often it is copied.
struct CopyCounted {
    static inline std::size_t copies = 0;
    int value = 0;
    CopyCounted() = default;
    explicit CopyCounted(int v) : value(v) {}
    CopyCounted(const CopyCounted& other) : value(other.value) { ++copies; }
    CopyCounted(CopyCounted&& other) noexcept = default;
    CopyCounted& operator=(const CopyCounted& other) {
        value = other.value;
        ++copies;
        return *this;
    }
    CopyCounted& operator=(CopyCounted&& other) noexcept = default;
    ~CopyCounted() = default;
};

TEST(JsonObjectMap, GrowingMovesTheValuesInsteadOfCopyingThem) {
    // A whole store's members were copied, each value deep, every time its object doubled.
    IndexedObjectMap<std::string, CopyCounted> map;
    CopyCounted::copies = 0;
    for (int i = 0; i < 5000; ++i) map.emplace("a key long enough to live outside the string " + std::to_string(i), i);
    map.reserve(20000);
    EXPECT_EQ(CopyCounted::copies, 0u);
    ASSERT_EQ(map.size(), 5000u);
    int expected = 0;
    for (const auto& [key, counted] : map) {
        ASSERT_EQ(key, "a key long enough to live outside the string " + std::to_string(expected));
        ASSERT_EQ(counted.value, expected++);
    }
    EXPECT_EQ(map.at(std::string("a key long enough to live outside the string 4321")).value, 4321);

    // The same through the JSON type: nested values keep their content when the outer object grows.
    Json value = Json::object();
    for (int i = 0; i < 1000; ++i) value[key_number(static_cast<std::size_t>(i))] = Json{{"label", "host"}, {"n", i}};
    EXPECT_EQ(value[key_number(999)]["n"], 999);
    EXPECT_EQ(value[key_number(0)]["label"], "host");
}

TEST(JsonObjectMap, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
    auto value = parse_json_strict(R"({"b":1,"a":2,"b":3,"c":4,"d":5,"e":6,"f":7,"g":8,"h":9,"i":10,"b":11})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->dump(), R"({"b":11,"a":2,"c":4,"d":5,"e":6,"f":7,"g":8,"h":9,"i":10})");
}

TEST(JsonObjectMap, ManyKeysSortAndWriteInByteOrder) {
    auto value = parse_json_strict(object_text(100000));
    ASSERT_TRUE(value);
    Json sorted = *value;
    sort_object_keys(sorted);
    ASSERT_EQ(sorted.size(), 100000u);
    const std::string* previous = nullptr;
    for (auto it = sorted.begin(); it != sorted.end(); ++it) {
        if (previous) {
            ASSERT_LT(*previous, it.key());
        }
        previous = &it.key();
    }
    EXPECT_EQ(sorted["10.1.7"]["note"], "n65543");
    EXPECT_EQ(write_pretty_json(*value), write_pretty_json(sorted));
    EXPECT_EQ(parse_json_strict(write_pretty_json(*value)).value(), sorted);
}

}  // namespace
}  // namespace lark
