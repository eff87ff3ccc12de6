// Reference-counted buffers and the D3DX-style assembler entry points.
#include "platform/d3dx9/d3dx9shader.h"

#include "platform/d3dx9/shaderasm.h"
#include "platform/shadervm/outofmemory.h"
#include "platform/shadervm/shadervm.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// Holds shader tokens or text in a reference-counted byte block and offers the assemble and
// disassemble calls that return such blocks. Both calls check their arguments, run the assembler
// or disassembler into local storage, then copy the result into a new buffer that the caller must
// release. Their bodies run inside UnlessOutOfMemory, while buffer creation itself uses
// non-throwing allocation and reports failure by code.
class Buffer final : public ID3DXBuffer
{
  public:
    // Zero-fills the block. A size of 0 still allocates one byte, so a null pointer means only
    // that allocation failed; the reported size stays 0.
    explicit Buffer(uint32_t size)
        : size_(size), bytes_(new (std::nothrow) unsigned char[size == 0 ? 1 : size]())
    {
    }
    bool Valid() const { return bytes_ != nullptr; }

    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override
    {
        // Kept in a local because refs_ no longer exists after the delete.
        uint32_t refs = --refs_;
        if (refs == 0) {
            delete this;
        }
        return refs;
    }
    void* GetBufferPointer() override { return bytes_; }
    uint32_t GetBufferSize() override { return size_; }

  private:
    // Private, so that outside code can end a buffer's life only through Release.
    ~Buffer() override { delete[] bytes_; }

    uint32_t refs_ = 1;
    uint32_t size_;
    unsigned char* bytes_;
};

// Copies size bytes into a new buffer; *out is left alone on failure.
int32_t MakeBuffer(const void* data, size_t size, ID3DXBuffer** out)
{
    ID3DXBuffer* buffer = nullptr;
    int32_t result = D3DXCreateBuffer(static_cast<uint32_t>(size), &buffer);
    if (result == D3DX_OK) {
        std::memcpy(buffer->GetBufferPointer(), data, size);
        *out = buffer;
    }
    return result;
}

} // namespace

int32_t D3DXCreateBuffer(uint32_t size, ID3DXBuffer** buffer)
{
    if (buffer == nullptr) {
        return D3DX_E_INVALIDARG;
    }
    *buffer = nullptr;
    Buffer* created = new (std::nothrow) Buffer(size);
    if (created == nullptr || !created->Valid()) {
        if (created != nullptr) {
            // The count is still 1, so this destroys the object; deleting its null byte pointer is
            // harmless.
            created->Release();
        }
        return D3DX_E_OUTOFMEMORY;
    }
    *buffer = created;
    return D3DX_OK;
}

int32_t D3DXAssembleShader(const char* text, uint32_t length, const D3DXMACRO* defines, ID3DXInclude* include,
                           uint32_t, ID3DXBuffer** shader, ID3DXBuffer** errors)
{
    return UnlessOutOfMemory(D3DX_E_OUTOFMEMORY, [&]() -> int32_t {
        // Outputs are cleared before the argument check, so they are null on an early return too.
        if (shader != nullptr) {
            *shader = nullptr;
        }
        if (errors != nullptr) {
            *errors = nullptr;
        }
        if (text == nullptr || defines != nullptr || include != nullptr) {
            return D3DX_E_INVALIDARG;
        }
        ShaderAssembly assembly;
        if (!ShaderAssemble(std::string_view(text, length), &assembly)) {
            if (errors != nullptr) {
                std::string message =
                    "line " + std::to_string(assembly.errorLine) + ": " + assembly.error + "\n";
                // The + 1 includes the terminating zero. The result is ignored: if this buffer
                // can't be made, *errors stays null and the call still reports invalid data.
                MakeBuffer(message.c_str(), message.size() + 1, errors);
            }
            return D3DXERR_INVALIDDATA;
        }
        // Without a shader pointer the text is still assembled, so the call works as a syntax
        // check.
        if (shader != nullptr) {
            return MakeBuffer(assembly.tokens.data(), assembly.tokens.size() * sizeof(uint32_t), shader);
        }
        return D3DX_OK;
    });
}

int32_t D3DXDisassembleShader(const uint32_t* tokens, bool, const char*, ID3DXBuffer** text)
{
    return UnlessOutOfMemory(D3DX_E_OUTOFMEMORY, [&]() -> int32_t {
        if (tokens == nullptr || text == nullptr) {
            return D3DX_E_INVALIDARG;
        }
        *text = nullptr;
        // The stream carries no size: walk it to its end token, bounded by the largest stream we accept.
        size_t count = ShaderTokensLength(tokens, 1u << 20);
        std::string out;
        // A length of 0 is rejected before the disassembler runs.
        if (count == 0 || !ShaderDisassemble(tokens, count, &out, nullptr)) {
            return D3DXERR_INVALIDDATA;
        }
        return MakeBuffer(out.c_str(), out.size() + 1, text);
    });
}
