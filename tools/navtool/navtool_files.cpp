/*
 * Reads line-based text into a graph, a box world, a path way or a neural net's numbers, and can
 * also lay a grid graph over a box world. The readers share ForEachLine, which hands each keyword
 * and the rest of its line to the reader's callback and stops at the first refusal. Results go
 * straight into the caller's object, so what earlier lines stored stays there after a failure. The
 * box world feeds both StartRuntime, which gives its boxes to the host, and LayGrid, whose arcs
 * depend on CanGo, so the runtime is to be started first.
 */
#include "tools/navtool/navtool_files.h"

#include "ai/navigation/path_way.h"
#include "ai/navigation/spatial_graph.h"
#include "ai/runtime/host_queries.h"
#include "ai/runtime/runtime.h"
#include "ai/testhost/testhost.h"
#include "tools/common/toolfiles.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>

namespace Zelk {

namespace {

// The largest text description read: a graph of the most nodes described
// line by line stays below a few megabytes.
constexpr size_t kMaxDescriptionSize = 16u << 20;

// The refusal in `error` when the caller takes it, else on standard error.
bool Refuse(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    else
        std::fprintf(stderr, "navtool: %s\n", why.c_str());
    // The constant false lets a reader refuse and return in one statement.
    return false;
}

// Splits the file into lines without comments, numbers parsed in the "C" locale.
template <class Handle> bool ForEachLine(const char* path, Handle handle, std::string* error = nullptr)
{
    std::string text, why;
    if (!ToolReadText(path, kMaxDescriptionSize, &text, &why))
        return Refuse(error, why);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in a message is the
        // line's place in the file.
        ++number;
        // Without a '#', find gives npos and substr keeps the whole line. A '#' cuts the line
        // wherever it stands, even inside a path way's command.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        // A new stream takes the global locale, under which "0.5" could stop at the point if the
        // decimal sign is a comma.
        words.imbue(std::locale::classic());
        std::string keyword;
        if (!(words >> keyword))
            continue;
        if (!handle(keyword, words))
            return Refuse(error, std::string(path) + ":" + std::to_string(number) + ": cannot read \"" +
                                     line + "\"");
    }
    // A file with no keyword at all also ends here, so a reader that needs content has to check
    // for it afterwards.
    return true;
}

// The bounds are inclusive: a point exactly on a face counts as inside, so LayGrid puts no node
// there.
bool InsideABox(const CBoxWorld& world, const CVec3& p)
{
    for (size_t i = 0; i < world.boxMin.size(); ++i) {
        const CVec3& lo = world.boxMin[i];
        const CVec3& hi = world.boxMax[i];
        if (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z)
            return true;
    }
    return false;
}

} // namespace

// Arcs name their ends by node index, and each line is applied as it is read, so a node line must
// come before the arcs that use it.
bool ReadGraphDescription(const char* path, CSpatialGraph& graph)
{
    return ForEachLine(path, [&](const std::string& keyword, std::istringstream& words) {
        if (keyword == "node") {
            CGraphNodeData record;
            // The node is added only once three coordinates have parsed; a negative index from
            // AddNode refuses the line.
            return bool(words >> record.position.x >> record.position.y >> record.position.z) &&
                   graph.AddNode(record) >= 0;
        }
        if (keyword == "radius") {
            float radius = 0.0f;
            if (!(words >> radius))
                return false;
            graph.SetSearchRadius(radius);
            return true;
        }
        if (keyword != "arc")
            return false;
        int32_t from = 0;
        int32_t to = 0;
        if (!(words >> from >> to) || graph.GetNode(from) == nullptr || graph.GetNode(to) == nullptr)
            return false;
        std::string flag;
        // The word is optional: when none is left, flag stays empty and the arc goes one way only.
        words >> flag;
        if (!flag.empty() && flag != "both")
            return false;
        CGraphArcData arc;
        // Cost equals the straight-line length: ends at (0,0,0) and (3,0,4) give the root of 25,
        // which is 5.
        arc.length = arc.cost = std::sqrt(
            CVec3::SquaredDistance(graph.GetNode(from)->GetPosition(), graph.GetNode(to)->GetPosition()));
        graph.AddArc(arc, graph.GetNode(from), graph.GetNode(to));
        if (flag == "both")
            graph.AddArc(arc, graph.GetNode(to), graph.GetNode(from));
        return true;
    });
}

bool ReadBoxWorld(const char* path, CBoxWorld& world, std::string* error)
{
    return ForEachLine(
        path,
        [&](const std::string& keyword, std::istringstream& words) {
            // A later area line overwrites an earlier one, whereas box lines add up.
            if (keyword == "area")
                return bool(words >> world.minX >> world.minZ >> world.maxX >> world.maxZ >> world.floorY);
            if (keyword == "onemeter")
                return bool(words >> world.oneMeter) && world.oneMeter > 0.0f;
            if (keyword != "box")
                return false;
            CVec3 lo;
            CVec3 hi;
            if (!(words >> lo.x >> lo.y >> lo.z >> hi.x >> hi.y >> hi.z))
                return false;
            // Both corners are stored only after six numbers have parsed, which keeps the two
            // arrays equally long; InsideABox and StartRuntime pair them by index.
            world.boxMin.push_back(lo);
            world.boxMax.push_back(hi);
            return true;
        },
        error);
}

void StartRuntime(CTestHost& host, const CBoxWorld& world)
{
    AiHostInterface block{};
    host.Fill(block);
    // The boxes go in before the engine is initialised, so the host already has them when the
    // runtime starts.
    for (size_t i = 0; i < world.boxMin.size(); ++i)
        host.AddBox(world.boxMin[i], world.boxMax[i]);
    AiEngineInitialize(&block);
}

// Works in two passes, because an arc can only be added once both of its nodes exist. The spacing
// must be above zero, since the grid's size comes from dividing by it.
void LayGrid(const CBoxWorld& world, float spacing, CSpatialGraph& graph)
{
    // The added one counts the point at the minimum edge: a width of 10 at spacing 4 gives
    // floor(2.5) + 1 = 3 columns, at offsets 0, 4 and 8.
    const int columns = int(std::floor((world.maxX - world.minX) / spacing)) + 1;
    const int rows = int(std::floor((world.maxZ - world.minZ) / spacing)) + 1;
    // Row by row, the node index of each grid point; -1 marks a point inside a box, for which the
    // second pass expects GetNode to give null.
    std::vector<int32_t> index(size_t(columns) * size_t(rows), -1);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            CGraphNodeData record;
            record.position =
                CVec3(world.minX + float(c) * spacing, world.floorY, world.minZ + float(r) * spacing);
            if (!InsideABox(world, record.position))
                index[size_t(r * columns + c)] = graph.AddNode(record);
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            CGraphNode* from = graph.GetNode(index[size_t(r * columns + c)]);
            if (from == nullptr)
                continue;
            // Each pair of neighbours is met once from either end, so each direction gets its own
            // CanGo test and its own arc.
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int nr = r + dr;
                    const int nc = c + dc;
                    // Must come before the lookup: with 3 columns, row 1 and column -1 would give
                    // index 2, the last point of row 0.
                    if ((dr == 0 && dc == 0) || nr < 0 || nc < 0 || nr >= rows || nc >= columns)
                        continue;
                    CGraphNode* to = graph.GetNode(index[size_t(nr * columns + nc)]);
                    if (to == nullptr || !CanGo(from->GetPosition(), to->GetPosition(), nullptr, 2, 0.0f))
                        continue;
                    CGraphArcData arc;
                    arc.length = arc.cost =
                        std::sqrt(CVec3::SquaredDistance(from->GetPosition(), to->GetPosition()));
                    graph.AddArc(arc, from, to);
                }
        }
}

bool ReadPathWayDescription(const char* path, CPathWay& way)
{
    const bool read = ForEachLine(path, [&](const std::string& keyword, std::istringstream& words) {
        if (keyword == "name") {
            std::string name;
            // The name is a single word, and must be shorter than kNameSize to leave room for the
            // terminator.
            if (!(words >> name) || name.size() >= CPathWay::kNameSize)
                return false;
            way.SetName(name.c_str());
            return true;
        }
        if (keyword == "loop") {
            way.SetLooped(true);
            return true;
        }
        CVec3 p;
        if (keyword != "point" || !(words >> p.x >> p.y >> p.z))
            return false;
        std::string mode = "run";
        // With no word left the extraction fails before it touches the string, so "run" stays.
        words >> mode;
        if (mode != "walk" && mode != "run" && mode != "jump" && mode != "crouch")
            return false;
        std::string command;
        // Skips the gap after the mode and takes the rest of the line, inner spaces included; it
        // stays empty when nothing follows.
        std::getline(words >> std::ws, command);
        // Drops blanks left before a comment and the carriage return of a CRLF line end, which
        // would otherwise become part of the command.
        while (!command.empty() &&
               (command.back() == ' ' || command.back() == '\t' || command.back() == '\r'))
            command.pop_back();
        if (command.size() >= CWayPoint::kActionSize)
            return false;
        return way.InsertPoint(CWayPoint(p, mode.c_str(), command.c_str()), CPathWay::kAppend);
    });
    // A refused line has already been reported, so only a readable description without points
    // needs a message here.
    if (read && way.GetPointCount() == 0)
        std::fprintf(stderr, "navtool: %s: no point\n", path);
    return read && way.GetPointCount() > 0;
}

// Layers and weights are appended, so the description should come in empty. Weights may stand
// before the layers, as the count is compared only after the last line.
bool ReadNeuralNetDescription(const char* path, CNeuralNetDescription& net)
{
    const bool read = ForEachLine(path, [&](const std::string& keyword, std::istringstream& words) {
        if (keyword == "layers") {
            for (int32_t n; words >> n;) {
                if (n < 1)
                    return false;
                net.layers.push_back(n);
            }
            // The loop also ends at a word that is no number; eof tells the cases apart, since
            // "layers 2 x" stops at the x with text left.
            return words.eof() && net.layers.size() >= 2;
        }
        if (keyword == "linear") {
            int flag = 0;
            if (!(words >> flag) || (flag != 0 && flag != 1))
                return false;
            net.linear = flag == 1;
            return true;
        }
        if (keyword != "weights")
            return false;
        for (float w; words >> w;)
            net.weights.push_back(w);
        return words.eof();
    });
    if (!read)
        return false;
    size_t needed = 0;
    // Each node of a layer takes one weight per node of the layer before, plus one: layers 2 3 1
    // need (2+1)*3 + (3+1)*1 = 13. Writing i + 1 < size keeps an empty list from wrapping below
    // zero.
    for (size_t i = 0; i + 1 < net.layers.size(); ++i)
        needed += size_t(net.layers[i] + 1) * size_t(net.layers[i + 1]);
    // The layer count is tested again because a file without a layers line gets this far, and with
    // no weights either, 0 would equal 0.
    if (net.layers.size() < 2 || needed != net.weights.size()) {
        std::fprintf(stderr, "navtool: %s: %zu weights where the layers need %zu\n", path, net.weights.size(),
                     needed);
        return false;
    }
    return true;
}

} // namespace Zelk
