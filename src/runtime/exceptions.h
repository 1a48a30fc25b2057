// The exception classes through which the runtime reports failures.
//
// Every failure that reaches the user travels as one of these: the string
// formatter raises EConvertError, the listing file's I/O check raises
// EInOutError. Messages are UTF-8 text shown as they stand (after the period
// rule of the error box).
#pragma once

#include <exception>
#include <string>

namespace tavrik {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A format string that does not fit its arguments.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A failed file operation, carrying the system error code (Windows numbering).
class EInOutError : public Exception {
public:
    EInOutError(std::string message, int error_code) : Exception(std::move(message)), error_code_(error_code) {}
    int error_code() const noexcept { return error_code_; }

private:
    int error_code_;
};

}  // namespace tavrik
