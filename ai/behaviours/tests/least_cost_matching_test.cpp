// The least-cost matching against every matching tried in turn, on random tables of costs
// (rows up to columns, ties and large values among them), and its refusals.
#include "ai/behaviours/least_cost_matching.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numeric>
#include <random>
#include <set>

namespace Zelk {
namespace {

// The least total over every way of giving each row its own column.
double LeastByTrial(const std::vector<double>& cost, int32_t rows, int32_t columns)
{
    std::vector<int32_t> order(size_t(columns), 0);
    std::iota(order.begin(), order.end(), 0);
    double best = std::numeric_limits<double>::infinity();
    do {
        double total = 0.0;
        for (int32_t r = 0; r < rows; ++r)
            total += cost[size_t(r) * size_t(columns) + size_t(order[size_t(r)])];
        best = std::min(best, total);
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

TEST(LeastCostMatchingTest, FindsTheLeastTotalOfEveryMatching)
{
    struct Shape
    {
        int32_t rows, columns;
        int32_t levels; // costs drawn from this many values: few make ties
    };
    const Shape shapes[] = {{1, 1, 10},   {1, 5, 10},   {3, 3, 1000}, {3, 6, 3},   {5, 5, 2},
                            {4, 7, 1000}, {6, 6, 1000}, {6, 7, 5},    {2, 7, 1000}};
    std::mt19937 random(20261213);
    for (const Shape& shape : shapes)
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(std::to_string(shape.rows) + " x " + std::to_string(shape.columns) + " trial " +
                         std::to_string(trial));
            std::uniform_int_distribution<int32_t> level(0, shape.levels - 1);
            std::vector<double> cost(size_t(shape.rows) * size_t(shape.columns));
            for (double& c : cost)
                c = double(level(random)) * 0.37;
            // Now and then a forbidden pair, as the team marks a place a spare cannot reach.
            if (trial % 4 == 0)
                cost[size_t(trial) % cost.size()] = 1e12;
            CLeastCostMatching matching;
            ASSERT_TRUE(matching.Solve(cost, shape.rows, shape.columns));
            std::set<int32_t> used;
            double total = 0.0;
            for (int32_t r = 0; r < shape.rows; ++r) {
                const int32_t c = matching.ColumnOf(r);
                ASSERT_GE(c, 0);
                ASSERT_LT(c, shape.columns);
                EXPECT_TRUE(used.insert(c).second) << "column " << c << " matched twice";
                total += cost[size_t(r) * size_t(shape.columns) + size_t(c)];
            }
            EXPECT_NEAR(total, LeastByTrial(cost, shape.rows, shape.columns), 1e-6 * std::max(1.0, total));
        }
}

TEST(LeastCostMatchingTest, MoreRowsThanColumnsMatchNothing)
{
    CLeastCostMatching matching;
    EXPECT_FALSE(matching.Solve({1.0, 2.0}, 2, 1));
    EXPECT_EQ(matching.ColumnOf(0), -1);
    EXPECT_EQ(matching.ColumnOf(1), -1);
    // No rows: nothing to match, and nothing wrong.
    EXPECT_TRUE(matching.Solve({}, 0, 3));
    // A solve after another reuses its tables: the second answer is the second table's.
    EXPECT_TRUE(matching.Solve({5.0, 1.0, 1.0, 5.0}, 2, 2));
    EXPECT_EQ(matching.ColumnOf(0), 1);
    EXPECT_EQ(matching.ColumnOf(1), 0);
    EXPECT_TRUE(matching.Solve({1.0, 5.0, 5.0, 1.0}, 2, 2));
    EXPECT_EQ(matching.ColumnOf(0), 0);
    EXPECT_EQ(matching.ColumnOf(1), 1);
}

} // namespace
} // namespace Zelk
