/*
 * Tests the run budgets, which count page-tree visits, repeated pages and decoded bytes only while
 * a TkpRunScope is open, share one total among nested scopes, and raise ELimitExceeded with a
 * message naming the budget once it is passed. LoweredRunBudgets shrinks the budgets so a few
 * charges reach them.
 */
#include "kpLimits.h"
#include "kpClasses.h"

#include <gtest/gtest.h>

namespace {

// Lowers the run budgets for one test and puts the defaults back.
class LoweredRunBudgets {
public:
    LoweredRunBudgets() : FSaved(Limits()) {
        MutableLimits().RunPageTreeVisits = 10;
        MutableLimits().RunRepeatedPages = 2;
        MutableLimits().RunDecodedBytes = 100;
    }
    // Restoring in the destructor gives later tests the defaults even after a failed check.
    ~LoweredRunBudgets() { MutableLimits() = FSaved; }

private:
    TkpLimits FSaved;
};

} // namespace

TEST(RunBudgets, OutsideARunNothingIsCounted) {
    const LoweredRunBudgets lowered;
    EXPECT_EQ(CurrentRun(), nullptr);
    EXPECT_NO_THROW(ChargePageTreeVisits(1000));
    EXPECT_NO_THROW(ChargeRepeatedPage());
    EXPECT_NO_THROW(ChargeDecodedBytes(1000));
    // Outside a run the request comes back whole.
    EXPECT_EQ(DecodedBytesAllowed(5000), 5000);
}

TEST(RunBudgets, AnInnerScopeCountsAgainstTheOuterRun) {
    const LoweredRunBudgets lowered;
    const TkpRunScope run;
    ASSERT_NE(CurrentRun(), nullptr);
    TkpRunTotals* totals = CurrentRun();
    {
        const TkpRunScope inner; // a load inside a merge
        EXPECT_EQ(CurrentRun(), totals);
        ChargePageTreeVisits(6);
        ChargeDecodedBytes(60);
    }
    EXPECT_EQ(CurrentRun(), totals);
    EXPECT_EQ(totals->PageTreeVisits, 6);
    // 60 of the 100 bytes are charged, so 40 remain; a request of 30 fits and is given whole.
    EXPECT_EQ(DecodedBytesAllowed(1000), 40);
    EXPECT_EQ(DecodedBytesAllowed(30), 30);
}

TEST(RunBudgets, PastABudgetTheRunFailsWithItsMessage) {
    const LoweredRunBudgets lowered;
    struct Case {
        const char* What;
        void (*Charge)();
        std::string Message;
    };
    const Case cases[] = {
        {"page-tree visits", [] { ChargePageTreeVisits(1); },
         "Page tree too large: the inputs together need more than 10 page-tree node visits"},
        {"repeated pages", [] { ChargeRepeatedPage(); },
         "Page tree too large: the inputs list pages that are listed already more than 2 times"},
        {"decoded bytes", [] { ChargeDecodedBytes(10); },
         "Decoded stream data of the inputs together exceeds the limit (100 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TkpRunScope run;
        std::string message;
        try {
            // Twenty charges go past each lowered budget: 20 visits against 10, 20 pages against
            // 2, 200 bytes against 100.
            for (int i = 0; i < 20; ++i)
                c.Charge();
        } catch (const ELimitExceeded& e) {
            message = e.Message();
        }
        EXPECT_EQ(message, c.Message);
    }
    // A new run starts from nothing.
    const TkpRunScope next;
    // The new scope starts at zero, so 10 visits stay within the budget of 10.
    EXPECT_NO_THROW(ChargePageTreeVisits(10));
}
