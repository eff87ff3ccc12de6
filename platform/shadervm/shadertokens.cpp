// The opcode table of the shader token format.
#include "platform/shadervm/shadertokens.h"

#include <cstring>

namespace {

// Expands the shared opcode list into one constant table and answers questions about instructions
// from it and from fixed version rules. Lookups scan the table by number or mnemonic and return
// pointers into it, which stay valid for the whole run and are not to be freed. The only state
// kept between calls is the caller's ShaderPairing, so instructions must be offered to it in
// program order.
constexpr ShaderOpcodeInfo kOpcodes[] = {
#define OLAI_SHADER_OPCODE_INFO(mnemonic, name, code, dsts, srcs, form)                                      \
    {mnemonic, ShaderOpcode::name, dsts, srcs, ShaderOperandForm::form},
    OLAI_SHADER_OPCODES(OLAI_SHADER_OPCODE_INFO)
#undef OLAI_SHADER_OPCODE_INFO
};

} // namespace

const ShaderOpcodeInfo* ShaderOpcodeFind(uint32_t opcode)
{
    for (const ShaderOpcodeInfo& info : kOpcodes) {
        // Compared at full width, so an instruction token with control, length or co-issue bits
        // set matches nothing; mask it with kShaderOpcodeMask first.
        if (static_cast<uint32_t>(info.opcode) == opcode) {
            return &info;
        }
    }
    return nullptr;
}

const ShaderOpcodeInfo* ShaderOpcodeFindByName(const char* mnemonic, size_t length)
{
    for (const ShaderOpcodeInfo& info : kOpcodes) {
        // The length test comes first: it stops "m4x" from matching "m4x4", keeps memcmp inside
        // both strings, and lets the mnemonic be a slice without a terminator.
        if (std::strlen(info.mnemonic) == length && std::memcmp(info.mnemonic, mnemonic, length) == 0) {
            return &info;
        }
    }
    return nullptr;
}

bool ShaderOpcodeAvailable(ShaderOpcode op, uint32_t version)
{
    // Any version whose upper half is not 0xFFFF takes the vertex rules here; 0xFFFE is not
    // checked.
    const bool pixel = ShaderVersionIsPixel(version);
    const unsigned versionMajor = ShaderVersionMajor(version);
    const unsigned versionMinor = ShaderVersionMinor(version);
    switch (op) {
    case ShaderOpcode::Nop:
    case ShaderOpcode::Mov:
    case ShaderOpcode::Add:
    case ShaderOpcode::Sub:
    case ShaderOpcode::Mad:
    case ShaderOpcode::Mul:
    case ShaderOpcode::Dp3:
    case ShaderOpcode::Def:
        return true;
    case ShaderOpcode::Rcp:
    case ShaderOpcode::Rsq:
    case ShaderOpcode::Min:
    case ShaderOpcode::Max:
    case ShaderOpcode::Slt:
    case ShaderOpcode::Sge:
    case ShaderOpcode::Exp:
    case ShaderOpcode::Log:
    case ShaderOpcode::Lit:
    case ShaderOpcode::Dst:
    case ShaderOpcode::Frc:
    case ShaderOpcode::M4x4:
    case ShaderOpcode::M4x3:
    case ShaderOpcode::M3x4:
    case ShaderOpcode::M3x3:
    case ShaderOpcode::M3x2:
    case ShaderOpcode::Expp:
    case ShaderOpcode::Logp:
        return !pixel;
    case ShaderOpcode::Dp4:
        return !pixel || versionMinor >= 2;
    // For example, vs_1_1 has no lrp while ps_1_1 does.
    case ShaderOpcode::Lrp:
        return pixel || versionMajor >= 2;
    case ShaderOpcode::Pow:
    case ShaderOpcode::Crs:
    case ShaderOpcode::Sgn:
    case ShaderOpcode::Abs:
    case ShaderOpcode::Nrm:
    case ShaderOpcode::SinCos:
    case ShaderOpcode::Mova:
        return !pixel && versionMajor >= 2;
    case ShaderOpcode::TexCoord:
    case ShaderOpcode::TexKill:
    case ShaderOpcode::Tex:
    case ShaderOpcode::TexBem:
    case ShaderOpcode::TexBemL:
    case ShaderOpcode::Cnd:
        return pixel;
    case ShaderOpcode::Cmp:
        return pixel && versionMinor >= 2;
    default: // dcl is handled apart; defi, defb need flow control, which is not supported
        return false;
    }
}

bool ShaderOpcodeIsTexture(ShaderOpcode op)
{
    return op == ShaderOpcode::Tex || op == ShaderOpcode::TexCoord || op == ShaderOpcode::TexKill ||
           op == ShaderOpcode::TexBem || op == ShaderOpcode::TexBemL;
}

bool ShaderPairingAccept(ShaderPairing* pairing, ShaderOpcode op, bool coissue)
{
    const bool texture = ShaderOpcodeIsTexture(op);
    // A refusal leaves the pairing untouched. With mul, +mov, +add, the mul sets previousPairs,
    // +mov clears it, and +add is refused.
    if (coissue && (texture || !pairing->previousPairs)) {
        return false;
    }
    if (op != ShaderOpcode::Nop) {
        pairing->previousPairs = !texture && !coissue;
    }
    return true;
}
