#pragma once

#include <gtest/gtest.h>

#include <string>

// Names each case of a table by its `name`, so that a failure says which row.
struct by_case_name {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& row) const
    {
        return row.param.name;
    }
};
