#pragma once
// The check that a run's step ends with a given failure.

#include <gtest/gtest.h>

#include <string_view>

#include "errors/errors.h"

namespace upright::test {

// Runs f, which must end with the Failure whose English message is message.
template <class F>
void expect_failure(std::string_view message, F&& f) {
  try {
    f();
    ADD_FAILURE() << "no failure, expected: " << message;
  } catch (const Failure& e) {
    EXPECT_EQ(e.what(), message);
  }
}

}  // namespace upright::test
