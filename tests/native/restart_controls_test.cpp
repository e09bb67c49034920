// The mapping between restart control codes and slots, both ways.
#include <gtest/gtest.h>

#include "config/restart_controls.h"

namespace {

// Pins the code of a slot to 128 plus its number, with 255 for EverySlot, by taking each row
// through both functions, and then gives each function numbers that the mapping does not cover.
struct MappingCase {
    int slot;
    uint32_t control;
};

class RestartControlMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(RestartControlMapping, GoesBothWays) {
    EXPECT_EQ(RestartControlOf(GetParam().slot), GetParam().control);
    EXPECT_EQ(SlotOfRestartControl(GetParam().control), GetParam().slot);
}

INSTANTIATE_TEST_SUITE_P(Codes, RestartControlMapping,
                         ::testing::Values(MappingCase{0, 128}, MappingCase{3, 131}, MappingCase{126, 254},
                                           MappingCase{EverySlot, 255}));

TEST(RestartControlOf, RefusesEveryOtherNumber) {
    for (int slot : {-1, 128, 1000, INT32_MIN, INT32_MAX}) EXPECT_EQ(RestartControlOf(slot), 0u) << slot;
}

// Codes just outside 128 to 255 and codes above one byte: cut to its low byte, 1000 would read as
// 232, slot 104.
TEST(SlotOfRestartControl, IsNoSlotForAnyOtherCode) {
    for (uint32_t control : {0u, 1u, 5u, 6u, 15u, 127u, 256u, 383u, 1000u, 0xFFFFFFFFu})
        EXPECT_EQ(SlotOfRestartControl(control), -1) << control;
}

}  // namespace
