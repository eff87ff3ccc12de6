/*
 * Places rows one at a time, moving earlier rows to other columns where that makes the total
 * least; the row and column potentials let it find the cheapest such chain of moves without trying
 * all matchings.
 */
#include "ai/behaviours/least_cost_matching.h"
#include <limits>

namespace Zelk {

bool CLeastCostMatching::Solve(const std::vector<double>& cost, int32_t rows, int32_t columns)
{
    m_columnOf.assign(size_t(rows > 0 ? rows : 0), -1);
    // No rows is a success with nothing to match; too many rows fails with the entries of
    // m_columnOf at -1.
    if (rows > columns || rows <= 0)
        return rows <= 0;
    // Rows and columns count from 1 here; column 0 stands for the row being placed.
    const double infinity = std::numeric_limits<double>::infinity();
    const size_t n = size_t(rows), m = size_t(columns);
    m_rowPotential.assign(n + 1, 0.0);
    m_columnPotential.assign(m + 1, 0.0);
    m_rowOf.assign(m + 1, 0);
    m_way.assign(m + 1, 0);
    for (size_t row = 1; row <= n; ++row) {
        m_rowOf[0] = int32_t(row);
        size_t column = 0;
        m_least.assign(m + 1, infinity);
        m_used.assign(m + 1, 0);
        do {
            m_used[column] = 1;
            const size_t from = size_t(m_rowOf[column]);
            double delta = infinity;
            size_t next = 0;
            for (size_t j = 1; j <= m; ++j) {
                if (m_used[j])
                    continue;
                const double reduced =
                    cost[(from - 1) * m + (j - 1)] - m_rowPotential[from] - m_columnPotential[j];
                if (reduced < m_least[j]) {
                    m_least[j] = reduced;
                    m_way[j] = int32_t(column);
                }
                if (m_least[j] < delta) {
                    delta = m_least[j];
                    next = j;
                }
            }
            // Shifting both potentials by delta keeps the pairs already matched at reduced cost
            // zero and brings the way to next down to zero as well.
            for (size_t j = 0; j <= m; ++j) {
                if (m_used[j]) {
                    m_rowPotential[size_t(m_rowOf[j])] += delta;
                    m_columnPotential[j] -= delta;
                } else {
                    m_least[j] -= delta;
                }
            }
            // With finite costs and no more rows than columns, next is a real column and a free
            // one is reached in the end.
            column = next;
        } while (m_rowOf[column] != 0);
        // Back along the alternating path: each column on it takes the row before it.
        do {
            // With costs 1, 2 for the first row and 1, 5 for the second, the second takes column 0
            // and moves the first to column 1: total 3 instead of 6.
            const size_t previous = size_t(m_way[column]);
            m_rowOf[column] = m_rowOf[previous];
            column = previous;
        } while (column != 0);
    }
    for (size_t j = 1; j <= m; ++j)
        if (m_rowOf[j] != 0)
            m_columnOf[size_t(m_rowOf[j] - 1)] = int32_t(j - 1);
    return true;
}

} // namespace Zelk
