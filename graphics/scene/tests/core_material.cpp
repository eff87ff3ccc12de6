// Materials and material lists: sharing, textures, chunk 0x07 and chunk
// 0x08, and readers failing cleanly on every malformed input.
#include <filesystem>

#include "graphics/core/filesystem.h"
#include "graphics/core/image.h"
#include "graphics/core/texture.h"
#include "graphics/core/win32filesystem.h"
#include "graphics/scene/material.h"
#include "graphics/scene/materiallist.h"
#include "graphics/scene/sceneids.h"
#include "graphics/scene/tests/scenetesting.h"
#include "graphics/toolkit2d/imageformats.h"
#include "graphics/toolkit2d/png.h"

namespace {

// Tests the reference counting of materials and textures and the byte layout of saved materials
// and material lists. The round-trip tests build objects, write them to a buffer, check fields at
// fixed offsets and read the buffer back. SceneMaterial starts the scene and makes a per-test
// directory the default file system, so a texture can be written as a PNG and loaded by bare name.
// SceneMaterialRefused builds on that: it saves one valid list, damages copies of its bytes and
// requires the read to fail with an error, an empty list and no memory left behind.
class SceneMaterial : public SceneFixture
{
  protected:
    // The order matters: the scene must be started before image formats are registered, and the
    // file system manager must be open before a file system is registered with it and made the
    // default.
    void SetUp() override
    {
        SceneFixture::SetUp();
        ASSERT_TRUE(StartScene(true));
        ASSERT_TRUE(Toolkit2dImageFormatsRegister());
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test name together, as in SceneMaterial.TexturedMaterialRoundTrip, keep tests
        // from seeing each other's PNG files. The directory is emptied first, so a picture from an
        // earlier run cannot stand in for one a test failed to write.
        root_ = std::filesystem::path(OLAI_TEST_OUTPUT_DIR) /
                (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        ASSERT_TRUE(FileSystemManagerOpen(0));
        FileSystem* files = Win32FileSystemCreate(20, (root_.string() + "/").c_str(), "unc");
        ASSERT_NE(files, nullptr);
        ASSERT_TRUE(FileSystemManagerRegister(files));
        // As the default, this file system serves names that carry no path: "refused.png" written
        // by ReadTexture lands in root_, where a later test deletes it.
        FileSystemManagerSetDefault(files);
    }
    // Undoes SetUp in reverse: the file system manager closes before the base fixture is torn
    // down.
    void TearDown() override
    {
        FileSystemManagerClose();
        SceneFixture::TearDown();
    }

    /// A texture read from a 4x4 PNG written for the test.
    Texture* ReadTexture(const char* name)
    {
        Image* image = ImageCreate(4, 4, 32);
        ImageAllocatePixels(image);
        for (int i = 0; i < 16 * 4; ++i) {
            // Bytes run 0, 7, 14 and so on, and wrap past 255: the last, 63 * 7 = 441, is stored
            // as 185.
            image->pixels[i] = uint8_t(i * 7);
        }
        // The file gets the .png suffix, while TextureRead below is given the bare name and finds
        // the file by itself. The caller owns one reference to the returned texture.
        EXPECT_NE(PngWrite(image, (std::string(name) + ".png").c_str()), nullptr);
        ImageDestroy(image);
        return TextureRead(name, nullptr);
    }

    std::filesystem::path root_;

    // Count of live allocations; comparing it before and after a read shows whether a failed read
    // gave everything back.
    int64_t Live() const { return CountingMemory::live; }
};

Bytes WriteMaterialList(const MaterialList* list)
{
    return WriteBytes([&](Stream* stream) { return MaterialListStreamWrite(list, stream); });
}

// Finding the chunk moves the stream past its 12-byte header, so the list reader starts at the
// body. If no such chunk is found, the reader is not called and the result is false.
bool ReadMaterialList(const Bytes& bytes, MaterialList* list)
{
    return ReadBytes<bool>(bytes, [&](Stream* stream) {
        return StreamFindChunk(stream, kChunkMaterialList, nullptr, nullptr) &&
               MaterialListStreamRead(stream, list);
    });
}

TEST_F(SceneMaterial, TexturedMaterialRoundTrip)
{
    Texture* texture = ReadTexture("checker");
    ASSERT_NE(texture, nullptr);
    Material* material = MaterialCreate();
    MaterialSetTexture(material, texture);
    material->colour = {10, 20, 30, 40};
    material->surfaceProperties = {0.25f, 0.5f, 0.75f};
    Bytes bytes =
        WriteBytes([&](Stream* stream) { return MaterialStreamWrite(material, stream) != nullptr; });
    const uint32_t textureBody = TextureStreamGetSize(texture);
    // Material header 12, struct chunk 12 + 28 = 40, texture chunk 12 + textureBody, and the
    // 12-byte header of an empty extension. The size stored at offset 4 leaves out the material's
    // own header.
    ASSERT_EQ(bytes.size(), 12 + 40 + 12 + textureBody + 12u);
    EXPECT_EQ(GetU32(bytes, 0), kChunkMaterial);
    EXPECT_EQ(GetU32(bytes, 4), 40 + 12 + textureBody + 12);
    EXPECT_EQ(GetU32(bytes, 8), 0x1C020016u);
    EXPECT_EQ(GetU32(bytes, 12), kChunkStruct);
    EXPECT_EQ(GetU32(bytes, 16), 28u);
    EXPECT_EQ(GetU32(bytes, 28), 0x281E140Au); // colour bytes 10, 20, 30, 40
    EXPECT_EQ(GetU32(bytes, 36), 1u);          // textured
    EXPECT_EQ(GetF32(bytes, 44), 0.5f);        // specular
    // The struct's data starts at 24 and is 28 bytes long, so the texture chunk's header follows
    // at 52.
    EXPECT_EQ(GetU32(bytes, 52), kChunkTexture);

    Material* read = ReadBytes<Material*>(bytes, [](Stream* stream) {
        return StreamFindChunk(stream, kChunkMaterial, nullptr, nullptr) ? MaterialStreamRead(stream)
                                                                         : nullptr;
    });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->texture, texture);
    // The reader must find the texture already loaded under that name and add a reference, not
    // load a second copy.
    EXPECT_EQ(texture->refCount, 3); // ours, the material's, the read material's
    EXPECT_EQ(read->colour.alpha, 40);
    EXPECT_EQ(read->surfaceProperties.ambient, 0.25f);
    EXPECT_EQ(read->surfaceProperties.diffuse, 0.75f);
    MaterialRelease(read);
    MaterialRelease(material);
    EXPECT_EQ(texture->refCount, 1);
    TextureDestroy(texture);
}

// Follows two counts at once: lists hold references to the material, and the material holds a
// single one to its texture, given up only when the material itself is freed.
TEST_F(SceneMaterial, SharedMaterialFreedOnLastReleaseWithItsTexture)
{
    Texture* texture = ReadTexture("shared");
    ASSERT_NE(texture, nullptr);
    Material* material = MaterialCreate();
    MaterialSetTexture(material, texture);
    MaterialSetTexture(material, texture);
    EXPECT_EQ(texture->refCount, 2) << "setting the same texture again keeps its count";
    MaterialList first{}, second{};
    MaterialListAppendMaterial(&first, material);
    MaterialListAppendMaterial(&second, material);
    // Gives up the creator's reference; the two lists now keep the material alive, which is why
    // the pointer may still be read on the next line.
    MaterialRelease(material);
    EXPECT_EQ(material->refCount, 2);
    MaterialListDeinitialize(&first);
    EXPECT_EQ(material->refCount, 1);
    EXPECT_EQ(texture->refCount, 2);
    // This frees the material, so from here on only the texture's count may be looked at.
    MaterialListDeinitialize(&second);
    EXPECT_EQ(texture->refCount, 1);
    TextureDestroy(texture);
}

TEST_F(SceneMaterial, CloneSharesTextureAndCopiesEverything)
{
    Texture* texture = ReadTexture("clone");
    Material* material = MaterialCreate();
    MaterialSetTexture(material, texture);
    material->colour = {1, 2, 3, 4};
    Material* clone = MaterialClone(material);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->refCount, 1);
    EXPECT_EQ(clone->texture, texture);
    EXPECT_EQ(clone->colour.blue, 3);
    // The test's own reference, the original's and the clone's. The clone must take its own, or
    // releasing both materials would drop the count once too often.
    EXPECT_EQ(texture->refCount, 3);
    MaterialRelease(clone);
    MaterialRelease(material);
    TextureDestroy(texture);
}

// Lighting values start 16 bytes into the struct. A 16-byte struct ends before them and must read
// as 1.0, while longer ones supply the stored 0.5. MaterialStreamRead and
// MaterialStreamReadChunkInfo must agree on this.
TEST_F(SceneMaterial, ShortStructsGetUnitLightingFromBothReaders)
{
    // A hand-made material chunk with a struct of `size` bytes.
    auto chunk = [](uint32_t size) {
        Bytes bytes(12 + 12 + size + 12 + 12, 0);
        PutU32(bytes, 0, kChunkMaterial);
        PutU32(bytes, 4, uint32_t(bytes.size() - 12));
        PutU32(bytes, 8, 0x1C020016);
        PutU32(bytes, 12, kChunkStruct);
        PutU32(bytes, 16, size);
        PutU32(bytes, 20, 0x1C020016);
        PutU32(bytes, 24 + 4, 0x80FFFFFF);
        // Fills whatever lies past the first 16 bytes: nothing for size 16, three floats for 28,
        // six for 40. The last three of those six lie beyond the known fields, and the reader has
        // to skip them to reach the extension.
        for (uint32_t offset = 24 + 16; offset + 4 <= 24 + size; offset += 4) {
            PutU32(bytes, offset, 0x3F000000); // 0.5
        }
        size_t extension = 24 + size;
        PutU32(bytes, extension, kChunkExtension);
        PutU32(bytes, extension + 8, 0x1C020016);
        return bytes;
    };
    struct Case
    {
        uint32_t size;
        float expected;
    } cases[] = {{16, 1.0f}, {28, 0.5f}, {40, 0.5f}};
    for (const Case& c : cases) {
        Bytes bytes = chunk(c.size);
        Material* material = ReadBytes<Material*>(bytes, [](Stream* stream) {
            return StreamFindChunk(stream, kChunkMaterial, nullptr, nullptr) ? MaterialStreamRead(stream)
                                                                             : nullptr;
        });
        ASSERT_NE(material, nullptr) << c.size;
        EXPECT_EQ(material->surfaceProperties.specular, c.expected) << c.size;
        EXPECT_EQ(material->colour.alpha, 0x80) << c.size;
        MaterialRelease(material);
        MaterialChunkInfo info;
        int32_t size = 0;
        ASSERT_TRUE(ReadBytes<bool>(bytes, [&](Stream* stream) {
            return StreamFindChunk(stream, kChunkMaterial, nullptr, nullptr) &&
                   MaterialStreamReadChunkInfo(stream, &info, &size);
        }));
        EXPECT_EQ(info.surfaceProperties.diffuse, c.expected) << c.size;
        // The reported size covers the struct chunk with its 12-byte header: 28, 40 and 52 for the
        // three cases.
        EXPECT_EQ(size, int32_t(c.size + 12));
    }
}

TEST_F(SceneMaterial, ListWritesBackReferencesAndSharesOnReading)
{
    Material* a = MaterialCreate();
    Material* b = MaterialCreate();
    Material* c = MaterialCreate();
    a->colour.red = 1;
    b->colour.red = 2;
    c->colour.red = 3;
    MaterialList list{};
    for (Material* m : {a, b, a, c, b}) {
        MaterialListAppendMaterial(&list, m);
    }
    // The list took a reference per entry, so a, b and c remain valid until the list is
    // deinitialized; a is still used below.
    for (Material* m : {a, b, c}) {
        MaterialRelease(m);
    }
    Bytes bytes = WriteMaterialList(&list);
    ASSERT_EQ(bytes.size(), 12 + MaterialListStreamGetSize(&list));
    EXPECT_EQ(GetU32(bytes, 24), 5u);
    // -1 marks a material written in full further on; a repeat stores the entry where it first
    // appeared. For a, b, a, c, b, entry 2 points back to 0 and entry 4 to 1.
    const int32_t expected[] = {-1, -1, 0, -1, 1};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(int32_t(GetU32(bytes, 28 + 4 * i)), expected[i]) << i;
    }
    const uint32_t materialBody = MaterialStreamGetSize(a);
    // Struct header 12 and count 4 make 16, then five indices of 4 bytes, then only the three
    // distinct materials, each with its chunk header.
    EXPECT_EQ(MaterialListStreamGetSize(&list), 16 + 4 * 5 + 3 * (12 + materialBody));

    MaterialList read{};
    ASSERT_TRUE(ReadMaterialList(bytes, &read));
    ASSERT_EQ(read.count, 5);
    EXPECT_EQ(read.materials[0], read.materials[2]);
    EXPECT_EQ(read.materials[1], read.materials[4]);
    // One reference per entry and none left over from the reader, so deinitializing the list frees
    // the materials.
    EXPECT_EQ(read.materials[0]->refCount, 2);
    EXPECT_EQ(read.materials[1]->refCount, 2);
    EXPECT_EQ(read.materials[3]->refCount, 1);
    EXPECT_EQ(read.materials[3]->colour.red, 3);
    MaterialListDeinitialize(&read);
    MaterialListDeinitialize(&list);
}

TEST_F(SceneMaterial, ListFindGrowAndEmpty)
{
    Material* a = MaterialCreate();
    Material* b = MaterialCreate();
    MaterialList list{};
    for (Material* m : {a, b, a}) {
        MaterialListAppendMaterial(&list, m);
    }
    // With a at entries 0 and 2, the search must give the last one.
    EXPECT_EQ(MaterialListFindMaterial(&list, a), 2);
    EXPECT_EQ(MaterialListGetMaterial(&list, 3), nullptr);
    while (list.count < 20) {
        MaterialListAppendMaterial(&list, b);
    }
    // Exactly full at 20 entries; the next append has to grow the list, and capacity goes to 40.
    EXPECT_EQ(list.capacity, 20);
    MaterialListAppendMaterial(&list, b);
    EXPECT_EQ(list.capacity, 40);
    MaterialListDeinitialize(&list);
    MaterialRelease(a);
    MaterialRelease(b);

    MaterialList empty{};
    EXPECT_EQ(MaterialListStreamGetSize(&empty), 16u);
    Bytes bytes = WriteMaterialList(&empty);
    EXPECT_EQ(bytes.size(), 28u);
    ASSERT_TRUE(ReadMaterialList(bytes, &empty));
    EXPECT_EQ(empty.count, 0);
}

class SceneMaterialRefused : public SceneMaterial
{
  protected:
    /// A list [A, B, A] with a textured B, as bytes.
    Bytes ValidList()
    {
        Texture* texture = ReadTexture("refused");
        Material* a = MaterialCreate();
        Material* b = MaterialCreate();
        MaterialSetTexture(b, texture);
        // Material b now holds the only reference, so the texture goes when the list is
        // deinitialized below. A later read of these bytes therefore has to load refused.png
        // again.
        TextureDestroy(texture);
        MaterialList list{};
        for (Material* m : {a, b, a}) {
            MaterialListAppendMaterial(&list, m);
        }
        MaterialRelease(a);
        MaterialRelease(b);
        Bytes bytes = WriteMaterialList(&list);
        MaterialListDeinitialize(&list);
        return bytes;
    }

    void ExpectRefused(const Bytes& bytes, const std::string& what)
    {
        const int64_t baseline = Live();
        // Drops any error left from before, so that the one checked after the read was raised by
        // this read.
        TakeError();
        MaterialList list{};
        EXPECT_FALSE(ReadMaterialList(bytes, &list)) << what;
        EXPECT_EQ(list.count, 0) << what;
        EXPECT_NE(TakeError().code, kErrorNone) << what;
        EXPECT_EQ(Live(), baseline) << what;
    }
};

TEST_F(SceneMaterialRefused, EveryPrefixOfAList)
{
    Bytes bytes = ValidList();
    // Stops one byte short of the full length, which is the valid list. Length 0 is included: even
    // an empty stream must raise an error.
    for (size_t length = 0; length < bytes.size(); ++length) {
        ExpectRefused(Bytes(bytes.begin(), bytes.begin() + length), "prefix " + std::to_string(length));
    }
}

TEST_F(SceneMaterialRefused, CorruptedIndicesAndCounts)
{
    const Bytes valid = ValidList();
    struct Case
    {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"back-reference 3 at entry 1", 28 + 4, 3},
        {"back-reference to itself", 28 + 4, 1},
        {"index -2", 28 + 4, uint32_t(-2)},
        {"count over the struct", 24, 4},
        {"count of 2^30", 24, 1u << 30},
    };
    for (const Case& c : cases) {
        Bytes bytes = valid;
        PutU32(bytes, c.offset, c.value);
        ExpectRefused(bytes, c.what);
    }
}

// The texture record of a textured material is part of the model: damaged, it
// refuses the material whether or not its picture could be read. Whole, with
// its picture file gone, it leaves the material untextured.
TEST_F(SceneMaterialRefused, DamagedTextureRecordRefusedButUnreadPictureLeftUntextured)
{
    const Bytes valid = ValidList();
    size_t texture = 0; // B's texture chunk: its header, then its struct's header
    // Moves byte by byte, matching two headers 12 bytes apart to avoid stopping at a chance value.
    // The bound keeps both reads inside the buffer.
    while (texture + 16 < valid.size() &&
           !(GetU32(valid, texture) == kChunkTexture && GetU32(valid, texture + 12) == kChunkStruct)) {
        ++texture;
    }
    ASSERT_LT(texture + 16, valid.size());
    const size_t name = texture + 28; // after the 4-byte struct
    const size_t mask = name + 12 + GetU32(valid, name + 4);
    const size_t extension = mask + 12 + GetU32(valid, mask + 4);
    // Confirms that stepping over the two name chunks by their stored sizes ended on a chunk
    // boundary; otherwise the offsets below would damage the wrong bytes.
    ASSERT_EQ(GetU32(valid, extension), kChunkExtension);
    const struct
    {
        const char* what;
        size_t offset;
    } cases[] = {
        {"texture struct", texture + 16},
        {"texture name", name + 4},
        {"texture mask name", mask + 4},
        {"texture extension", extension + 4},
    };
    for (const bool picture : {true, false}) {
        if (!picture) {
            // Must come after the pass with the picture, and the check at the end of the test
            // relies on the file being gone.
            ASSERT_TRUE(std::filesystem::remove(root_ / "refused.png"));
        }
        for (const auto& c : cases) {
            Bytes bytes = valid;
            PutU32(bytes, c.offset, 0xFFFFFFFF);
            ExpectRefused(bytes,
                          std::string(c.what) + (picture ? " size damaged" : " size damaged, no picture"));
        }
    }

    MaterialList list{};
    ASSERT_TRUE(ReadMaterialList(valid, &list));
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.materials[1]->texture, nullptr);
    MaterialListDeinitialize(&list);
}

} // namespace
