// What tests look for in the bytes a program wrote.
#pragma once

#include <algorithm>
#include <string>

namespace testing_support {

// Every SGR sequence in `bytes` with more than ten parameters, which some
// terminals drop whole, leaving cells in their own colours.
inline std::string long_sgr_sequences(const std::string& bytes) {
    std::string found;
    for (std::size_t start = bytes.find("\x1b["); start != std::string::npos; start = bytes.find("\x1b[", start + 1)) {
        std::size_t end = bytes.find_first_not_of("0123456789;:", start + 2);
        if (end == std::string::npos || bytes[end] != 'm') continue;
        std::string parameters = bytes.substr(start + 2, end - start - 2);
        if (std::count(parameters.begin(), parameters.end(), ';') + 1 > 10) found += parameters + "m ";
    }
    return found;
}

}  // namespace testing_support
