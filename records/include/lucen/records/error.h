#pragma once

#include <stdexcept>
#include <string>

namespace lucen::records {

// Every failure of this layer: the message is complete and names the file concerned.
class RecordsError : public std::runtime_error {
public:
    explicit RecordsError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace lucen::records
