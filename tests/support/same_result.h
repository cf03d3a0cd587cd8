// Two results alike in status and every output: for tests that hold one
// input form (or a conversion) against another.
#ifndef TOVREL_TESTS_SUPPORT_SAME_RESULT_H
#define TOVREL_TESTS_SUPPORT_SAME_RESULT_H

#include <gtest/gtest.h>

#include <string>

#include "result.h"

namespace tovrel::test {

inline void ExpectSameOutputs(const Result& a, const Result& b, const std::string& context) {
  EXPECT_EQ(a.status, b.status) << context;
  EXPECT_EQ(a.grouped, b.grouped) << context;
  EXPECT_STREQ(a.out.cmg, b.out.cmg) << context;
  EXPECT_EQ(a.out.errorCode, b.out.errorCode) << context;
  EXPECT_STREQ(a.out.motorScore, b.out.motorScore) << context;
  EXPECT_EQ(a.out.cogScore, b.out.cogScore) << context;
  EXPECT_EQ(a.out.age, b.out.age) << context;
  EXPECT_STREQ(a.out.grouperVersion, b.out.grouperVersion) << context;
  EXPECT_STREQ(a.out.programVersion, b.out.programVersion) << context;
}

}  // namespace tovrel::test

#endif
