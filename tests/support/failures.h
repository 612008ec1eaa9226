#pragma once
// The checks that a run's step ends with a given failure, and that a reading finds a given
// fault.

#include <gtest/gtest.h>

#include <string_view>

#include "errors/errors.h"
#include "support/faults.h"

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

// Runs f, which must throw the ReadError of fault; what names the case in a failing check.
template <class F>
void expect_fault(ReadFault fault, std::string_view what, F&& f) {
  try {
    f();
    ADD_FAILURE() << "'" << what << "': no fault";
  } catch (const ReadError& e) {
    EXPECT_EQ(e.fault, fault) << "'" << what << "'";
  }
}

}  // namespace upright::test
