// The matching of rows to columns (each row its own column) of least total cost: the
// Hungarian method with potentials, O(rows x rows x columns). The escort team matches its
// spare members to the spare places with it, so that together they walk least and no two
// of them cross each other's way to get there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Zelk {

class CLeastCostMatching
{
  public:
    /// Matches each of `rows` rows to its own one of `columns` columns (rows <= columns) so
    /// that the sum of cost[row * columns + column] is least; false (nothing matched) when
    /// there are more rows than columns.
    bool Solve(const std::vector<double>& cost, int32_t rows, int32_t columns);
    /// The column matched to `row` by the last Solve.
    int32_t ColumnOf(int32_t row) const { return m_columnOf[size_t(row)]; }

  private:
    // Working tables, kept between solves so that a solve allocates nothing once sized.
    std::vector<double> m_rowPotential, m_columnPotential, m_least;
    std::vector<int32_t> m_rowOf, m_way, m_columnOf;
    std::vector<uint8_t> m_used;
};

} // namespace Zelk
