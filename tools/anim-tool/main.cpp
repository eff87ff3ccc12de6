// anim-tool: writes and inspects keyframe animations and splines.
//
//   anim-tool clips SKELETON OUTDIR [--units-per-metre N]
//       writes one ".anm" per animation key of the character profiles
//       (walk.anm, run.anm, idle.anm, ...) for the text skeleton, its
//       translations in N units a metre (1 by default)
//   anim-tool spline POINTS OUT.ols
//       writes a spline file from a text list of points ("x y z" a line;
//       "closed" makes a loop, "name NAME" names the spline)
//   anim-tool dump FILE.anm
//       prints the animation's head and every key
//   anim-tool play FILE.anm --skeleton SKELETON --time T
//       poses the skeleton at T seconds and prints each bone's position

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/animation/hierarchy.h"
#include "graphics/animation/hierkeys.h"
#include "graphics/animation/spline.h"
#include "tools/anim-tool/clips.h"
#include "tools/anim-tool/skeleton.h"
#include "tools/cli/tool_cli.h"
#include "tools/cli/tool_engine.h"
#include "tools/cli/tool_output.h"
#include "tools/common/toolfiles.h"

namespace {

/// The spline and hierarchy animation plug-ins.
bool AttachPlugins()
{
    // The order matters on failure: if the spline plug-in does not attach, the hierarchy one is
    // not tried.
    return SplinePluginAttach() && HierarchyPluginAttach();
}

// Gives back the exit status, so a command can report and leave in one statement.
int Fail(const std::string& what)
{
    return ToolEngineFail("anim-tool", what);
}

// Prints the reason itself; the caller has only to return 1.
bool LoadSkeleton(const std::string& path, Skeleton* skeleton)
{
    std::string error;
    if (!SkeletonRead(path, skeleton, &error)) {
        std::fprintf(stderr, "anim-tool: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Writes the clips one at a time and stops at the first failure, leaving those already written in
// the folder. The scale reaches translations only, not rotations: at 100 units a metre the 0.35 m
// crouch drop becomes 35 units.
int Clips(const std::string& skeletonPath, const std::string& outDir, float unitsPerMetre)
{
    Skeleton skeleton;
    if (!LoadSkeleton(skeletonPath, &skeleton)) {
        return 1;
    }
    if (std::string error; !ToolMakeFolder(outDir, &error)) {
        std::fprintf(stderr, "anim-tool: %s\n", error.c_str());
        return 1;
    }
    for (const Clip& clip : ClipList()) {
        Animation* animation = ClipBuild(skeleton, clip.motion, unitsPerMetre);
        const std::string path = (std::filesystem::path(outDir) / clip.file).string();
        // The outcome is kept in `ok` so that the animation can be destroyed before a failure
        // returns.
        const bool ok = animation != nullptr && AnimationWriteFile(animation, path.c_str());
        AnimationDestroy(animation);
        if (!ok) {
            return Fail("cannot write " + path);
        }
    }
    // The list is built again for its count: 19 named clips and 2 x 3 x 3 aim poses make 37.
    std::printf("%zu clips written to %s\n", ClipList().size(), outDir.c_str());
    return 0;
}

// Reads the whole text before making the spline, so "closed" and "name" may stand on any line and
// a malformed point leaves no output file. The spline is open unless "closed" appears.
int SplineCommand(const std::string& pointsPath, const std::string& outPath)
{
    std::ifstream in(pointsPath);
    if (!in) {
        std::fprintf(stderr, "anim-tool: cannot open %s\n", pointsPath.c_str());
        return 1;
    }
    std::vector<V3d> points;
    uint32_t type = kSplineOpen;
    std::string name;
    std::string line;
    // The number goes up for blank and comment lines too, so an error names the line as an editor
    // shows it.
    for (int number = 1; std::getline(in, line); ++number) {
        // Cuts a comment: "1 2 3 # start" leaves "1 2 3 ". Without a '#', find gives npos and
        // substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        // The classic locale keeps '.' as the decimal point, whatever the global locale is.
        fields.imbue(std::locale::classic());
        std::string first;
        if (!(fields >> first)) {
            continue;
        }
        if (first == "closed") {
            type = kSplineClosed;
        } else if (first == "name") {
            fields >> name;
        } else {
            // A point has no keyword, so `first` has already taken its x. The line is read again
            // from its start: for "1 2 3", `first` holds "1" and this stream yields all three
            // numbers.
            std::istringstream all(line);
            all.imbue(std::locale::classic());
            V3d p;
            // Only the first three numbers count; whatever follows z on the line is ignored.
            if (!(all >> p.x >> p.y >> p.z)) {
                std::fprintf(stderr, "anim-tool: %s:%d: expected x y z\n", pointsPath.c_str(), number);
                return 1;
            }
            points.push_back(p);
        }
    }
    // Refused here because the snprintf below would shorten a name that does not fit without
    // reporting it.
    if (name.size() > 31) {
        std::fprintf(stderr, "anim-tool: spline name longer than 31 characters\n");
        return 1;
    }
    // No least number of points is checked here; a refusal shows as null and is reported with the
    // count.
    Spline* spline = SplineCreate(static_cast<int32_t>(points.size()), type, points.data());
    if (spline == nullptr) {
        return Fail("cannot make a spline of " + std::to_string(points.size()) + " points");
    }
    std::snprintf(spline->name, sizeof(spline->name), "%s", name.c_str());
    // The result is saved first, so the spline is freed whether or not the write succeeded.
    const bool ok = SplineWriteFile(spline, outPath.c_str());
    SplineDestroy(spline);
    return ok ? 0 : Fail("cannot write " + outPath);
}

// Prints the head, then the keys in the order they are stored, which is by time across the nodes
// and not node by node for a file made by ClipBuild.
int Dump(const std::string& path)
{
    Animation* animation = AnimationReadFile(path.c_str());
    if (animation == nullptr) {
        return ToolEngineFailReading("anim-tool", path);
    }
    // Nine significant digits are enough to tell any two floats apart, so two dumps can be
    // compared as text.
    std::printf("scheme %d keys %d flags %u duration %.9g nodes %d\n", animation->scheme->typeId,
                animation->keyCount, animation->flags, double(animation->duration),
                AnimationCountNodes(animation));
    const auto* keys = static_cast<const HierKey*>(animation->keys);
    for (int32_t i = 0; i < animation->keyCount; ++i) {
        const HierKey& k = keys[i];
        // The link to the previous key is printed as an index into the same array, or -1 for a
        // node's first key. In a ClipBuild animation of 20 nodes, key 25 is node 5 of the second
        // sample and shows previous 5.
        std::printf("key %d previous %d time %.9g rotation %.9g %.9g %.9g %.9g translation %.9g %.9g %.9g\n",
                    i, k.previous != nullptr ? static_cast<int>(k.previous - keys) : -1, double(k.time),
                    double(k.rotation.x), double(k.rotation.y), double(k.rotation.z), double(k.rotation.w),
                    double(k.translation.x), double(k.translation.y), double(k.translation.z));
    }
    AnimationDestroy(animation);
    return 0;
}

// Poses the skeleton through a hierarchy whose interpolator plays the animation, then prints where
// the bones end up.
int Play(const std::string& path, const std::string& skeletonPath, float time)
{
    Skeleton skeleton;
    if (!LoadSkeleton(skeletonPath, &skeleton)) {
        return 1;
    }
    Animation* animation = AnimationReadFile(path.c_str());
    if (animation == nullptr) {
        return ToolEngineFailReading("anim-tool", path);
    }
    const std::vector<uint32_t> flags = SkeletonNodeFlags(skeleton);
    std::vector<int32_t> ids;
    // Each bone's id is its index, giving one id for each entry in `flags`; the two arrays are
    // passed with a single count.
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        ids.push_back(static_cast<int32_t>(i));
    }
    Hierarchy* hierarchy = HierarchyCreate(static_cast<int32_t>(flags.size()), flags.data(), ids.data(),
                                           kHierarchyLocalSpace, sizeof(HierInterpKey));
    // The order is needed: a null hierarchy must stop the chain before its interpolator is used,
    // the animation must be set before the time, and the matrices are computed from the pose at
    // that time.
    const bool ok =
        hierarchy != nullptr && AnimInterpolatorSetCurrentAnim(hierarchy->interpolator, animation) &&
        AnimInterpolatorSetCurrentTime(hierarchy->interpolator, time) && HierarchyUpdateMatrices(hierarchy);
    if (ok) {
        const Matrix* matrices = HierarchyGetMatrixArray(hierarchy);
        // Matrices are read in bone order, so one index serves for both the name and the position.
        for (size_t i = 0; i < skeleton.bones.size(); ++i) {
            std::printf("%zu %s %.6f %.6f %.6f\n", i, skeleton.bones[i].name.c_str(),
                        double(matrices[i].pos.x), double(matrices[i].pos.y), double(matrices[i].pos.z));
        }
    }
    // The interpolator was given the animation, so the hierarchy goes first.
    HierarchyDestroy(hierarchy);
    AnimationDestroy(animation);
    // One message covers a failure at any link of the chain above.
    return ok ? 0 : Fail("the animation does not fit the skeleton");
}

// Parses the command line, starts the engine, runs one command and stops the engine. Commands
// share variables (`skeleton` for clips and play, `file` for dump and play), which works because
// only one of them runs.
int Main(int argc, char** argv)
{
    ToolCli::App app{"Writes and inspects keyframe animations (.anm) and splines (.ols)."};
    app.require_subcommand(1);
    std::string skeleton, outDir, points, out, file;
    float time = 0.0f;
    float unitsPerMetre = 1.0f;

    ToolCli::App* clips =
        app.add_subcommand("clips", "write one .anm per animation key of the character profiles");
    clips->add_option("skeleton", skeleton, "text skeleton")->required()->check(ToolCli::ExistingFile());
    clips->add_option("outdir", outDir, "output folder")->required();
    // The lower limit keeps out zero and negative scales, which would collapse or mirror the bone
    // offsets.
    clips
        ->add_option("--units-per-metre", unitsPerMetre,
                     "model units in a metre (translations scaled; default 1)")
        ->check(ToolCli::FiniteRange(1.0e-3, 1.0e6));

    ToolCli::App* spline = app.add_subcommand("spline", "write a spline file from a text list of points");
    spline->add_option("points", points, "points text")->required()->check(ToolCli::ExistingFile());
    spline->add_option("out", out, "output .ols file")->required();

    ToolCli::App* dump = app.add_subcommand("dump", "print an animation's head and keys");
    dump->add_option("file", file, ".anm file")->required()->check(ToolCli::ExistingFile());

    ToolCli::App* play =
        app.add_subcommand("play", "pose a skeleton at a time and print each bone's position");
    play->add_option("file", file, ".anm file")->required()->check(ToolCli::ExistingFile());
    play->add_option("--skeleton", skeleton, "text skeleton")->required()->check(ToolCli::ExistingFile());
    play->add_option("--time", time, "seconds")->required()->check(ToolCli::FiniteRange(0.0, 1.0e6));

    int status = 0;
    // Leaves before the engine starts, so there is nothing to stop on this path.
    if (!ToolCli::Parse(app, argc, argv, &status))
        return status;
    if (!ToolEngineStart(AttachPlugins)) {
        return Fail("the engine did not start");
    }
    // Stays a failure unless a command replaces it.
    int result = 1;
    if (*clips) {
        result = Clips(skeleton, outDir, unitsPerMetre);
    } else if (*spline) {
        result = SplineCommand(points, out);
    } else if (*dump) {
        result = Dump(file);
    } else if (*play) {
        result = Play(file, skeleton, time);
    }
    // Commands return their status instead of exiting, so the engine is stopped after a failed
    // command too.
    ToolEngineStop();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    return ToolCli::Run("anim-tool", Main, argc, argv);
}
