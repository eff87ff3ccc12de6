// CSceneObject: names, loading, placing, scaling and turning the clump's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "framework/datafile.h"
#include "framework/sceneobject.h"
#include "framework/tests/physicstesting.h"
#include "graphics/core/chunk.h"
#include "graphics/core/frame.h"
#include "graphics/core/image.h"
#include "graphics/core/stream.h"
#include "graphics/core/texture.h"
#include "graphics/scene/atomic.h"
#include "graphics/scene/sceneids.h"
#include "testing/descriptors.h"

namespace {

class SceneObjects : public PhysicsWorld
{
  protected:
    void SetUp() override
    {
        PhysicsWorld::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartWith([](ConfigBuilder&) {}));
    }
};

float Length(const V3d& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TEST_F(SceneObjects, NamesAreKeptUpTo31Characters)
{
    CSceneObject object;
    EXPECT_STREQ(object.GetName(), "Noname");
    object.SetName("crate");
    EXPECT_STREQ(object.GetName(), "crate");
    object.SetName(nullptr);
    EXPECT_STREQ(object.GetName(), "Noname");
    const std::string longName(40, 'n');
    object.SetName(longName.c_str());
    EXPECT_EQ(std::strlen(object.GetName()), 31u);
}

/// A model file whose clump has an empty frame list (which the reader
/// accepts): no atomic, light or camera, no frame, no geometry.
std::string WriteFramelessClump(const std::string& path)
{
    Stream* stream = StreamOpen(kStreamFileName, kStreamWrite, path.c_str());
    const int32_t none[3] = {0, 0, 0};
    const bool written =
        stream && ChunkHeaderWriteCurrent(stream, kChunkClump, 92) &&
        ChunkHeaderWriteCurrent(stream, kChunkStruct, 12) && StreamWriteInt32(stream, none, 12) &&
        ChunkHeaderWriteCurrent(stream, kChunkFrameList, 16) &&
        ChunkHeaderWriteCurrent(stream, kChunkStruct, 4) && StreamWriteInt32(stream, none, 4) &&
        ChunkHeaderWriteCurrent(stream, kChunkGeometryList, 16) &&
        ChunkHeaderWriteCurrent(stream, kChunkStruct, 4) && StreamWriteInt32(stream, none, 4) &&
        ChunkHeaderWriteCurrent(stream, kChunkExtension, 0);
    if (stream)
        StreamClose(stream, nullptr);
    EXPECT_TRUE(written);
    return path;
}

TEST_F(SceneObjects, LoadFailuresAreReportedWithTheFileName)
{
    const std::string frameless = WriteFramelessClump((folder_ / "frameless.dff").string());
    const struct
    {
        std::string file;
        std::string message;
    } cases[] = {
        {"models/none.dff", "Can not load clump in file models/none.dff\n please check your data\n(the file "
                            "cannot be opened: No such file or directory)"},
        // A file that opens but holds no clump.
        {"world/level.bsp", "Can not load clump in file world/level.bsp\n please check your data"},
        // A clump with nothing to place it by.
        {frameless, "Can not load clump in file " + frameless + "\n it has no frame"},
    };
    for (const auto& c : cases) {
        Boxes().clear();
        Framework().halt = false;
        CSceneObject object;
        EXPECT_FALSE(object.LoadClump(c.file.c_str()));
        ASSERT_EQ(Boxes().size(), 1u) << c.file;
        EXPECT_EQ(Boxes()[0], c.message);
        EXPECT_EQ(object.GetClump(), nullptr);
        EXPECT_EQ(object.GetFrame(), nullptr);
        EXPECT_EQ(object.GetBoundingSphere(), nullptr);
        // Placing an object without clump does nothing.
        object.SetPosition({1.0f, 2.0f, 3.0f});
        object.SetHeading(10.0f);
        object.SetScale(2.0f);
    }
}

TEST_F(SceneObjects, ScaleMultipliesAndHeadingKeepsThePosition)
{
    CSceneObject crate;
    ASSERT_TRUE(crate.LoadClump("world\\CRATE.dff")) << "any separator and case";
    ASSERT_NE(crate.GetFirstAtomic(), nullptr);
    Frame* frame = crate.GetFrame();
    ASSERT_NE(frame, nullptr);
    const Matrix* m = FrameGetMatrix(frame);

    crate.SetScale(1.0f);
    EXPECT_NEAR(Length(m->right), 0.002f, 1e-7f);
    crate.SetScale(490.0f); // 0.98 more
    EXPECT_NEAR(Length(m->up), 0.00196f, 1e-7f);
    EXPECT_FLOAT_EQ(crate.GetScale(), 490.0f);

    // A second crate at the model's own size (500 x 0.002 = 1).
    CSceneObject turned;
    ASSERT_TRUE(turned.LoadClump("world/crate.dff"));
    turned.SetScale(500.0f);
    turned.SetPosition({4.0f, 1.0f, -2.0f});
    turned.SetHeading(90.0f);
    const Matrix* t = FrameGetMatrix(turned.GetFrame());
    EXPECT_FLOAT_EQ(t->pos.x, 4.0f);
    EXPECT_FLOAT_EQ(t->pos.y, 1.0f);
    EXPECT_FLOAT_EQ(t->pos.z, -2.0f);
    // The rotation is replaced and the stored scale applied once: x turns to -z.
    EXPECT_NEAR(t->right.z, -1.0f, 1e-5f);
    EXPECT_NEAR(t->right.x, 0.0f, 1e-5f);
    turned.SetHeading(90.0f);
    EXPECT_NEAR(t->right.z, -1.0f, 1e-5f) << "a second call gives the same turn";
    // The bounding sphere follows the frame: the crate's centre is 0.5 above its origin.
    const Sphere* sphere = turned.GetBoundingSphere();
    ASSERT_NE(sphere, nullptr);
    EXPECT_NEAR(sphere->centre.x, 4.0f, 1e-4f);
    EXPECT_NEAR(sphere->centre.y, 1.5f, 1e-4f);
    EXPECT_GT(sphere->radius, 0.5f);

    EXPECT_TRUE(crate.Unload());
    EXPECT_EQ(crate.GetClump(), nullptr);
}

// A texture that cannot be read leaves its surfaces untextured and is told
// once per run, with its file and why, however often models ask for it.
TEST_F(SceneObjects, UnreadTexturesAreToldOnceEach)
{
    WriteFile("damaged.png", "\x89PNG cut short");
    const std::string folder = folder_.string() + "/";
    const std::string previousPath = ImageGetPath() ? ImageGetPath() : "";
    ImageSetPath(folder.c_str());
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(TextureRead("damaged", nullptr), nullptr);
        EXPECT_EQ(TextureRead("absent", nullptr), nullptr);
    }
    const std::string told = testing::internal::GetCapturedStderr();
    ImageSetPath(previousPath.c_str());
    const std::string damagedLine = "Texture 'damaged' (file " + folder + "damaged.png) cannot be read: ";
    const std::string absentLine = "Texture 'absent' (no image file of that name) cannot be read: ";
    for (const std::string& line : {damagedLine, absentLine}) {
        const size_t at = told.find(line);
        ASSERT_NE(at, std::string::npos) << told;
        EXPECT_EQ(told.find(line, at + 1), std::string::npos) << "told twice:\n" << told;
    }
    EXPECT_NE(told.find("; drawn untextured\n"), std::string::npos) << told;
}

// A picture that is there but cannot be read is named with its file and the
// reason, whether its name carries the extension or not; "not found" (and
// "no image file of that name") only when there is no such file.
TEST_F(SceneObjects, PicturesThatCannotBeReadAreToldWhy)
{
    WriteFile("empty.png", "");
    WriteFile("NAMED.BMP", "");
    std::filesystem::create_directory(folder_ / "folder.png");
    ASSERT_EQ(mkfifo((folder_ / "pipe.bmp").c_str(), 0600), 0);
    const std::string folder = folder_.string() + "/";
    const std::string previousPath = ImageGetPath() ? ImageGetPath() : "";
    ImageSetPath(folder.c_str());
    const struct
    {
        const char* name;
        std::string told;
        std::string box; // PictureReadFailure
    } cases[] = {
        {"empty", "(file " + folder + "empty.png) cannot be read: " + folder + "empty.png is empty",
         "Texture 'empty' (file " + folder + "empty.png) cannot be read: " + folder + "empty.png is empty"},
        {"NAMED.BMP", "(file " + folder + "NAMED.BMP) cannot be read: " + folder + "NAMED.BMP is empty",
         "Texture 'NAMED.BMP' (file " + folder + "NAMED.BMP) cannot be read: " + folder +
             "NAMED.BMP is empty"},
        {"folder",
         "(file " + folder + "folder.png) cannot be read: " + folder + "folder.png is not a regular file",
         "Texture 'folder' (file " + folder + "folder.png) cannot be read: " + folder +
             "folder.png is not a regular file"},
        {"pipe.bmp",
         "(file " + folder + "pipe.bmp) cannot be read: " + folder + "pipe.bmp is not a regular file",
         "Texture 'pipe.bmp' (file " + folder + "pipe.bmp) cannot be read: " + folder +
             "pipe.bmp is not a regular file"},
        {"ABSENT.BMP", "(no image file of that name) cannot be read: why",
         "Texture not found : 'ABSENT.BMP'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageFileProblem(c.name, "why"), c.told) << c.name;
        EXPECT_EQ(PictureReadFailure(c.name), c.box) << c.name;
    }
    ImageSetPath(previousPath.c_str());
}

// A picture that cannot be looked up for want of a file descriptor (its name
// is in another letter case: the folder must be listed) is not called missing
// ("no image file of that name"): the system's reason is named.
TEST_F(SceneObjects, APictureThatCannotBeLookedUpNamesTheSystemsReason)
{
    WriteFile("Shy.PNG", "\x89PNG cut short");
    const std::string folder = folder_.string() + "/";
    const std::string previousPath = ImageGetPath() ? ImageGetPath() : "";
    ImageSetPath(folder.c_str());
    std::string told;
    {
        DescriptorsTaken taken(0);
        told = ImageFileProblem("shy", "why");
    }
    EXPECT_EQ(told, "(its file cannot be looked up: Too many open files) cannot be read");
    EXPECT_EQ(ImageFileProblem("absent", "why"), "(no image file of that name) cannot be read: why");
    ImageSetPath(previousPath.c_str());
}

} // namespace
