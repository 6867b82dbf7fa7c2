// Helpers shared by the filter tests.
#pragma once

#include "kpClasses.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Expects Action to raise exactly an exception of class E (or a descendant) with Message.
template <typename E> void ExpectError(const std::function<void()>& Action, const std::string& Message) {
    try {
        Action();
        ADD_FAILURE() << "no exception, expected: " << Message;
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), Message);
    }
}
