#pragma once

#include <stdexcept>
#include <string>

namespace lucen::store {

// Every failure of the store: opening, reading, filtering, writing. The message is UTF-8 and
// complete: it names the file or the dataset it concerns.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace lucen::store
