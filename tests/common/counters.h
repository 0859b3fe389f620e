// Checks that every counted allocation of a test went back.
#pragma once

#include <gtest/gtest.h>

#include "R_Memory.h"

// Records the counters when made; balanced() tells whether as many blocks went back as
// were handed out since.
struct CounterCheck {
    int news = R_Memory::sm_iNewCount;
    int deletes = R_Memory::sm_iDeleteCount;

    int newBlocks() const { return R_Memory::sm_iNewCount - news; }
    int deletedBlocks() const { return R_Memory::sm_iDeleteCount - deletes; }
    ::testing::AssertionResult balanced() const
    {
        if (newBlocks() == deletedBlocks())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << newBlocks() << " blocks handed out, " << deletedBlocks() << " given back";
    }
};

// Runs f, which must raise a pointer to an error of class E, and returns the error's
// message; fails the test when nothing or something else is raised.
template <typename E, typename F> std::string raisedMessage(F&& f)
{
    try {
        f();
    } catch (E* error) {
        return error->getErrorMessage();
    } catch (...) {
        ADD_FAILURE() << "another error was raised";
        return "<other error>";
    }
    ADD_FAILURE() << "nothing was raised";
    return "<nothing>";
}
