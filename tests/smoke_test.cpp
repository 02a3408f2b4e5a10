/*
 * Checks that ProgError throws its formatted message.
 */
#include "main.h"
#include "testutil.h"

TEST(Smoke, ProgErrorThrowsInTests) {
    ProgErrorThrows = true;
    try {
        ProgError("x %d", 3);
        // Reached only if ProgError returns.
        FAIL();
    } catch (const ProgErrorExit &e) {
        EXPECT_EQ(e.message, "x 3");
    }
}
