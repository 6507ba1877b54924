#pragma once
// Names parameterised tests after the `name` field of their table row.

#include <gtest/gtest.h>

#include <string>

namespace nativeaudio::tools::testing {

struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& row) const {
        return row.param.name;
    }
};

}  // namespace nativeaudio::tools::testing
