/*
 * Supplies the default block description: the node's value in quotes, empty when the node or value
 * is null.
 */
#include "ai/runtime/data_source.h"

#include "ai/runtime/config_node.h"

#include <cstdio>

namespace Zelk {

void CDataSource::DescribeBlock(const CConfigNode* node, char* text, std::size_t size) const
{
    const char* file = node ? node->GetValue() : nullptr;
    std::snprintf(text, size, "raw data \"%s\"", file ? file : "");
}

} // namespace Zelk
