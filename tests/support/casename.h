// Names for the cases of a value-parameterised suite, taken from each row's description, so
// that ctest -R and a failure report name the case (GoogleTest would print the row's bytes).
#pragma once

#include <gtest/gtest.h>

#include <string>

// The description as a GoogleTest name: letters and digits kept, every other run of characters
// one underscore. Rows whose descriptions differ only in punctuation collide, which GoogleTest
// reports at start-up as a duplicated name.
inline std::string casename(const char* what) {
  std::string name;
  for (const char* c = what; *c; c++) {
    bool keep = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (keep)
      name += *c;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "unnamed" : name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P over rows with a `what` description.
struct bywhat {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return casename(info.param.what);
  }
};
