// Prints the embedded bundle's entries as "key compressed-bytes" lines, then "total N".
#include <cstdio>
#include <string>

#include "context/asset_bundle.hpp"

int main()
{
    std::size_t total = 0;
    for (const auto& entry : context::Bundle.entries) {
        std::printf("%s %zu\n", std::string(entry.key).c_str(), entry.data.size());
        total += entry.data.size();
    }
    std::printf("total %zu\n", total);
}
