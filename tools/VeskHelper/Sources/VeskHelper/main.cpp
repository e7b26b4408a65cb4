#include <iostream>
#include <string>

// tovu-vesk answers JSON requests, one per line, on standard input and output.
int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
