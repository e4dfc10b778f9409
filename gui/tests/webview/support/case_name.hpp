// The name of a parameterised test's case, made from the words that describe it: a case that
// loads a page of its own is an entry of its own, named so.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velmora::gui::testing {

// "c does nothing while connected" -> "CDoesNothingWhileConnected": each word capitalised, all
// but letters and digits left out.
std::string case_name(std::string_view description);

// Names each case of a parameterised test by the description in its `name`.
struct NamedByItsDescription {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& case_info) const {
        return case_name(case_info.param.name);
    }
};

}  // namespace velmora::gui::testing
