/*
 * Checks the event record: its order, text layout, limits and clearing, and the entries left by
 * the two init objects. The record is shared by the whole program, so each test clears it first,
 * or older entries would shift the indices, and clears it again at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "R_Init.h"
#include "R_Trace.h"

TEST(Trace, KeepsEventsWithTheirDetailsInOrder)
{
    R_Trace::clear();
    R_Trace::record("first");
    R_Trace::record("second", "detail");
    R_Trace::record("third", "");
    ASSERT_EQ(R_Trace::count(), 3);
    EXPECT_STREQ(R_Trace::entry(0), "first");
    EXPECT_STREQ(R_Trace::entry(1), "second: detail");
    // An empty detail still brings the separator, unlike a call without a detail.
    EXPECT_STREQ(R_Trace::entry(2), "third: ");
    // Outside the record there is only the empty text.
    EXPECT_STREQ(R_Trace::entry(-1), "");
    EXPECT_STREQ(R_Trace::entry(3), "");
    R_Trace::clear();
    EXPECT_EQ(R_Trace::count(), 0);
    EXPECT_STREQ(R_Trace::entry(0), "");
}

TEST(Trace, CutsLongEntriesAndCountsWhatDoesNotFit)
{
    R_Trace::clear();
    std::string longDetail(2 * R_Trace::ENTRY_CAPACITY, 'x');
    R_Trace::record("long", longDetail.c_str());
    std::string kept = R_Trace::entry(0);
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(R_Trace::ENTRY_CAPACITY - 1));
    EXPECT_EQ(kept, ("long: " + longDetail).substr(0, R_Trace::ENTRY_CAPACITY - 1));

    // With entry 0 already taken, the loop adds CAPACITY + 4 more, CAPACITY + 5 in all, so 5 are
    // dropped. The newest are the ones lost: entry 0 must still match the copy taken before.
    for (int i = 1; i < R_Trace::CAPACITY + 5; ++i)
        R_Trace::record("more");
    EXPECT_EQ(R_Trace::count(), static_cast<int>(R_Trace::CAPACITY));
    EXPECT_EQ(R_Trace::dropped(), 5);
    EXPECT_EQ(kept, R_Trace::entry(0));
    R_Trace::clear();
    EXPECT_EQ(R_Trace::dropped(), 0);
}

TEST(Trace, InitObjectsReportBothMoments)
{
    R_Trace::clear();
    {
        // The inner block ends both lifetimes before the count; C++ destroys locals in reverse
        // order, hence M_MathInit goes first.
        R_OrvaneInit orvane;
        M_MathInit math;
    }
    ASSERT_EQ(R_Trace::count(), 4);
    EXPECT_STREQ(R_Trace::entry(0), "R_OrvaneInit made");
    EXPECT_STREQ(R_Trace::entry(1), "M_MathInit made");
    EXPECT_STREQ(R_Trace::entry(2), "M_MathInit given back");
    EXPECT_STREQ(R_Trace::entry(3), "R_OrvaneInit given back");
    R_Trace::clear();
}
