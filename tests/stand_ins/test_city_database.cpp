// larkspan-test-city-db <file>
//
// Writes a small city database in the MaxMind DB format for the page's end-to-end tests, so that
// the data folder holds a fresh "city.mmdb" and nothing is downloaded: 8.8.8.0/24 is Testville in
// Test Region, 1.1.1.0/24 is Sampleton in Sample Region.
#include <exception>
#include <iostream>

#include "support/test_databases.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: larkspan-test-city-db <file>\n";
        return 2;
    }
    using namespace lark::testing;
    try {
        const std::string bytes = make_database({
            {"8.8.8.0", 24, city_record("Testville", "Test Region")},
            {"1.1.1.0", 24, city_record("Sampleton", "Sample Region")},
        });
        write_binary_file(argv[1], bytes);
    } catch (const std::exception& failure) {
        std::cerr << "larkspan-test-city-db: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
