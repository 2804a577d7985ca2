#pragma once
// Errors that the model's stores and tables raise to their callers.
#include <stdexcept>

// A file could not be opened, read, created or written.
class EInOutError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A number lies outside what its field or table can hold.
class ERangeError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A text that should be a number is not one.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// An arithmetic result leaves the 32-bit range (or divides by zero).
class EOverflow : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
