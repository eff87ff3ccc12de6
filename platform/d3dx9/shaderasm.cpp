// Shader assembler: one pass over the text, line by line, appending tokens.
// Each line is checked against the rules of its shader version (registers,
// index ranges, masks, instructions available) so that callers get a line
// number and a message rather than a stream the device would refuse.
#include "platform/d3dx9/shaderasm.h"

#include "platform/shadervm/shadertokens.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// Turns Direct3D 9 shader assembly text into a token stream, or reports the first line that breaks
// a rule. ShaderAssemble hands the text to an Assembler, whose Run cuts it into lines; the first
// line with content must name the version, and later ones go to Declaration or Instruction. Those
// split the operands, parse each into an Operand and append tokens straight to the caller's
// ShaderAssembly. Version, declared inputs and written outputs are remembered between lines, so
// declarations and definitions have to come before instructions. A failure returns false up the
// whole chain, and Run then empties the tokens.
std::string_view Trim(std::string_view s)
{
    // The cast to unsigned char is required wherever a ctype function is called here: a plain char
    // may be negative for bytes above 127, and passing such a value is undefined behaviour.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

// Folds case so that mnemonics, register names and suffixes can be compared with lower-case
// literals. Error messages about operands mostly quote the original text instead.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Accepts decimal digits only, with no sign and no spaces. On failure *value is left untouched, so
// callers rely on the return value or on their own initial value.
bool ParseUnsigned(std::string_view s, uint32_t* value)
{
    // Nine digits at most keeps the sum at or below 999999999, which fits in 32 bits, so the loop
    // needs no overflow check.
    if (s.empty() || s.size() > 9) {
        return false;
    }
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    *value = v;
    return true;
}

// Component letter to index: x/r 0, y/g 1, z/b 2, w/a 3; -1 otherwise.
int ComponentIndex(char c)
{
    switch (std::tolower(static_cast<unsigned char>(c))) {
    case 'x':
    case 'r':
        return 0;
    case 'y':
    case 'g':
        return 1;
    case 'z':
    case 'b':
        return 2;
    case 'w':
    case 'a':
        return 3;
    default:
        return -1;
    }
}

// Pairs the text after "dcl_", without its trailing index digits, with the usage written to the
// token. Names are compared whole, so "positiont" is not taken for "position".
struct UsageName
{
    const char* name;
    ShaderUsage usage;
};

constexpr UsageName kUsages[] = {
    {"position", ShaderUsage::Position},
    {"blendweight", ShaderUsage::BlendWeight},
    {"blendindices", ShaderUsage::BlendIndices},
    {"normal", ShaderUsage::Normal},
    {"psize", ShaderUsage::PSize},
    {"texcoord", ShaderUsage::TexCoord},
    {"tangent", ShaderUsage::Tangent},
    {"binormal", ShaderUsage::Binormal},
    {"tessfactor", ShaderUsage::TessFactor},
    {"positiont", ShaderUsage::PositionT},
    {"color", ShaderUsage::Color},
    {"fog", ShaderUsage::Fog},
    {"depth", ShaderUsage::Depth},
    {"sample", ShaderUsage::Sample},
};

// One parsed operand, used for destinations and sources alike. The defaults describe a bare
// register: all four components written, identity swizzle and no modifier. The parsers therefore
// change only what the text spells out.
struct Operand
{
    ShaderRegType type = ShaderRegType::Temp;
    uint32_t number = 0;
    uint32_t mask = 0xF;                       // destinations
    uint32_t swizzle = kShaderSwizzleIdentity; // sources
    ShaderSrcMod mod = ShaderSrcMod::None;
    bool relative = false;
    uint32_t relativeComponent = 0; // a0.<component>
};

// Holds the state of a single assembly. Run does not reset the version, declarations or pairing
// state, so each text needs a new object.
class Assembler
{
  public:
    explicit Assembler(ShaderAssembly* out) : out_(out) {}

    bool Run(std::string_view text)
    {
        out_->tokens.clear();
        out_->error.clear();
        out_->errorLine = 0;
        size_t pos = 0;
        // The test is <= so that the piece after the last newline is still visited; empty text
        // also gets one pass. That extra line is blank and Line accepts it.
        while (pos <= text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            ++line_;
            if (!Line(text.substr(pos, end - pos))) {
                out_->tokens.clear();
                return false;
            }
            pos = end + 1;
        }
        // Errors found only at the end of the text belong to no line, so line_ goes back to 0 and
        // Fail reports errorLine 0.
        line_ = 0;
        // Bit 0 of writtenOutputs_ is set by CheckDestination when an instruction writes oPos.
        // Pixel shaders are exempt from this test.
        if (!haveVersion_ || (!pixel_ && (writtenOutputs_ & 1u) == 0)) {
            out_->tokens.clear();
            return Fail(haveVersion_ ? "vertex shader does not write oPos" : "no shader version line");
        }
        tokens().push_back(kShaderEndToken);
        return true;
    }

  private:
    std::vector<uint32_t>& tokens() { return out_->tokens; }

    // Keeps the first message only. Inner parsers report the precise cause, and a caller that
    // fails again on the way out, as Definition does, cannot overwrite it. It returns false so
    // that callers can write return Fail(...).
    bool Fail(const std::string& message)
    {
        if (out_->error.empty()) {
            out_->errorLine = line_;
            out_->error = message;
        }
        return false;
    }

    // Strips the comment, then sends the line on by its first word. Trimming also removes the
    // carriage return of a CRLF line end. Blank and comment-only lines succeed, even before the
    // version line.
    bool Line(std::string_view line)
    {
        // find returns npos, the largest size_t, when there is no match, so the minimum is
        // whichever comment marker comes first, or npos when there is none.
        size_t cut = std::min(line.find("//"), line.find(';'));
        if (cut != std::string_view::npos) {
            line = line.substr(0, cut);
        }
        line = Trim(line);
        if (line.empty()) {
            return true;
        }
        if (!haveVersion_) {
            return Version(Lower(line));
        }
        bool coissue = false;
        if (line.front() == '+') {
            coissue = true;
            line = Trim(line.substr(1));
        }
        size_t space = 0;
        while (space < line.size() && !std::isspace(static_cast<unsigned char>(line[space]))) {
            ++space;
        }
        std::string mnemonic = Lower(line.substr(0, space));
        std::string_view rest = Trim(line.substr(space));
        // The fourth character is checked so that only "dcl" itself or "dcl_..." is treated as a
        // declaration; another word starting with those letters goes on to the opcode lookup.
        if (mnemonic.compare(0, 3, "dcl") == 0 && (mnemonic.size() == 3 || mnemonic[3] == '_')) {
            if (coissue) {
                return Fail("a declaration cannot be co-issued");
            }
            return Declaration(mnemonic, rest);
        }
        return Instruction(mnemonic, rest, coissue);
    }

    // Expects the whole line, already trimmed and in lower case, to equal one of the known
    // spellings. The version token becomes the first token, and Instruction later reads it back
    // with tokens().front().
    bool Version(const std::string& line)
    {
        struct Known
        {
            const char* a;
            const char* b;
            bool pixel;
            unsigned major, minor;
        };
        // vs_2_x is kept as major 2, minor 1. TempCount and the version token both depend on that
        // minor number to tell it from vs_2_0.
        static constexpr Known kKnown[] = {
            {"vs_1_1", "vs.1.1", false, 1, 1}, {"vs_2_0", "vs.2.0", false, 2, 0},
            {"vs_2_x", "vs.2.x", false, 2, 1}, {"ps_1_1", "ps.1.1", true, 1, 1},
            {"ps_1_2", "ps.1.2", true, 1, 2},  {"ps_1_3", "ps.1.3", true, 1, 3},
        };
        for (const Known& k : kKnown) {
            if (line == k.a || line == k.b) {
                haveVersion_ = true;
                pixel_ = k.pixel;
                major_ = k.major;
                minor_ = k.minor;
                tokens().push_back(ShaderVersionToken(k.pixel, k.major, k.minor));
                return true;
            }
        }
        return Fail("unknown or unsupported shader version '" + line + "'");
    }

    uint32_t TempCount() const { return pixel_ ? 2 : (major_ == 2 && minor_ == 1 ? 32 : 12); }

    // ------------------------------------------------------------ registers

    // Parses a register name ("r3", "c[a0.x + 4]", "oPos", "t0") into op.
    bool Register(std::string_view text, Operand* op, bool source)
    {
        std::string name = Lower(text);
        size_t letters = 0;
        while (letters < name.size() && std::isalpha(static_cast<unsigned char>(name[letters]))) {
            ++letters;
        }
        std::string kind = name.substr(0, letters);
        std::string_view digits = std::string_view(name).substr(letters);
        if (kind.empty()) {
            return Fail(std::string("expected a register, found '") + std::string(text) + "'");
        }
        if (kind == "c" && !digits.empty() && digits.front() == '[') {
            return ConstantIndex(digits, op, source);
        }
        uint32_t number = 0;
        bool numbered = ParseUnsigned(digits, &number);
        // Catches trailing text such as "r3x". Empty digits are let through here because oPos,
        // oFog and oPts have no number; need rejects them for the numbered kinds.
        if (!numbered && !digits.empty()) {
            return Fail(std::string("bad register '") + std::string(text) + "'");
        }
        // Checks that a number is present before checking its range. For example, r12 fails in
        // vs_2_0, where the count is 12, but passes in vs_2_x, where it is 32.
        auto need = [&](ShaderRegType type, uint32_t count) {
            if (!numbered) {
                return Fail(std::string("register '") + std::string(text) + "' needs a number");
            }
            if (number >= count) {
                return Fail(std::string("register index out of range: '") + std::string(text) + "'");
            }
            op->type = type;
            op->number = number;
            return true;
        };
        if (kind == "r") {
            return need(ShaderRegType::Temp, TempCount());
        }
        if (kind == "v") {
            return need(ShaderRegType::Input, pixel_ ? 2 : kVertexInputs);
        }
        if (kind == "c") {
            return need(ShaderRegType::Const, pixel_ ? 8 : kVertexConstants);
        }
        if (pixel_) {
            if (kind == "t") {
                return need(ShaderRegType::Texture, 4);
            }
        } else {
            if (kind == "a") {
                return need(ShaderRegType::Addr, 1);
            }
            if (kind == "od") {
                return need(ShaderRegType::AttrOut, 2);
            }
            if (kind == "ot") {
                return need(ShaderRegType::TexCrdOut, 8);
            }
            // The position in this array is the register number: oPos 0, oFog 1, oPts 2.
            // Destination and CheckDestination test for number 0 to recognise oPos, so the order
            // must stay.
            static constexpr const char* kRast[] = {"opos", "ofog", "opts"};
            for (uint32_t i = 0; i < 3; ++i) {
                if (kind == kRast[i] && digits.empty()) {
                    op->type = ShaderRegType::RastOut;
                    op->number = i;
                    return true;
                }
            }
        }
        return Fail(std::string("unknown register '") + std::string(text) + "'");
    }

    // "[a0.x + 5]", "[5 + a0.x]", "[a0.y]", "[1 + 5]": integer terms and at most one a0 component.
    bool ConstantIndex(std::string_view index, Operand* op, bool source)
    {
        if (index.size() < 2 || index.back() != ']') {
            return Fail(std::string("bad constant index '") + std::string(index) + "'");
        }
        std::string_view body = index.substr(1, index.size() - 2);
        int64_t offset = 0;
        bool relative = false;
        uint32_t component = 0;
        bool negate = false;
        bool expectTerm = true;
        size_t i = 0;
        while (i < body.size()) {
            char c = body[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
                continue;
            }
            if (!expectTerm) {
                if (c != '+' && c != '-') {
                    return Fail(std::string("bad constant index '") + std::string(index) + "'");
                }
                negate = c == '-';
                expectTerm = true;
                ++i;
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(c))) {
                size_t j = i;
                while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) {
                    ++j;
                }
                uint32_t value = 0;
                if (!ParseUnsigned(body.substr(i, j - i), &value)) {
                    return Fail(std::string("bad constant index '") + std::string(index) + "'");
                }
                // The value is widened before it is negated, as negating an unsigned number would
                // wrap. Only the final sum is range checked, so "[1 - 5 + 6]" passes through -4
                // and ends as c2.
                offset += negate ? -static_cast<int64_t>(value) : value;
                i = j;
            } else if (body.substr(i, 2) == "a0") {
                // The address register may appear once and may not be subtracted, since the token
                // has room for one positive relative index. A bare "a0" means a0.x because
                // component starts at 0.
                if (relative || negate) {
                    return Fail(std::string("bad relative address '") + std::string(index) + "'");
                }
                relative = true;
                i += 2;
                if (i < body.size() && body[i] == '.') {
                    int comp = i + 1 < body.size() ? ComponentIndex(body[i + 1]) : -1;
                    // The letter after the component is checked so that a longer suffix such as
                    // "a0.xy" is refused instead of being read as a0.x.
                    if (comp < 0 ||
                        (i + 2 < body.size() && std::isalpha(static_cast<unsigned char>(body[i + 2])))) {
                        return Fail(std::string("bad relative address '") + std::string(index) + "'");
                    }
                    component = static_cast<uint32_t>(comp);
                    i += 2;
                }
            } else {
                return Fail(std::string("bad constant index '") + std::string(index) + "'");
            }
            expectTerm = false;
            negate = false;
        }
        // Still waiting for a term here means the brackets were empty or ended in an operator, as
        // in "[]" or "[5 +]".
        if (expectTerm) {
            return Fail(std::string("bad constant index '") + std::string(index) + "'");
        }
        uint32_t limit = pixel_ ? 8 : kVertexConstants;
        // This bounds the constant part only. With relative addressing, the value of a0 is not
        // known until the shader runs.
        if (offset < 0 || offset >= limit) {
            return Fail(std::string("register index out of range: 'c") + std::string(index) + "'");
        }
        if (relative) {
            if (pixel_ || !source) {
                return Fail("relative addressing is only allowed on vertex shader constant sources");
            }
            if (major_ < 2 && component != 0) {
                return Fail("vs_1_1 addresses constants with a0.x only");
            }
        }
        op->type = ShaderRegType::Const;
        op->number = static_cast<uint32_t>(offset);
        op->relative = relative;
        op->relativeComponent = component;
        return true;
    }

    // Components in x, y, z, w order, each at most once.
    bool WriteMask(std::string_view mask, uint32_t* bits)
    {
        if (mask.empty() || mask.size() > 4) {
            return Fail(std::string("bad write mask '.") + std::string(mask) + "'");
        }
        *bits = 0;
        int last = -1;
        for (char c : mask) {
            int comp = ComponentIndex(c);
            // One comparison covers three errors. A letter that is not a component gives -1, which
            // is never above last; a repeated letter equals last; and a letter out of order is
            // below it.
            if (comp <= last) {
                return Fail(std::string("bad write mask '.") + std::string(mask) + "'");
            }
            *bits |= 1u << comp;
            last = comp;
        }
        return true;
    }

    // Parses the register and its optional write mask, then refuses register types that cannot be
    // written, such as inputs and constants. Which instruction may write which register is decided
    // afterwards in CheckDestination.
    bool Destination(std::string_view text, Operand* op)
    {
        text = Trim(text);
        size_t dot = text.find('.');
        if (!Register(text.substr(0, dot), op, false)) {
            return false;
        }
        if (dot != std::string_view::npos && !WriteMask(text.substr(dot + 1), &op->mask)) {
            return false;
        }
        switch (op->type) {
        case ShaderRegType::Temp:
        case ShaderRegType::RastOut:
        case ShaderRegType::AttrOut:
        case ShaderRegType::TexCrdOut:
            break;
        case ShaderRegType::Addr: // also Texture in pixel shaders
            // The pixel_ test keeps this rule away from t# registers, which share this case and
            // normally carry the full mask. In vs_1_1 a plain "a0" is refused too, because its
            // default mask is 0xF.
            if (!pixel_ && (major_ < 2 && op->mask != 1)) {
                return Fail("vs_1_1 writes a0.x only");
            }
            break;
        default:
            return Fail(std::string("register '") + std::string(text) + "' cannot be written");
        }
        // These outputs hold one value. Leaving out the mask gives 0xF and is accepted, as is .x;
        // something like oFog.xy is not.
        if (op->type == ShaderRegType::RastOut && op->number != 0 && op->mask != 0xF && op->mask != 1) {
            return Fail("oFog and oPts take the mask .x only");
        }
        return true;
    }

    // Takes a source apart from left to right: a prefix, the register, then suffixes. "-r0_bx2.x"
    // first sets Neg, which SourceSuffix turns into SignNeg, and then Swizzle reads "x".
    bool Source(std::string_view text, Operand* op)
    {
        text = Trim(text);
        if (!text.empty() && text.front() == '-') {
            op->mod = ShaderSrcMod::Neg;
            text = Trim(text.substr(1));
        } else if (pixel_ && text.size() > 1 && text.front() == '1' &&
                   Trim(text.substr(1)).substr(0, 1) == "-") {
            op->mod = ShaderSrcMod::Comp;
            text = Trim(Trim(text.substr(1)).substr(1));
        }
        // Register name, then an optional _modifier and an optional .swizzle in either order.
        size_t end = 0;
        // A bracketed index may contain dots and spaces, which would end the name too early in the
        // plain scan, so it is taken up to "]". Without a closing bracket the whole text is passed
        // on and ConstantIndex rejects it.
        if (Lower(text.substr(0, 2)) == "c[") {
            end = text.find(']');
            end = end == std::string_view::npos ? text.size() : end + 1;
        } else {
            while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) {
                ++end;
            }
        }
        if (!Register(text.substr(0, end), op, true)) {
            return false;
        }
        std::string_view rest = text.substr(end);
        bool haveSuffix = false;
        while (!rest.empty()) {
            // Starting at 1 skips the leading "." or "_", and makes each round consume at least
            // one character, so the loop ends.
            size_t next = 1;
            while (next < rest.size() && rest[next] != '.' && rest[next] != '_') {
                ++next;
            }
            std::string part = Lower(rest.substr(1, next - 1));
            if (rest.front() == '.') {
                if (!Swizzle(part, &op->swizzle)) {
                    return false;
                }
            } else if (rest.front() == '_' && pixel_ && !haveSuffix) {
                haveSuffix = true;
                if (!SourceSuffix(part, op)) {
                    return false;
                }
            } else {
                return Fail(std::string("bad source '") + std::string(text) + "'");
            }
            rest = rest.substr(next);
        }
        switch (op->type) {
        case ShaderRegType::Temp:
        case ShaderRegType::Input:
        case ShaderRegType::Const:
            break;
        case ShaderRegType::Texture: // Addr in vertex shaders: a0 is read only as an index
            if (pixel_) {
                break;
            }
            [[fallthrough]];
        default:
            return Fail(std::string("register '") + std::string(text) + "' cannot be read");
        }
        // Declarations cannot follow instructions, so the set is complete by the time a source is
        // read. The shift stays within 32 bits because Register limits v# to below 16.
        if (!pixel_ && op->type == ShaderRegType::Input && (declaredInputs_ & (1u << op->number)) == 0) {
            return Fail("input register v" + std::to_string(op->number) + " is not declared");
        }
        return true;
    }

    // Merges the suffix with a minus sign already stored in op->mod, because the token has one
    // modifier field for both. "-r0_bias" thus becomes BiasNeg. The "1 -" prefix has no combined
    // form and is refused.
    bool SourceSuffix(const std::string& suffix, Operand* op)
    {
        bool neg = op->mod == ShaderSrcMod::Neg;
        if (op->mod != ShaderSrcMod::None && !neg) {
            return Fail("'1 -' cannot be combined with _" + suffix);
        }
        if (suffix == "bias") {
            op->mod = neg ? ShaderSrcMod::BiasNeg : ShaderSrcMod::Bias;
        } else if (suffix == "bx2") {
            op->mod = neg ? ShaderSrcMod::SignNeg : ShaderSrcMod::Sign;
        } else {
            return Fail("unknown source modifier '_" + suffix + "'");
        }
        return true;
    }

    // Packs four 2-bit component indices, x in the lowest bits. When fewer letters are given, the
    // last one is repeated: ".xy" means x, y, y, y, which is 0 + 4 + 16 + 64 = 0x54.
    bool Swizzle(const std::string& letters, uint32_t* swizzle)
    {
        if (letters.empty() || letters.size() > 4) {
            return Fail("bad swizzle '." + letters + "'");
        }
        uint32_t value = 0;
        int comp = 0;
        for (size_t i = 0; i < 4; ++i) {
            if (i < letters.size()) {
                comp = ComponentIndex(letters[i]);
                if (comp < 0) {
                    return Fail("bad swizzle '." + letters + "'");
                }
            }
            value |= static_cast<uint32_t>(comp) << (2 * i);
        }
        *swizzle = value;
        return true;
    }

    // ------------------------------------------------------------ emission

    bool Model2() const { return major_ >= 2; }

    // The mask is shifted into place here, whereas resultMods must already hold its bits at their
    // final position, as Instruction prepares them.
    static uint32_t DestinationToken(const Operand& op, uint32_t resultMods)
    {
        return ShaderParamRegister(op.type, op.number) | (op.mask << kShaderWriteMaskShift) | resultMods;
    }

    // Writes one token, or two for a relative source in shader model 2. There the second token
    // names a0 and its component; version 1 has just the relative flag, which is why ConstantIndex
    // allows only a0.x for it.
    void EmitSource(const Operand& op)
    {
        uint32_t token = ShaderParamRegister(op.type, op.number) | (op.swizzle << kShaderSwizzleShift) |
                         (static_cast<uint32_t>(op.mod) << 24);
        if (op.relative) {
            token |= kShaderRelative;
        }
        tokens().push_back(token);
        if (op.relative && Model2()) {
            // Multiplying by 0x55 copies the component into all four swizzle fields: component 2
            // gives 0xAA, which is z, z, z, z.
            tokens().push_back(ShaderParamRegister(ShaderRegType::Addr, 0) |
                               ((op.relativeComponent * 0x55u) << kShaderSwizzleShift));
        }
    }

    // Must be called after the operands are appended, because it stores how many tokens follow the
    // instruction token. "mov r0, c1" gives 2. Version 1 tokens carry no length, so nothing is
    // changed for them.
    void SetLength(size_t instruction)
    {
        if (Model2()) {
            tokens()[instruction] |= static_cast<uint32_t>(tokens().size() - instruction - 1)
                                     << kShaderInstLengthShift;
        }
    }

    // Returns trimmed views into the caller's text, so they are valid only while that text lives.
    // Blank text gives no operands, but an empty piece between or after commas is kept, so "r0,"
    // counts as two.
    std::vector<std::string_view> SplitOperands(std::string_view rest)
    {
        std::vector<std::string_view> parts;
        if (Trim(rest).empty()) {
            return parts;
        }
        size_t pos = 0;
        while (true) {
            size_t comma = rest.find(',', pos);
            parts.push_back(Trim(rest.substr(pos, comma == std::string_view::npos ? comma : comma - pos)));
            if (comma == std::string_view::npos) {
                break;
            }
            pos = comma + 1;
        }
        return parts;
    }

    // Parses lines such as "dcl_texcoord1 v2" and emits three tokens: the opcode, the usage with
    // its index, and the register with its mask. It also records the register in declaredInputs_,
    // which Source consults.
    bool Declaration(const std::string& mnemonic, std::string_view rest)
    {
        if (pixel_) {
            return Fail("ps_1_x shaders have no declarations");
        }
        if (sawInstruction_) {
            return Fail("declarations must come before instructions");
        }
        // A bare "dcl" leaves this empty. It then matches no usage name and is reported as an
        // unknown declaration.
        std::string_view usageText = std::string_view(mnemonic).substr(mnemonic.size() > 3 ? 4 : 3);
        size_t digits = usageText.size();
        // Scans back over trailing digits: "texcoord1" splits into "texcoord" and 1. With no
        // digits the index stays 0.
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(usageText[digits - 1]))) {
            --digits;
        }
        uint32_t index = 0;
        if (digits < usageText.size() && (!ParseUnsigned(usageText.substr(digits), &index) || index > 15)) {
            return Fail("bad usage index in '" + mnemonic + "'");
        }
        const UsageName* usage = nullptr;
        for (const UsageName& u : kUsages) {
            if (usageText.substr(0, digits) == u.name) {
                usage = &u;
            }
        }
        if (usage == nullptr) {
            return Fail("unknown declaration '" + mnemonic + "'");
        }
        std::vector<std::string_view> operands = SplitOperands(rest);
        if (operands.size() != 1) {
            return Fail("'" + mnemonic + "' takes one register");
        }
        Operand op;
        size_t dot = operands[0].find('.');
        if (!Register(operands[0].substr(0, dot), &op, false)) {
            return false;
        }
        if (op.type != ShaderRegType::Input) {
            return Fail("only input registers v# are declared in vertex shaders");
        }
        if (dot != std::string_view::npos && !WriteMask(operands[0].substr(dot + 1), &op.mask)) {
            return false;
        }
        if ((declaredInputs_ & (1u << op.number)) != 0) {
            return Fail(std::string("v") + std::to_string(op.number) + " is declared twice");
        }
        declaredInputs_ |= 1u << op.number;
        size_t start = tokens().size();
        tokens().push_back(static_cast<uint32_t>(ShaderOpcode::Dcl));
        tokens().push_back(kShaderParamBit | static_cast<uint32_t>(usage->usage) |
                           (index << kShaderUsageIndexShift));
        tokens().push_back(DestinationToken(op, 0));
        SetLength(start);
        return true;
    }

    // Resolves the mnemonic and its modifiers, then checks version, pairing and operand count
    // before anything is emitted. Operands are checked and appended one at a time, so a late error
    // leaves partial tokens that Run clears.
    bool Instruction(const std::string& mnemonic, std::string_view rest, bool coissue)
    {
        size_t underscore = mnemonic.find('_');
        std::string base = mnemonic.substr(0, underscore);
        const ShaderOpcodeInfo* info = ShaderOpcodeFindByName(base.data(), base.size());
        if (info == nullptr || info->form == ShaderOperandForm::Dcl) {
            return Fail("unknown instruction '" + mnemonic + "'");
        }
        if (!ShaderOpcodeAvailable(info->opcode, tokens().front())) {
            return Fail("instruction '" + base + "' is not available in this shader version");
        }
        uint32_t resultMods = 0;
        // Handles one "_" part per round, so "add_x2_sat" yields shift 1 plus saturate. Moving
        // underscore forward before the checks is what lets the continue below reach the next
        // part.
        while (underscore != std::string::npos) {
            size_t next = mnemonic.find('_', underscore + 1);
            std::string mod =
                mnemonic.substr(underscore + 1, next == std::string::npos ? next : next - underscore - 1);
            underscore = next;
            uint32_t shift = 0;
            if (mod == "sat" && (pixel_ || major_ >= 2)) {
                resultMods |= kShaderResultSaturate;
                continue;
            }
            if (pixel_) {
                // The shift is a power of two in a 4-bit signed field: x2 is 1, x4 is 2, and d2 is
                // 15, which stands for -1. Zero marks an unknown modifier and is refused below, as
                // is a second shift.
                shift = mod == "x2" ? 1 : mod == "x4" ? 2 : mod == "d2" ? 15 : 0;
            }
            if (shift == 0 || (resultMods & (0xFu << kShaderShiftShift)) != 0) {
                return Fail("unknown instruction modifier '_" + mod + "' in '" + mnemonic + "'");
            }
            resultMods |= shift << kShaderShiftShift;
        }
        std::vector<std::string_view> operands = SplitOperands(rest);
        // Definitions leave before the pairing check, so they never affect pairing_, and before
        // sawInstruction_ is set, so several can follow one another.
        if (info->form != ShaderOperandForm::Normal) {
            if (coissue) {
                return Fail("a definition cannot be co-issued");
            }
            return Definition(*info, operands, resultMods);
        }
        // The interpreter's own pairing rule, so that what assembles also runs.
        if ((coissue && !pixel_) || !ShaderPairingAccept(&pairing_, info->opcode, coissue)) {
            return Fail("'+' co-issues with a preceding pixel shader arithmetic instruction only");
        }
        const bool isTexture = ShaderOpcodeIsTexture(info->opcode);
        if (operands.size() != static_cast<size_t>(info->destinations + info->sources)) {
            return Fail("'" + base + "' takes " + std::to_string(info->destinations + info->sources) +
                        " operands");
        }
        if (isTexture && (resultMods != 0 || coissue)) {
            return Fail("texture instructions take no modifiers");
        }
        sawInstruction_ = true;
        // An index is kept instead of a pointer because appending may reallocate the vector before
        // SetLength goes back to this token.
        size_t start = tokens().size();
        tokens().push_back(static_cast<uint32_t>(info->opcode) | (coissue ? kShaderCoissue : 0));
        Operand dst;
        if (info->destinations == 1) {
            if (!Destination(operands[0], &dst)) {
                return false;
            }
            if (!CheckDestination(*info, dst)) {
                return false;
            }
            tokens().push_back(DestinationToken(dst, resultMods));
        }
        for (size_t i = info->destinations; i < operands.size(); ++i) {
            Operand src;
            if (!Source(operands[i], &src)) {
                return false;
            }
            // Requiring a lower number means the source belongs to an earlier stage: "texbem t1,
            // t0" passes, while "texbem t1, t1" fails.
            if (isTexture && (src.type != ShaderRegType::Texture || src.number >= dst.number ||
                              src.mod != ShaderSrcMod::None)) {
                return Fail("'" + base + "' reads a lower-numbered texture register t#");
            }
            // Operand 2 is the second source, where matrix instructions name their first row.
            // Relative sources are skipped because their final index is known only at run time.
            if (i == 2 && !src.relative && !MatrixRowsFit(info->opcode, src)) {
                return Fail("register index out of range: the matrix of '" + base +
                            "' runs past the last register");
            }
            EmitSource(src);
        }
        SetLength(start);
        return true;
    }

    // The rows a matrix instruction reads from consecutive registers must all exist.
    bool MatrixRowsFit(ShaderOpcode op, const Operand& src) const
    {
        uint32_t rows = 1;
        if (op == ShaderOpcode::M4x4 || op == ShaderOpcode::M3x4) {
            rows = 4;
        } else if (op == ShaderOpcode::M4x3 || op == ShaderOpcode::M3x3) {
            rows = 3;
        } else if (op == ShaderOpcode::M3x2) {
            rows = 2;
        }
        uint32_t limit = kVertexConstants;
        if (src.type == ShaderRegType::Temp) {
            limit = TempCount();
        } else if (src.type == ShaderRegType::Input) {
            limit = kVertexInputs;
        }
        return src.number + rows <= limit;
    }

    // Applies the rules that depend on both instruction and register, and notes writes to oPos for
    // the final check in Run. It runs after Destination, which has already refused unwritable
    // types.
    bool CheckDestination(const ShaderOpcodeInfo& info, const Operand& dst)
    {
        // Addr and Texture share one value, so the shader kind has to be part of both tests.
        bool isAddr = !pixel_ && dst.type == ShaderRegType::Addr;
        bool isTexReg = pixel_ && dst.type == ShaderRegType::Texture;
        switch (info.opcode) {
        case ShaderOpcode::Mova:
            if (!isAddr) {
                return Fail("mova writes a0");
            }
            break;
        case ShaderOpcode::Mov:
            if (isAddr && major_ >= 2) {
                return Fail("a0 is written with mova in vs_2_0 and later");
            }
            break;
        case ShaderOpcode::Tex:
        case ShaderOpcode::TexCoord:
        case ShaderOpcode::TexKill:
        case ShaderOpcode::TexBem:
        case ShaderOpcode::TexBemL:
            if (!isTexReg || dst.mask != 0xF) {
                return Fail(std::string("'") + std::string(info.mnemonic) +
                            "' writes a whole texture register t#");
            }
            return true;
        case ShaderOpcode::Crs:
            // Bit 8 is w. Since a missing mask defaults to 0xF, crs needs an explicit mask such as
            // .xyz.
            if (dst.mask & 8u) {
                return Fail("bad write mask: crs writes x, y and z only");
            }
            break;
        default:
            if (isAddr) {
                return Fail("a0 is written with mov (vs_1_1) or mova only");
            }
            break;
        }
        if (!pixel_) {
            uint32_t bit = 0;
            switch (dst.type) {
            case ShaderRegType::RastOut:
                bit = dst.number == 0 ? 1u : 0;
                break;
            default:
                break;
            }
            writtenOutputs_ |= bit;
        }
        return true;
    }

    // Emits the opcode, the constant register and then the raw bits of each value. For def that is
    // six tokens, so shader model 2 stores a length of 5.
    bool Definition(const ShaderOpcodeInfo& info, const std::vector<std::string_view>& operands,
                    uint32_t mods)
    {
        if (mods != 0) {
            return Fail(std::string("'") + std::string(info.mnemonic) + "' takes no modifiers");
        }
        if (sawInstruction_) {
            return Fail("definitions must come before instructions");
        }
        size_t values = info.form == ShaderOperandForm::DefB ? 1 : 4;
        if (operands.size() != values + 1) {
            return Fail(std::string("'") + std::string(info.mnemonic) + "' takes a register and " +
                        std::to_string(values) + " values");
        }
        Operand dst;
        // A dot would mean a write mask, or an a0 component in brackets, and neither belongs in a
        // definition. If Register fails, its own message has already been recorded and stays.
        if (operands[0].find('.') != std::string_view::npos || !Register(operands[0], &dst, false)) {
            return Fail(std::string("bad register in '") + std::string(info.mnemonic) + "'");
        }
        if (dst.type != ShaderRegType::Const || dst.relative) {
            return Fail("def defines a constant register c#");
        }
        size_t start = tokens().size();
        tokens().push_back(static_cast<uint32_t>(info.opcode));
        tokens().push_back(DestinationToken(dst, 0));
        for (size_t i = 1; i < operands.size(); ++i) {
            std::string_view text = operands[i];
            // std::from_chars accepts a leading minus but not a plus, so the plus is removed
            // first.
            if (!text.empty() && text.front() == '+') {
                text.remove_prefix(1);
            }
            float value = 0.0f;
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The whole text must be used up, so "1.0f" is refused because parsing stops at the f.
            // Values too large for a float fail through ec.
            if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
                return Fail(std::string("bad number '") + std::string(operands[i]) + "'");
            }
            uint32_t bits = 0;
            // Copies the bit pattern instead of converting the number: 1.0 is stored as
            // 0x3F800000.
            std::memcpy(&bits, &value, sizeof bits);
            tokens().push_back(bits);
        }
        SetLength(start);
        return true;
    }

    static constexpr uint32_t kVertexInputs = 16;
    static constexpr uint32_t kVertexConstants = 256;

    // Owned by the caller and filled in directly, so it must outlive the assembler.
    ShaderAssembly* out_;
    // 1-based while lines are being read; 0 before the first line and during the final checks.
    int line_ = 0;
    bool haveVersion_ = false;
    bool pixel_ = false;
    unsigned major_ = 0;
    unsigned minor_ = 0;
    // Set by the first ordinary instruction and never cleared; from then on dcl and def lines are
    // refused.
    bool sawInstruction_ = false;
    ShaderPairing pairing_;
    // Bit n is set once vn has been declared, which detects duplicates as well as undeclared
    // reads.
    uint32_t declaredInputs_ = 0;
    // Only bit 0, for oPos, is ever set.
    uint32_t writtenOutputs_ = 0;
};

} // namespace

// Creates a new Assembler for each call so that nothing carries over between shaders. Earlier
// contents of *out are cleared at the start, so out must not be null, but the same object can be
// reused.
bool ShaderAssemble(std::string_view text, ShaderAssembly* out)
{
    Assembler assembler(out);
    return assembler.Run(text);
}
