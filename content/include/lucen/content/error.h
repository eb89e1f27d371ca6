#pragma once

#include <stdexcept>

namespace lucen::content {

// Failures of the content layer that are not cipher or store errors: missing settings, text
// that GBK cannot hold. Messages are UTF-8 and never contain key material.
class ContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace lucen::content
