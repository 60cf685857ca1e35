#pragma once

#include <stdexcept>
#include <string>

namespace toolkit {

// The error every layer raises for the user to see: its text goes into the
// default error report unchanged.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Fills the single "%s" of a message pattern, as the error texts are written.
std::string FormatErrorText(const std::string& pattern, const std::string& argument);

} // namespace toolkit
