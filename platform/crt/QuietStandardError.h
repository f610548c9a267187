// Standard error sent to nowhere for as long as the object lives, then restored: for tools
// that run code whose log has no switch of its own.
#pragma once

namespace crt {

class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace crt
