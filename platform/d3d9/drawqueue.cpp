// The queue of draws for the device's threads (see drawqueue.h): recording
// draws and clears, transforming their vertices, binning the queued
// triangles and drawing them band by band.
#include "platform/d3d9/drawqueue.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/d3d9/bands.h"
#include "platform/shadervm/outofmemory.h"

namespace d3d9sw {
namespace {

// Draws and processed floats the queue holds at most before it is flushed,
// however long the application draws without presenting.
constexpr size_t kMaxQueuedDraws = 4096;
constexpr size_t kMaxQueuedFloats = size_t(1) << 24;
// Work (QueuedDraw::work) of a flush below which it is drawn on the calling
// thread alone: waking the threads would cost more than they save.
constexpr double kMinBandedWork = 16384.0;
// Bands per thread: the threads take bands one at a time, so that bands
// crowded with primitives even out; a band has at least kMinBandRows rows.
constexpr int kBandsPerThread = 4;
constexpr int kMinBandRows = 8;
// Triangles of a piece, binned by one thread; tests that split every draw
// bin in small pieces, so that small scenes go through every path.
constexpr UINT kPieceTriangles = 2048;
constexpr UINT kTestPieceTriangles = 64;
// Triangles of a turn below which the calling thread bins them alone: a
// wait for the threads would cost more than binning them (some ten
// nanoseconds each), all the more on a busy machine.
constexpr UINT kMinSharedBinTriangles = 4096;
// Vertices of a draw whose streams are copied for the flush to transform;
// a draw of more is transformed when recorded (on the threads), as copying
// would cost about as much as transforming on many threads.
constexpr UINT kMostCopiedVertices = 8192;
// Vertices of a piece of the vertex work (whole runs of shader batches);
// tests that split every draw transform in pieces of one batch.
constexpr UINT kPieceVertices = 8 * kVertexRun;
// Queued vertices below which the calling thread transforms them alone.
constexpr UINT kMinSharedVertices = 2048;
// The work of a primitive's setup in pixels, for a queued draw's work.
constexpr float kPrimitiveWork = 32.0f;
// Bin entries (4 bytes each) the pieces of one turn may need at most (each
// triangle may go to every band of its draw's rows): a queue whose
// triangles could need more is drawn in several turns. The lists take only
// what the triangles need.
constexpr size_t kMaxBinEntries = size_t(1) << 23;

} // namespace

QueuedDraw& DrawQueue::Next()
{
    if (count_ == draws_.size())
        draws_.push_back(std::make_unique<QueuedDraw>());
    draws_[count_]->clears = false;
    return *draws_[count_];
}

ClearRows& DrawQueue::NextClear()
{
    QueuedDraw& d = Next();
    d.clears = true;
    return d.clear;
}

void DrawQueue::Commit()
{
    QueuedDraw& d = *draws_[count_];
    if (d.clears) {
        d.rowTop = d.clear.rowTop;
        d.rowEnd = d.clear.rowEnd;
        d.work = d.clear.pixels;
        ++count_;
        return;
    }
    d.setup.pixel = &d.pixel;
    d.setup.vertex = &d.vertex;
    d.pixel.shaderState.constants = d.psConstants;
    d.vertex.vsConstants = d.vsConstants;
    d.indices.data = d.indexBytes.empty() ? nullptr : d.indexBytes.data();
    floats_ += d.vertices.size();
    ++count_;
}

void DrawQueue::Record(DrawCall&& call)
{
    const size_t stride = VertexStride(call.pixel->attrCount);
    if (Full(call.vertexCount * stride))
        Flush();
    QueuedDraw& q = Next();
    q.pixel = *call.pixel;
    q.vertex = *call.vertex;
    std::memcpy(q.psConstants, call.psConstants, sizeof q.psConstants);
    if (q.vertex.vertexShader)
        std::memcpy(q.vsConstants, call.vsConstants, sizeof q.vsConstants);
    q.setup = call.setup; // Commit points it at the copies above
    q.type = call.type;
    q.primitiveCount = call.primitiveCount;
    q.layout = *call.layout;
    q.attrCount = call.pixel->attrCount;
    q.vertexCount = call.vertexCount;
    // A draw of few vertices takes a copy of each used stream's bytes (up to
    // the end of the last vertex's elements) for the flush to transform; one
    // of many is transformed now, without the copy.
    const bool copies = call.vertexCount <= kMostCopiedVertices;
    size_t sizes[kMaxStreams] = {}; // the ends of the last vertex's elements
    for (const InputElement& e : q.layout.elements)
        sizes[e.stream] = std::max(sizes[e.stream], size_t(e.offset) + DeclTypeSize(e.type));
    size_t bytes = 0;
    for (int k = 0; k < kMaxStreams; ++k) {
        sizes[k] = call.streams[k] && copies ? size_t(call.vertexCount - 1) * call.strides[k] + sizes[k] : 0;
        bytes += sizes[k];
    }
    q.source.resize(bytes);
    bytes = 0;
    for (int k = 0; k < kMaxStreams; ++k) {
        q.strides[k] = call.strides[k];
        q.streams[k] = call.streams[k];
        if (sizes[k] > 0) {
            q.streams[k] = q.source.data() + bytes;
            std::memcpy(q.source.data() + bytes, call.streams[k], sizes[k]);
            bytes += sizes[k];
        }
    }
    q.transformed = false;
    q.stride = stride;
    q.vertices.resize(call.vertexCount * stride);
    q.codes.resize(call.vertexCount);
    q.screen.resize(call.vertexCount);
    q.indices = call.indices;
    const auto* indexBytes = static_cast<const uint8_t*>(call.indices.data);
    if (indexBytes)
        q.indexBytes.assign(indexBytes, indexBytes + call.indexBytes);
    else
        q.indexBytes.clear();
    q.pointSizes = std::move(call.pointSizes);
    q.sprites = call.sprites;
    Commit();
    // Transformed while its streams still hold the vertices; a draw that
    // memory stopped halfway is taken back, not drawn half transformed.
    if (!copies) {
        try {
            TransformDraws(count_ - 1);
        } catch (const std::bad_alloc&) {
            --count_;
            floats_ -= q.vertices.size();
            throw;
        }
    }
}

bool DrawQueue::Full(size_t floats) const
{
    return count_ > 0 && (count_ >= kMaxQueuedDraws || floats_ + floats > kMaxQueuedFloats);
}

void DrawQueue::TransformDraws(size_t first)
{
    const UINT pieceSize = DeviceSplitsEveryDraw() ? UINT(kShaderLanes) : kPieceVertices;
    vertexPieces_.clear();
    size_t vertices = 0;
    for (size_t i = first; i < count_; ++i) {
        QueuedDraw& d = *draws_[i];
        if (d.clears || d.transformed)
            continue;
        for (UINT from = 0; from < d.vertexCount; from += pieceSize)
            vertexPieces_.push_back({uint32_t(i), from, std::min(pieceSize, d.vertexCount - from)});
        vertices += d.vertexCount;
        d.transformed = true;
    }
    rects_.resize(vertexPieces_.size());
    const auto transform = [this](int k) {
        const VertexPiece& piece = vertexPieces_[size_t(k)];
        QueuedDraw& d = *draws_[piece.draw];
        TransformVertices(d.setup, d.layout, d.attrCount, d.streams, d.strides, piece.first, piece.count,
                          d.Store(), d.codes.data(), d.screen.data());
        rects_[size_t(k)] =
            VertexRangeRect(d.codes.data(), d.screen.data(), piece.first, piece.first + piece.count);
    };
    if (vertices >= kMinSharedVertices || pieceSize == UINT(kShaderLanes))
        RunBands(int(vertexPieces_.size()), transform);
    else
        for (size_t k = 0; k < vertexPieces_.size(); ++k)
            transform(int(k));
    // Rows a triangle may draw in: those of the vertices (all of the clip
    // rectangle when one is clipped), two more either way (see binning.h);
    // points of any size and lines may draw anywhere.
    for (size_t k = 0; k < vertexPieces_.size();) {
        QueuedDraw& d = *draws_[vertexPieces_[k].draw];
        size_t end = k + 1;
        while (end < vertexPieces_.size() && vertexPieces_[end].draw == vertexPieces_[k].draw)
            ++end;
        const ScreenRect clip{float(d.pixel.clipX0), float(d.pixel.clipY0), float(d.pixel.clipX1),
                              float(d.pixel.clipY1)};
        const ScreenRect rect = MergeRangeRects(rects_.data() + k, end - k, clip);
        d.work = std::max(0.0f, rect.right - rect.left) * std::max(0.0f, rect.bottom - rect.top) +
                 kPrimitiveWork * float(d.primitiveCount);
        d.rowTop = d.pixel.clipY0;
        d.rowEnd = d.pixel.clipY1;
        if (IsTriangles(d.type)) {
            d.rowTop = std::max(d.pixel.clipY0, int(std::floor(rect.top)) - 2);
            d.rowEnd = std::min(d.pixel.clipY1, int(std::floor(rect.bottom)) + 3);
        }
        k = end;
    }
}

void DrawQueue::DrawQueued()
{
    TransformDraws(0);
    int top = INT_MAX, bottom = INT_MIN;
    double work = 0;
    for (size_t i = 0; i < count_; ++i) {
        top = std::min(top, draws_[i]->rowTop);
        bottom = std::max(bottom, draws_[i]->rowEnd);
        work += draws_[i]->work;
    }
    if (top < bottom) {
        const bool everyDraw = DeviceSplitsEveryDraw();
        const int rows = bottom - top;
        int bands = everyDraw ? rows : std::min(DeviceThreads() * kBandsPerThread, rows / kMinBandRows);
        if (!everyDraw && work < kMinBandedWork)
            bands = 1;
        bands = std::clamp(bands, 1, std::min(rows, kMaxBinBands));
        LayBands(layout_, top, bottom, bands);
        const UINT pieceSize = everyDraw ? kTestPieceTriangles : kPieceTriangles;
        pieces_.clear();
        for (size_t i = 0; i < count_; ++i) {
            const QueuedDraw& d = *draws_[i];
            if (d.rowTop >= d.rowEnd)
                continue;
            // One band walks every primitive: nothing to bin.
            if (d.clears || !IsTriangles(d.type) || bands == 1) {
                pieces_.push_back({uint32_t(i), 0, d.primitiveCount, false});
                continue;
            }
            for (UINT first = 0; first < d.primitiveCount; first += pieceSize)
                pieces_.push_back({uint32_t(i), first, std::min(pieceSize, d.primitiveCount - first), true});
        }
        if (bins_.size() < pieces_.size())
            bins_.resize(pieces_.size());
        // Turns of pieces whose lists fit the bound.
        const auto bandOf = [this](int row) { return int(layout_.bandOf[size_t(row - layout_.bandTop[0])]); };
        size_t from = 0;
        size_t entries = 0;
        for (size_t p = 0; p < pieces_.size(); ++p) {
            const QueuedDraw& d = *draws_[pieces_[p].draw];
            const size_t most = pieces_[p].binned ? size_t(pieces_[p].count) *
                                                        size_t(bandOf(d.rowEnd - 1) - bandOf(d.rowTop) + 1)
                                                  : 0;
            if (p > from && entries + most > kMaxBinEntries) {
                DrawPieces(from, p);
                from = p;
                entries = 0;
            }
            entries += most;
        }
        DrawPieces(from, pieces_.size());
    }
}

void DrawQueue::Flush()
{
    if (count_ == 0)
        return;
    // Lists for the flush that memory cannot hold lose the queued draws (the
    // frame misses them) rather than the queue's order: the queue starts
    // empty again either way, and no exception reaches the device's callers,
    // among them destructors.
    UnlessOutOfMemory(false, [this] {
        DrawQueued();
        return true;
    });
    count_ = 0;
    floats_ = 0;
}

void DrawQueue::DrawPieces(size_t from, size_t to)
{
    const int bands = int(layout_.bandTop.size()) - 1;
    if (from == to)
        return;
    // Bins the pieces (those of several bands), on the threads when they
    // hold many triangles.
    const auto bin = [this, from](int k) {
        const size_t p = from + size_t(k);
        const Piece& piece = pieces_[p];
        if (!piece.binned)
            return;
        const QueuedDraw& d = *draws_[piece.draw];
        const TriangleDraw draw{&d.setup,  d.type,         d.indices,      d.primitiveCount,
                                d.Store(), d.codes.data(), d.screen.data()};
        BinTriangles(layout_, draw, d.rowTop, d.rowEnd, bins_[p], piece.first, piece.first + piece.count);
    };
    size_t binned = 0;
    for (size_t p = from; p < to; ++p)
        binned += pieces_[p].binned ? pieces_[p].count : 0;
    if (binned >= kMinSharedBinTriangles || (binned > 0 && DeviceSplitsEveryDraw()))
        RunBands(int(to - from), bin);
    else if (binned > 0)
        for (size_t k = 0; k < to - from; ++k)
            bin(int(k));
    // Each band draws every piece's primitives for its rows, in order.
    RunBands(bands, [this, from, to](int b) {
        const int y0 = layout_.bandTop[size_t(b)], y1 = layout_.bandTop[size_t(b) + 1];
        PixelState banded;
        PrimitiveSetup setup;
        uint32_t current = UINT32_MAX;
        for (size_t p = from; p < to; ++p) {
            const Piece& piece = pieces_[p];
            const QueuedDraw& d = *draws_[piece.draw];
            if (d.rowEnd <= y0 || d.rowTop >= y1)
                continue;
            if (d.clears) {
                FillClearRows(d.clear, y0, y1);
                continue;
            }
            const TriangleBinRange& bins = bins_[p];
            if (piece.binned && bins.starts[size_t(b)] == bins.starts[size_t(b) + 1])
                continue;
            if (piece.draw != current) {
                banded = d.pixel;
                banded.clipY0 = std::max(y0, d.pixel.clipY0);
                banded.clipY1 = std::min(y1, d.pixel.clipY1);
                setup = d.setup;
                setup.pixel = &banded;
                current = piece.draw;
            }
            if (banded.clipY0 >= banded.clipY1)
                continue;
            if (!piece.binned) {
                AssemblePrimitives(setup, d.type, piece.first, piece.count, d.indices, d.Store(),
                                   d.codes.data(), d.screen.data(), d.pointSizes.data(), d.sprites);
                continue;
            }
            for (uint32_t i = bins.starts[size_t(b)]; i < bins.starts[size_t(b) + 1]; ++i) {
                UINT v[3];
                if (TriangleVertices(d.type, bins.entries[i], d.indices, v))
                    AssembleTriangle(setup, d.Store(), d.codes.data(), d.screen.data(), v[0], v[1], v[2]);
            }
        }
    });
}

} // namespace d3d9sw
