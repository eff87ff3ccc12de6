// Token stream decoding: checks every token of a stream against the rules of
// its version and builds the compact program the executor runs. Nothing in a
// stream is trusted: counts, lengths, register types and indices are all
// checked here, so a program that exists is safe to run.
#include "platform/shadervm/outofmemory.h"
#include "platform/shadervm/shaderprogram.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Turns a Direct3D shader token stream into a ShaderProgram and answers questions about the
// result. ShaderProgramCreate runs a Decoder, which walks the stream once, checking each
// instruction and appending it to the program's code. When the end token is reached, Finish makes
// whole-program passes that need every instruction and def to be known, such as replacing constant
// reads and finding registers read before they are written. ShaderTokensLength stands apart: it
// only measures a stream and builds nothing. The accessors at the end read a finished program and
// accept a null one.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Holds the state of one decoding. The methods return false on the first problem, after Fail has
// recorded the message, and each caller passes that false straight up to Run. A Decoder serves one
// stream, because its error, pairing and address register state are not reset.
class Decoder
{
  public:
    Decoder(const uint32_t* tokens, size_t count) : tokens_(tokens), count_(count) {}

    // On success the caller owns the program and frees it with ShaderProgramDestroy. A rejected
    // stream gives null with the reason in error, which must not be null here, and the half-built
    // program is deleted.
    ShaderProgram* Run(std::string* error)
    {
        ShaderProgram* program = new (std::nothrow) ShaderProgram;
        if (program == nullptr) {
            *error = "out of memory";
            return nullptr;
        }
        p_ = program;
        if (!Decode()) {
            *error = error_;
            delete program;
            return nullptr;
        }
        return program;
    }

  private:
    // Keeps the first message, which is the one closest to the cause. It returns false so that a
    // check can report and leave in one statement.
    bool Fail(const std::string& message)
    {
        if (error_.empty()) {
            error_ = message;
        }
        return false;
    }

    // Reads the version token, then steps from instruction to instruction until the end token. The
    // shortest stream accepted is two tokens, a version and an end.
    bool Decode()
    {
        if (tokens_ == nullptr || count_ < 2) {
            return Fail("token stream too short");
        }
        const uint32_t version = tokens_[0];
        p_->version = version;
        p_->pixel = ShaderVersionIsPixel(version);
        major_ = ShaderVersionMajor(version);
        const unsigned minor = ShaderVersionMinor(version);
        // Accepts vertex versions 1.1, 2.0 and 2.1 and pixel versions 1.1 to 1.3. Later checks
        // only tell these apart by p_->pixel and major_, so widening this list means going through
        // those checks too.
        const bool vertexOk =
            ShaderVersionIsVertex(version) && ((major_ == 1 && minor == 1) || (major_ == 2 && minor <= 1));
        const bool pixelOk = p_->pixel && major_ == 1 && minor >= 1 && minor <= 3;
        if (!vertexOk && !pixelOk) {
            return Fail("unsupported shader version " + Hex(version));
        }
        // Pixel shaders get 2 temporaries, vertex 2.1 gets 32 and the other vertex versions 12.
        // Source and Destination check register numbers against this.
        p_->tempCount = p_->pixel ? 2 : (major_ == 2 && minor == 1 ? 32 : 12);
        for (int16_t& slot : p_->defSlot) {
            // Slot 0 is a real slot, so a constant without a def is marked with -1.
            slot = -1;
        }
        size_t i = 1;
        while (true) {
            if (i >= count_) {
                return Fail("no end token");
            }
            const uint32_t token = tokens_[i];
            if (token == kShaderEndToken) {
                // The program keeps its own copy, from the version token through the end token.
                // Whatever follows the end token is ignored.
                p_->tokens.assign(tokens_, tokens_ + i + 1);
                return Finish();
            }
            if ((token & kShaderOpcodeMask) == kShaderCommentOpcode) {
                const size_t length = (token & kShaderCommentLengthMask) >> kShaderCommentLengthShift;
                // Since i is below count_, the subtraction cannot wrap. With count_ 10 and i 4, a
                // length of 5 passes and moves i to 10, where the loop then reports the absent end
                // token; a length of 6 fails here.
                if (length >= count_ - i) {
                    return Fail("comment runs past the end of the stream");
                }
                i += 1 + length;
                continue;
            }
            // The start is passed by value, so Instruction may write the next position into the
            // same variable.
            if (!Instruction(i, &i)) {
                return false;
            }
        }
    }

    // Runs once, after the last instruction. The passes depend on their order: moves are forwarded
    // while constants are still in the Const bank, and the analysis of reads and writes sees the
    // operands in their final form.
    bool Finish()
    {
        if (!p_->pixel) {
            ForwardConstantMoves();
        }
        // With relative addressing, def registers must be found at run time.
        for (const VmInst& inst : p_->code) {
            for (int s = 0; s < inst.sources; ++s) {
                if (inst.src[s].bank == VmBank::ConstRel && !p_->immediates.empty()) {
                    // One relative read anywhere in a program with defs is enough, since the
                    // address could land on any of them.
                    p_->hasRelativeDefs = true;
                }
            }
        }
        // Reads of def registers by number become immediate reads; every
        // constant operand gets its prepared lanes.
        for (VmInst& inst : p_->code) {
            for (int s = 0; s < inst.sources; ++s) {
                VmSrc& src = inst.src[s];
                src.needed = Needed(inst);
                // Only the second source can be a matrix, which takes up one register for each
                // row.
                const int rows = s == 1 ? RowsOf(inst.op) : 1;
                // Only single-row operands move to the Immediate bank. Def slots are handed out in
                // order of first definition, so neighbouring matrix rows need not have
                // neighbouring slots.
                if (src.bank == VmBank::Const && rows == 1 && p_->defSlot[src.index] >= 0) {
                    src.bank = VmBank::Immediate;
                    src.index = static_cast<uint16_t>(p_->defSlot[src.index]);
                }
                if (src.bank == VmBank::Const || src.bank == VmBank::Immediate) {
                    // Indices into prepared are kept in 16 bits, so the list may not outgrow them.
                    if (p_->prepared.size() + static_cast<size_t>(rows) > 0xFFFF) {
                        return Fail("too many constant operands");
                    }
                    src.prepared = static_cast<uint16_t>(p_->prepared.size());
                    // A matrix operand gets one entry for each row, in order, and src.prepared
                    // names the first. An m4x4 whose matrix starts at c4 adds entries for c4, c5,
                    // c6 and c7, all with the operand's swizzle and modifier.
                    for (int r = 0; r < rows; ++r) {
                        VmPrepared prepared = {src.bank, src.mod, {}, static_cast<uint16_t>(src.index + r)};
                        std::memcpy(prepared.swizzle, src.swizzle, sizeof prepared.swizzle);
                        p_->prepared.push_back(prepared);
                    }
                }
            }
        }
        for (VmInst& inst : p_->code) {
            inst.direct = Direct(inst);
        }
        FindReadsBeforeWrites();
        for (int slot = 0; slot < kVmTempSlots; ++slot) {
            for (int c = 0; c < 4; ++c) {
                if ((p_->tempReadFirst[slot] >> c) & 1) {
                    // Slot and component are packed into one number: component z (2) of slot 3
                    // becomes 3 * 4 + 2 = 14.
                    p_->zeroFirst.push_back(static_cast<uint16_t>(slot * 4 + c));
                }
            }
        }
        for (int o = 0; o < kShaderOutputCount && !p_->pixel; ++o) {
            for (int c = 0; c < 4; ++c) {
                // Lists the components that a partly written output leaves unset. An output
                // written with mask 0x3 adds its z and w; an output that is not written at all
                // adds nothing.
                if (p_->outputWritten[o] != 0 && ((p_->outputWritten[o] >> c) & 1) == 0) {
                    p_->outputDefaults.push_back(static_cast<uint16_t>(o * 4 + c));
                }
            }
        }
        return true;
    }

    // A vertex shader's "mov rN, cM" (whole register, no modifier, no
    // swizzle) whose temporary is never written again is dropped, and the
    // later reads of rN read cM with their own swizzle and modifier: the
    // values are the same, bit for bit, and the copy into lanes is saved.
    void ForwardConstantMoves()
    {
        std::vector<VmInst>& code = p_->code;
        // The index stands still after an erase, because the next instruction has moved into its
        // place. Chains collapse this way: after "mov r0, c1", a later "mov r1, r0" has become
        // "mov r1, c1" and is a candidate itself when its turn comes.
        for (size_t i = 0; i < code.size();) {
            const VmInst& mov = code[i];
            const VmSrc& from = mov.src[0];
            const bool candidate = mov.op == VmOp::Mov && mov.dst.bank == VmBank::Temp &&
                                   mov.dst.mask == 0xF && !mov.dst.saturate && mov.dst.shift == 0 &&
                                   from.bank == VmBank::Const && from.mod == 0 && from.swizzle[0] == 0 &&
                                   from.swizzle[1] == 1 && from.swizzle[2] == 2 && from.swizzle[3] == 3;
            if (!candidate || !ReadOnlyAfter(i, mov.dst.index)) {
                ++i;
                continue;
            }
            // Copied out before the erase below, since mov and from refer into the vector that is
            // about to shift.
            const uint16_t temp = mov.dst.index;
            const uint16_t constant = from.index;
            for (size_t j = i + 1; j < code.size(); ++j) {
                for (int s = 0; s < code[j].sources; ++s) {
                    VmSrc& src = code[j].src[s];
                    // Only bank and index change. The move had no swizzle or modifier, so the
                    // reader's own remain correct as they are.
                    if (src.bank == VmBank::Temp && src.index == temp) {
                        src.bank = VmBank::Const;
                        src.index = constant;
                    }
                }
            }
            code.erase(code.begin() + static_cast<ptrdiff_t>(i));
        }
    }

    // True when no instruction after `first` writes temporary `temp` or
    // reads it as a row of a matrix.
    bool ReadOnlyAfter(size_t first, uint16_t temp) const
    {
        const std::vector<VmInst>& code = p_->code;
        for (size_t j = first + 1; j < code.size(); ++j) {
            const VmInst& inst = code[j];
            if (inst.dst.bank == VmBank::Temp && inst.dst.index == temp) {
                return false;
            }
            const VmSrc& rows = inst.src[1];
            // A matrix operand names only its first row. An m4x4 reading from r2 uses r2 to r5,
            // and replacing just one of those by a constant cannot be expressed, so the move has
            // to stay.
            if (inst.sources > 1 && RowsOf(inst.op) > 1 && rows.bank == VmBank::Temp && temp >= rows.index &&
                temp < rows.index + RowsOf(inst.op)) {
                return false;
            }
        }
        return true;
    }

    // Temporary components that some instruction reads before any writes
    // them; a run zeroes them first, so results never depend on old memory.
    void FindReadsBeforeWrites()
    {
        // One component mask for each slot, holding what has been written up to the current
        // instruction. Shader code here has no jumps, so a single pass in program order is enough.
        uint8_t written[kVmTempSlots] = {};
        auto reads = [&](const VmInst& inst) {
            for (int s = 0; s < inst.sources; ++s) {
                const VmSrc& src = inst.src[s];
                if (src.bank != VmBank::Temp) {
                    continue;
                }
                uint8_t components = 0;
                for (int k = 0; k < 4; ++k) {
                    // The bits in needed count operand lanes, and the swizzle says which register
                    // component feeds each lane. With needed 0x7 and swizzle yzww, lanes 0 to 2
                    // read y, z and w, which gives the mask 0xE.
                    if ((src.needed >> k) & 1) {
                        components |= static_cast<uint8_t>(1u << src.swizzle[k]);
                    }
                }
                const int rows = s == 1 ? RowsOf(inst.op) : 1;
                for (int r = src.index; r < src.index + rows; ++r) {
                    p_->tempReadFirst[r] |= static_cast<uint8_t>(components & ~written[r]);
                }
            }
            // For texkill the tested register is held as the destination, so the loop over sources
            // does not see it. For the texbem pair the whole source register is counted, whatever
            // its swizzle.
            if (inst.op == VmOp::TexKill || inst.op == VmOp::TexBem || inst.op == VmOp::TexBemL) {
                const int reg = inst.op == VmOp::TexKill ? inst.dst.index : inst.src[0].index;
                p_->tempReadFirst[reg] |= static_cast<uint8_t>(0xF & ~written[reg]);
            }
        };
        auto writes = [&](const VmInst& inst) {
            if (inst.dst.bank == VmBank::Temp) {
                written[inst.dst.index] |= inst.dst.mask;
            }
        };
        const std::vector<VmInst>& code = p_->code;
        for (size_t i = 0; i < code.size(); ++i) {
            // Reads are recorded before writes, so "add r0, r0, c0" as the first instruction
            // counts r0 as read before written.
            reads(code[i]);
            if (i + 1 < code.size() && code[i + 1].coissue) { // a co-issued pair reads before it writes
                reads(code[i + 1]);
                writes(code[i]);
                writes(code[i + 1]);
                ++i;
            } else {
                writes(code[i]);
            }
        }
    }

    // Vertex instructions whose result can be written as it is computed:
    // those that write only their masked components, into a register none
    // of their sources reads, without saturation.
    bool Direct(const VmInst& inst) const
    {
        // Saturation and shifts need the finished result before it is stored, and the address
        // register is left to the general path.
        if (p_->pixel || inst.dst.saturate || inst.dst.shift != 0 || inst.dst.bank == VmBank::Addr) {
            return false;
        }
        switch (inst.op) {
        case VmOp::ExppFull:
        case VmOp::LogpFull:
        case VmOp::Lit:
        case VmOp::Dst:
        case VmOp::Crs:
        case VmOp::Nrm:
        case VmOp::SinCos:
            return false;
        default:
            break;
        }
        for (int s = 0; s < inst.sources; ++s) {
            const VmSrc& src = inst.src[s];
            const int rows = s == 1 ? RowsOf(inst.op) : 1;
            // Looks for the destination among the rows a source covers. With a four-row matrix at
            // r1, a destination of r3 lies within r1 to r4: writing it early would change a row
            // that is still to be read.
            if (inst.dst.bank == VmBank::Temp && src.bank == VmBank::Temp && inst.dst.index >= src.index &&
                inst.dst.index < src.index + rows) {
                return false;
            }
        }
        return true;
    }

    // Components of each source that an instruction reads.
    static uint8_t Needed(const VmInst& in)
    {
        // The bits stand for lanes after the swizzle, not for register components. Finish stores
        // the result in each source's needed field, and FindReadsBeforeWrites maps it back through
        // the swizzle.
        switch (in.op) {
        case VmOp::Dp3:
        case VmOp::M3x4:
        case VmOp::M3x3:
        case VmOp::M3x2:
        case VmOp::Crs:
            return 0x7;
        case VmOp::Rcp:
        case VmOp::Rsq:
        case VmOp::Exp:
        case VmOp::Log:
        case VmOp::ExppFull:
        case VmOp::ExppScalar:
        case VmOp::LogpFull:
        case VmOp::LogpScalar:
        case VmOp::Pow:
        case VmOp::SinCos:
            return 0x8; // the replicate swizzle's component (w when none is given)
        case VmOp::Mov:
        case VmOp::Add:
        case VmOp::Sub:
        case VmOp::Mad:
        case VmOp::Mul:
        case VmOp::Min:
        case VmOp::Max:
        case VmOp::Slt:
        case VmOp::Sge:
        case VmOp::Frc:
        case VmOp::Lrp:
        case VmOp::Sgn:
        case VmOp::Abs:
        case VmOp::Mova:
        case VmOp::Cnd:
        case VmOp::Cmp:
            // These work component by component, so a lane that is not written is not read either.
            // An add to r0.xy needs 0x3 of each source.
            return in.dst.mask;
        default:
            return 0xF;
        }
    }

    // Number of consecutive registers read by the second source. Operations other than the matrix
    // ones read one, so callers can use the result without a special case.
    static int RowsOf(VmOp op)
    {
        switch (op) {
        case VmOp::M4x4:
        case VmOp::M3x4:
            return 4;
        case VmOp::M4x3:
        case VmOp::M3x3:
            return 3;
        case VmOp::M3x2:
            return 2;
        default:
            return 1;
        }
    }

    // Hands out the next operand token and advances. The limit is the instruction's own end in
    // model 2 and the end of the stream in model 1, so no operand is read past either.
    bool Take(size_t* pos, size_t end, uint32_t* token)
    {
        if (*pos >= end) {
            return Fail("instruction at token " + std::to_string(start_) + " is truncated");
        }
        *token = tokens_[(*pos)++];
        return true;
    }

    // Decodes the instruction at start and sets next to the token after it, on success only.
    // Control bits and length are checked before the operands, which are then handled by
    // Declaration, Definition or Operation according to the opcode's form.
    bool Instruction(size_t start, size_t* next)
    {
        start_ = start;
        const uint32_t token = tokens_[start];
        const uint32_t opcode = token & kShaderOpcodeMask;
        const std::string where = " at token " + std::to_string(start);
        if (token & kShaderParamBit) {
            return Fail("parameter token where an instruction was expected" + where);
        }
        const ShaderOpcodeInfo* info = ShaderOpcodeFind(opcode);
        if (info == nullptr) {
            return Fail("unknown or unsupported opcode " + std::to_string(opcode) + where);
        }
        // The length field is legal from model 2 on and the co-issue bit in pixel shaders. Any
        // other bit outside the opcode is refused rather than ignored.
        const uint32_t allowedBits =
            kShaderOpcodeMask | (major_ >= 2 ? kShaderInstLengthMask : 0) | (p_->pixel ? kShaderCoissue : 0);
        if (token & ~allowedBits) {
            return Fail("unsupported control bits in instruction " + Hex(token) + where);
        }
        size_t end = count_;
        if (major_ >= 2) {
            // With start 7 and length 3 the operands are tokens 8 to 10 and end is 11. The check
            // keeps end within count_, which Take relies on.
            const size_t length = (token & kShaderInstLengthMask) >> kShaderInstLengthShift;
            if (length >= count_ - start) {
                return Fail("instruction runs past the end of the stream" + where);
            }
            end = start + 1 + length;
        }
        size_t pos = start + 1;
        bool ok = false;
        // Dcl comes before the availability check because Declaration does its own version test,
        // with a message that names the pixel shader case.
        if (info->form == ShaderOperandForm::Dcl) {
            ok = Declaration(&pos, end);
        } else if (!ShaderOpcodeAvailable(info->opcode, p_->version)) {
            return Fail(std::string("instruction '") + info->mnemonic + "' is not available in this version" +
                        where);
        } else if (info->form == ShaderOperandForm::Def) {
            ok = Definition(&pos, end);
        } else {
            ok = Operation(*info, (token & kShaderCoissue) != 0, &pos, end);
        }
        if (!ok) {
            return false;
        }
        // Model 1 has no stated length to compare with. In model 2 this catches surplus operands,
        // including on a nop, which takes none.
        if (major_ >= 2 && pos != end) {
            return Fail("instruction length does not match its operands" + where);
        }
        *next = pos;
        return true;
    }

    // Takes a usage token and then a register token, and ties the input register to a usage and
    // usage index. The write mask in the register token is accepted but not kept.
    bool Declaration(size_t* pos, size_t end)
    {
        uint32_t usage = 0;
        uint32_t reg = 0;
        if (p_->pixel) {
            return Fail("declarations are not allowed in ps_1_x");
        }
        if (!Take(pos, end, &usage) || !Take(pos, end, &reg)) {
            return false;
        }
        const uint32_t kind = usage & 0x1F;
        if ((usage & kShaderParamBit) == 0 ||
            (usage & ~(kShaderParamBit | 0x1Fu | kShaderUsageIndexMask)) != 0 ||
            kind >= static_cast<uint32_t>(kShaderUsageCount)) {
            return Fail("bad declaration usage token " + Hex(usage));
        }
        if ((reg & kShaderParamBit) == 0 || ShaderParamRegType(reg) != ShaderRegType::Input ||
            ShaderParamRegNumber(reg) >= kShaderVertexInputs ||
            (reg & ~(kShaderParamBit | 0x70001800u | kShaderRegNumberMask | kShaderWriteMaskAll)) != 0) {
            return Fail("declarations name an input register v0..v15");
        }
        const uint32_t n = ShaderParamRegNumber(reg);
        if (p_->declaredMask & (1u << n)) {
            return Fail("v" + std::to_string(n) + " is declared twice");
        }
        // A declared register counts as an input even if no instruction reads it. Source adds
        // registers to inputMask as well, but never to declaredMask.
        p_->declaredMask |= 1u << n;
        p_->inputMask |= 1u << n;
        p_->inputUsage[n] = static_cast<uint8_t>(kind);
        p_->inputUsageIndex[n] =
            static_cast<uint8_t>((usage & kShaderUsageIndexMask) >> kShaderUsageIndexShift);
        return true;
    }

    // Takes a constant register and four raw values. A def holds for the whole program wherever it
    // stands, because reads are matched to defs only in Finish; a second def of the same register
    // reuses the slot and overwrites the values.
    bool Definition(size_t* pos, size_t end)
    {
        uint32_t reg = 0;
        if (!Take(pos, end, &reg)) {
            return false;
        }
        const uint32_t limit = p_->pixel ? kShaderPixelConstants : kShaderMaxVertexConstants;
        if ((reg & kShaderParamBit) == 0 || ShaderParamRegType(reg) != ShaderRegType::Const ||
            ShaderParamRegNumber(reg) >= limit || (reg & kShaderRelative) != 0) {
            return Fail("def names a constant register out of range");
        }
        const uint32_t n = ShaderParamRegNumber(reg);
        if (p_->defSlot[n] < 0) {
            // Four floats make a slot: with 8 floats stored, the next new register gets slot 2.
            p_->defSlot[n] = static_cast<int16_t>(p_->immediates.size() / 4);
            p_->immediates.resize(p_->immediates.size() + 4);
        }
        // Taken after the resize, which may move the storage.
        float* values = &p_->immediates[static_cast<size_t>(p_->defSlot[n]) * 4];
        for (int c = 0; c < 4; ++c) {
            uint32_t bits = 0;
            if (!Take(pos, end, &bits)) {
                return false;
            }
            // Copies the bits unchanged, so NaN patterns and negative zero survive.
            std::memcpy(&values[c], &bits, sizeof bits);
        }
        return true;
    }

    // Fills dst from one token. The register type picks the bank, and the index becomes a slot
    // number of the program instead of the number in the stream. addressAllowed says whether this
    // instruction may write a0.
    bool Destination(uint32_t token, VmDst* dst, bool addressAllowed)
    {
        if ((token & kShaderParamBit) == 0 || (token & kShaderRelative) != 0 ||
            ShaderParamWriteMask(token) == 0) {
            return Fail("bad destination token " + Hex(token));
        }
        const uint32_t n = ShaderParamRegNumber(token);
        const ShaderRegType type = ShaderParamRegType(token);
        dst->mask = static_cast<uint8_t>(ShaderParamWriteMask(token));
        dst->index = static_cast<uint16_t>(n);
        bool ok = false;
        if (type == ShaderRegType::Temp) {
            ok = n < static_cast<uint32_t>(p_->tempCount);
            dst->bank = VmBank::Temp;
        } else if (p_->pixel) {
            ok = type == ShaderRegType::Texture && n < kShaderPixelTextures;
            dst->bank = VmBank::Temp;
            // Texture registers share the Temp bank with the r registers, starting at
            // kVmTextureBase, so the rest of the decoder treats both alike.
            dst->index = static_cast<uint16_t>(kVmTextureBase + n);
        } else if (type == ShaderRegType::Addr) {
            // Model 1 may write only a0.x; later versions may write any component of a0.
            ok = addressAllowed && n == 0 && (major_ >= 2 || dst->mask == 1);
            dst->bank = VmBank::Addr;
        } else {
            dst->bank = VmBank::Output;
            if (type == ShaderRegType::RastOut && n <= 2) {
                ok = true;
                dst->index = static_cast<uint16_t>(n == 0   ? kShaderOutPosition
                                                   : n == 1 ? kShaderOutFog
                                                            : kShaderOutPointSize);
            } else if (type == ShaderRegType::AttrOut && n < 2) {
                ok = true;
                dst->index = static_cast<uint16_t>(kShaderOutColor0 + n);
            } else if (type == ShaderRegType::TexCrdOut && n < kShaderTexCoordOutputs) {
                ok = true;
                dst->index = static_cast<uint16_t>(kShaderOutTexCoord0 + n);
            }
        }
        if (!ok) {
            return Fail("bad destination register " + Hex(token));
        }
        const uint32_t mods = (token >> 20) & 0xF;
        const int shift = static_cast<int>((token >> kShaderShiftShift) & 0xF);
        // Bit 0 is saturate, which vertex shaders may use only from model 2 on. Bit 1 is accepted
        // without effect on the program.
        if ((mods & ~1u & ~2u) != 0 || ((mods & 1u) && !p_->pixel && major_ < 2)) {
            return Fail("unsupported result modifier in " + Hex(token));
        }
        if (shift != 0 && (!p_->pixel || (shift != 1 && shift != 2 && shift != 15))) {
            return Fail("unsupported result shift in " + Hex(token));
        }
        dst->saturate = (mods & 1u) != 0;
        // The field is a signed 4-bit number, so 15 means -1. Together with 1 and 2 that gives the
        // three shifts a pixel shader may use.
        dst->shift = static_cast<int8_t>(shift == 15 ? -1 : shift);
        return true;
    }

    // Fills src from one token, plus a second one for relative addressing in model 2. rows is the
    // number of consecutive registers the operand covers, and the last of them must exist too, not
    // just the first.
    bool Source(size_t* pos, size_t end, VmSrc* src, int rows)
    {
        uint32_t token = 0;
        if (!Take(pos, end, &token)) {
            return false;
        }
        if ((token & kShaderParamBit) == 0 || (token & 0x0000C000u) != 0) {
            return Fail("bad source token " + Hex(token));
        }
        const uint32_t n = ShaderParamRegNumber(token);
        const ShaderRegType type = ShaderParamRegType(token);
        const uint32_t swizzle = ShaderParamSwizzle(token);
        for (int c = 0; c < 4; ++c) {
            // Two bits for each lane, lowest lane first: 0xE4 unpacks to 0, 1, 2, 3, the identity
            // swizzle.
            src->swizzle[c] = static_cast<uint8_t>((swizzle >> (2 * c)) & 3);
        }
        const ShaderSrcMod mod = ShaderParamSrcMod(token);
        switch (mod) {
        case ShaderSrcMod::None:
        case ShaderSrcMod::Neg:
            break;
        case ShaderSrcMod::Bias:
        case ShaderSrcMod::BiasNeg:
        case ShaderSrcMod::Sign:
        case ShaderSrcMod::SignNeg:
        case ShaderSrcMod::Comp:
            // These modifiers belong to pixel shaders; in a vertex shader they fall through to the
            // error.
            if (p_->pixel) {
                break;
            }
            [[fallthrough]];
        default:
            return Fail("unsupported source modifier in " + Hex(token));
        }
        src->mod = static_cast<uint8_t>(mod);
        src->index = static_cast<uint16_t>(n);
        // A four-row operand at r9 ends at r12, which is refused when there are 12 temporaries (r0
        // to r11).
        const uint32_t last = n + static_cast<uint32_t>(rows) - 1;
        bool ok = false;
        if (token & kShaderRelative) {
            // Only the base register can be checked here, because the value of a0 is not known
            // until the program runs.
            if (p_->pixel || type != ShaderRegType::Const || n >= kShaderMaxVertexConstants) {
                return Fail("relative addressing of a register other than a vertex shader constant");
            }
            src->bank = VmBank::ConstRel;
            src->relComponent = 0;
            // Model 2 names the address component in an extra token. Model 1 has no such token and
            // means a0.x.
            if (major_ >= 2) {
                uint32_t rel = 0;
                if (!Take(pos, end, &rel)) {
                    return false;
                }
                if ((rel & kShaderParamBit) == 0 || ShaderParamRegType(rel) != ShaderRegType::Addr ||
                    ShaderParamRegNumber(rel) != 0) {
                    return Fail("relative addressing through a register other than a0");
                }
                src->relComponent = static_cast<uint8_t>(ShaderParamSwizzle(rel) & 3);
            }
            addrRead_ |= static_cast<uint8_t>(1u << src->relComponent);
            ok = true;
        } else if (type == ShaderRegType::Temp) {
            src->bank = VmBank::Temp;
            ok = last < static_cast<uint32_t>(p_->tempCount);
        } else if (type == ShaderRegType::Input) {
            src->bank = VmBank::Input;
            ok = last < (p_->pixel ? 2u : static_cast<uint32_t>(kShaderVertexInputs));
            if (ok && !p_->pixel) {
                for (uint32_t r = n; r <= last; ++r) {
                    // Inputs that are read count even without a declaration, so inputMask can hold
                    // more than declaredMask.
                    p_->inputMask |= 1u << r;
                }
            }
        } else if (type == ShaderRegType::Const) {
            src->bank = VmBank::Const;
            ok =
                last < (p_->pixel ? static_cast<uint32_t>(kShaderPixelConstants) : kShaderMaxVertexConstants);
        } else if (type == ShaderRegType::Texture && p_->pixel) {
            src->bank = VmBank::Temp;
            src->index = static_cast<uint16_t>(kVmTextureBase + n);
            ok = last < kShaderPixelTextures;
        }
        if (!ok) {
            return Fail("bad source register " + Hex(token));
        }
        return true;
    }

    // Maps stream opcodes to executor operations. An opcode not listed becomes Mov, so one added
    // to the opcode table needs a case here as well. Nop, def and dcl do not get this far.
    static VmOp MapOp(ShaderOpcode op, bool model1)
    {
        switch (op) {
        case ShaderOpcode::Add:
            return VmOp::Add;
        case ShaderOpcode::Sub:
            return VmOp::Sub;
        case ShaderOpcode::Mad:
            return VmOp::Mad;
        case ShaderOpcode::Mul:
            return VmOp::Mul;
        case ShaderOpcode::Rcp:
            return VmOp::Rcp;
        case ShaderOpcode::Rsq:
            return VmOp::Rsq;
        case ShaderOpcode::Dp3:
            return VmOp::Dp3;
        case ShaderOpcode::Dp4:
            return VmOp::Dp4;
        case ShaderOpcode::Min:
            return VmOp::Min;
        case ShaderOpcode::Max:
            return VmOp::Max;
        case ShaderOpcode::Slt:
            return VmOp::Slt;
        case ShaderOpcode::Sge:
            return VmOp::Sge;
        case ShaderOpcode::Exp:
            return VmOp::Exp;
        case ShaderOpcode::Log:
            return VmOp::Log;
        case ShaderOpcode::Lit:
            return VmOp::Lit;
        case ShaderOpcode::Dst:
            return VmOp::Dst;
        case ShaderOpcode::Lrp:
            return VmOp::Lrp;
        case ShaderOpcode::Frc:
            return VmOp::Frc;
        case ShaderOpcode::M4x4:
            return VmOp::M4x4;
        case ShaderOpcode::M4x3:
            return VmOp::M4x3;
        case ShaderOpcode::M3x4:
            return VmOp::M3x4;
        case ShaderOpcode::M3x3:
            return VmOp::M3x3;
        case ShaderOpcode::M3x2:
            return VmOp::M3x2;
        case ShaderOpcode::Pow:
            return VmOp::Pow;
        case ShaderOpcode::Crs:
            return VmOp::Crs;
        case ShaderOpcode::Sgn:
            return VmOp::Sgn;
        case ShaderOpcode::Abs:
            return VmOp::Abs;
        case ShaderOpcode::Nrm:
            return VmOp::Nrm;
        case ShaderOpcode::SinCos:
            return VmOp::SinCos;
        case ShaderOpcode::Mova:
            return VmOp::Mova;
        case ShaderOpcode::Expp:
            // The same opcode has two meanings: a full four-component result in model 1 and a
            // scalar one from model 2 on.
            return model1 ? VmOp::ExppFull : VmOp::ExppScalar;
        case ShaderOpcode::Logp:
            return model1 ? VmOp::LogpFull : VmOp::LogpScalar;
        case ShaderOpcode::Cnd:
            return VmOp::Cnd;
        case ShaderOpcode::Cmp:
            return VmOp::Cmp;
        case ShaderOpcode::Tex:
            return VmOp::Tex;
        case ShaderOpcode::TexCoord:
            return VmOp::TexCoord;
        case ShaderOpcode::TexBem:
            return VmOp::TexBem;
        case ShaderOpcode::TexBemL:
            return VmOp::TexBemL;
        case ShaderOpcode::TexKill:
            return VmOp::TexKill;
        default:
            return VmOp::Mov;
        }
    }

    // Decodes an instruction that does work and appends it to the code. The destination token
    // comes first in the stream, so it is decoded and checked before the sources.
    bool Operation(const ShaderOpcodeInfo& info, bool coissue, size_t* pos, size_t end)
    {
        // Runs before the nop exit, so the pairing state sees every instruction that passes
        // through here.
        if (!ShaderPairingAccept(&pairing_, info.opcode, coissue)) {
            return Fail("co-issue without a preceding arithmetic instruction");
        }
        if (info.opcode == ShaderOpcode::Nop) {
            return true;
        }
        VmInst inst;
        inst.op = MapOp(info.opcode, major_ < 2);
        inst.sources = info.sources;
        inst.coissue = coissue;
        const bool texture = ShaderOpcodeIsTexture(info.opcode);
        uint32_t dstToken = 0;
        if (!Take(pos, end, &dstToken)) {
            return false;
        }
        // Model 1 has no mova and loads a0 with a plain mov; from model 2 on only mova may do it.
        const bool addressAllowed =
            info.opcode == ShaderOpcode::Mova || (info.opcode == ShaderOpcode::Mov && major_ < 2);
        if (!Destination(dstToken, &inst.dst, addressAllowed)) {
            return false;
        }
        if (inst.dst.bank == VmBank::Addr) {
            inst.op = VmOp::Mova;
        } else if (info.opcode == ShaderOpcode::Mova) {
            return Fail("mova writes a0");
        }
        if (texture) {
            // An index below kVmTextureBase is an r register, which these instructions cannot
            // write.
            if (inst.dst.index < kVmTextureBase || inst.dst.mask != 0xF || inst.dst.saturate ||
                inst.dst.shift != 0) {
                return Fail(std::string("'") + info.mnemonic + "' writes a whole texture register t#");
            }
            if (inst.op != VmOp::TexCoord && inst.op != VmOp::TexKill) {
                // The stage number is the register number, so "tex t2" sets bit 2. texcoord and
                // texkill use the coordinates without sampling, and so leave the mask alone.
                p_->sampledStages |= 1u << (inst.dst.index - kVmTextureBase);
            }
        }
        if (inst.op == VmOp::Crs && (inst.dst.mask & 8u) != 0) {
            return Fail("crs cannot write w");
        }
        const int rows = RowsOf(inst.op);
        for (int s = 0; s < inst.sources; ++s) {
            // Only the second source gets the row count, which matches how Finish and Direct read
            // the operands back.
            if (!Source(pos, end, &inst.src[s], s == 1 ? rows : 1)) {
                return false;
            }
        }
        if ((inst.op == VmOp::TexBem || inst.op == VmOp::TexBemL) &&
            (inst.src[0].bank != VmBank::Temp || inst.src[0].index < kVmTextureBase ||
             inst.src[0].index >= inst.dst.index || inst.src[0].mod != 0)) {
            return Fail("texbem reads a lower-numbered texture register");
        }
        if (inst.dst.bank == VmBank::Addr) {
            addrWritten_ |= inst.dst.mask;
        } else if (inst.dst.bank == VmBank::Output) {
            p_->outputWritten[inst.dst.index] |= inst.dst.mask;
        }
        p_->addrReadFirst |= static_cast<uint8_t>(addrRead_ & ~addrWritten_);
        addrRead_ = 0;
        p_->code.push_back(inst);
        return true;
    }

    // Borrowed from the caller and needed only while Run is working; the finished program has its
    // own copy.
    const uint32_t* tokens_;
    size_t count_;
    ShaderProgram* p_ = nullptr;
    ShaderPairing pairing_;
    std::string error_;
    unsigned major_ = 0;
    // Start of the current instruction, kept so that Take can name it in its message.
    size_t start_ = 0;
    uint8_t addrWritten_ = 0;
    // Components of a0 used by the relative sources of the current instruction; Operation clears
    // it after each one.
    uint8_t addrRead_ = 0;
};

} // namespace

// Returns a program for a valid stream and null otherwise. error is optional, and a successful
// call leaves it untouched.
ShaderProgram* ShaderProgramCreate(const uint32_t* tokens, size_t count, std::string* error)
{
    // Assumes the worst until the decoder has returned. If an allocation throws, the line that
    // clears the flag is skipped, which tells a null from exhausted memory apart from a null for a
    // rejected stream.
    bool outOfMemory = true;
    ShaderProgram* program = UnlessOutOfMemory<ShaderProgram*>(nullptr, [&] {
        std::string message;
        Decoder decoder(tokens, count);
        ShaderProgram* decoded = decoder.Run(&message);
        outOfMemory = false;
        if (decoded == nullptr && error != nullptr) {
            *error = message;
        }
        return decoded;
    });
    if (outOfMemory && error != nullptr) {
        // Short enough to fit without allocating.
        *error = kShaderOutOfMemory;
    }
    return program;
}

// Accepts null, as delete does.
void ShaderProgramDestroy(ShaderProgram* program)
{
    delete program;
}

// Gives the number of tokens from the version through the end token, or 0 when no end token is
// found within maxTokens. It follows lengths without validating the instructions and reads nothing
// at or beyond maxTokens. For version, def, a two-operand mov and end, i goes 1, 7, 10 and the
// result is 11.
size_t ShaderTokensLength(const uint32_t* tokens, size_t maxTokens)
{
    if (tokens == nullptr || maxTokens == 0) {
        return 0;
    }
    const bool model2 = ShaderVersionMajor(tokens[0]) >= 2;
    size_t i = 1;
    while (i < maxTokens) {
        const uint32_t token = tokens[i];
        if (token == kShaderEndToken) {
            return i + 1;
        }
        const uint32_t opcode = token & kShaderOpcodeMask;
        // Comment data can hold any bits, even those of an end token, so it is skipped by its
        // length.
        if (opcode == kShaderCommentOpcode) {
            i += 1 + ((token & kShaderCommentLengthMask) >> kShaderCommentLengthShift);
        } else if (model2) {
            i += 1 + ((token & kShaderInstLengthMask) >> kShaderInstLengthShift);
        } else if (opcode == static_cast<uint32_t>(ShaderOpcode::Def)) {
            // The opcode, the register and four values. The values are raw floats and usually lack
            // bit 31, so the scan below would stop in the middle of them.
            i += 6;
        } else {
            // Shader model 1 has no length field; parameter tokens carry bit 31.
            ++i;
            while (i < maxTokens && (tokens[i] & kShaderParamBit) != 0) {
                ++i;
            }
        }
    }
    return 0;
}

uint32_t ShaderProgramVersion(const ShaderProgram* program)
{
    return program ? program->version : 0;
}
bool ShaderProgramIsPixel(const ShaderProgram* program)
{
    return program && program->pixel;
}

// The pointer leads into the program's own storage and is valid until the program is destroyed.
// count must not be null.
const uint32_t* ShaderProgramTokens(const ShaderProgram* program, size_t* count)
{
    *count = program ? program->tokens.size() : 0;
    return program ? program->tokens.data() : nullptr;
}

// One bit for each input register that is declared or read.
uint32_t ShaderProgramInputMask(const ShaderProgram* program)
{
    return program ? program->inputMask : 0;
}

// Returns false for a register that was not declared, even if the code reads it, and then leaves
// both outputs as they were. The range test comes first so that the shift is valid.
bool ShaderProgramInputUsage(const ShaderProgram* program, int reg, ShaderUsage* usage, uint32_t* usageIndex)
{
    if (program == nullptr || reg < 0 || reg >= kShaderVertexInputs ||
        (program->declaredMask & (1u << reg)) == 0) {
        return false;
    }
    *usage = static_cast<ShaderUsage>(program->inputUsage[reg]);
    *usageIndex = program->inputUsageIndex[reg];
    return true;
}

// Declaration does not refuse two registers with the same usage and index; the lowest one is found
// here. The result is -1 for no match or a null program.
int ShaderProgramFindInput(const ShaderProgram* program, ShaderUsage usage, uint32_t usageIndex)
{
    for (int reg = 0; program && reg < kShaderVertexInputs; ++reg) {
        if ((program->declaredMask & (1u << reg)) &&
            program->inputUsage[reg] == static_cast<uint8_t>(usage) &&
            program->inputUsageIndex[reg] == usageIndex) {
            return reg;
        }
    }
    return -1;
}

// Bit o is set when any component of output o is written. Pixel shaders give 0, since their
// results go to temporaries.
uint32_t ShaderProgramOutputMask(const ShaderProgram* program)
{
    uint32_t mask = 0;
    for (int o = 0; program && o < kShaderOutputCount; ++o) {
        if (program->outputWritten[o]) {
            mask |= 1u << o;
        }
    }
    return mask;
}

// The written components as a mask, x in bit 0 to w in bit 3, or 0 for an output number out of
// range.
uint32_t ShaderProgramOutputComponents(const ShaderProgram* program, ShaderOutput output)
{
    return program && output >= 0 && output < kShaderOutputCount ? program->outputWritten[output] : 0;
}

uint32_t ShaderProgramSampledStages(const ShaderProgram* program)
{
    return program ? program->sampledStages : 0;
}
