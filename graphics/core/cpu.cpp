/*
 * Reads processor features and names through CPUID and manages the SSE control register around a
 * device's run. Cpuid feeds the feature tests and the naming code, and reports an invalid result
 * where no leaf can be read, so those callers fall back to 0 or "Unknown". CpuInstallRoutines
 * saves the control state, changes it and then installs the transform and multiply routines chosen
 * for the given features. CpuRestoreControlState later loads the saved state, which the two
 * file-level variables hold for the whole process.
 */
#include "graphics/core/cpu.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>

#include "graphics/core/cpu_config.h"

#ifdef OLAI_CPU_X86
#include <cpuid.h>
#include <xmmintrin.h>
#endif

namespace {

constexpr uint32_t kMxcsrExceptionMasks = 0x1F80;
constexpr uint32_t kMxcsrFlushToZero = 0x8000;

uint32_t gSavedControlState = 0;
// Whether gSavedControlState holds a state: a device that fails before it has
// started restores nothing (a state of 0 would unmask every exception).
bool gControlStateSaved = false;

struct CpuidResult
{
    bool valid;
    uint32_t eax, ebx, ecx, edx;
};

// __get_cpuid checks that the leaf exists (and, on 32-bit processors, that
// CPUID itself exists by toggling the ID flag).
CpuidResult Cpuid(uint32_t leaf)
{
    // Zeroing leaves valid false, which is the whole answer on processors that are not x86.
    CpuidResult r{};
#ifdef OLAI_CPU_X86
    r.valid = __get_cpuid(leaf, &r.eax, &r.ebx, &r.ecx, &r.edx) != 0;
#else
    (void)leaf;
#endif
    return r;
}

uint32_t Leaf1EdxBit(int bit)
{
    CpuidResult r = Cpuid(1);
    return r.valid && ((r.edx >> bit) & 1) ? 1 : 0;
}

struct NameRule
{
    uint32_t family;
    int32_t model; ///< -1: any model
    const char* name;
};

// First match wins; a vendor's last rule is its fallback.
constexpr NameRule kIntelNames[] = {
    {4, -1, "Intel 486"},         {5, 4, "Intel Pentium MMX"}, {5, 8, "Intel Pentium MMX"},
    {5, -1, "Intel Pentium"},     {6, 1, "Intel Pentium Pro"}, {6, 3, "Intel Pentium II"},
    {6, 5, "Intel Pentium II"},   {6, 6, "Intel Celeron"},     {6, 10, "Intel Pentium III Xeon"},
    {6, -1, "Intel Pentium III"}, {0, -1, "Intel Pentium 4"},
};

constexpr NameRule kAmdNames[] = {
    {4, -1, "AMD 486"},    {5, 6, "AMD K6"},        {5, 7, "AMD K6"},    {5, 8, "AMD K6 2"},
    {5, 9, "AMD K6 III"},  {5, -1, "AMD K5"},       {6, 3, "AMD Duron"}, {6, 7, "AMD Duron"},
    {6, -1, "AMD Athlon"}, {0, -1, "AMD ISBETTER"},
};

// A rule with model -1 must follow the specific models of its family, or it would hide them. Intel
// family 6 model 8 matches no specific rule and stops at {6, -1}, "Intel Pentium III"; family 15
// matches no family and gets the last rule, "Intel Pentium 4".
template <size_t N> const char* MatchName(const NameRule (&rules)[N], uint32_t family, uint32_t model)
{
    for (const NameRule& rule : rules) {
        bool last = &rule == &rules[N - 1];
        if (last || (rule.family == family && (rule.model < 0 || uint32_t(rule.model) == model))) {
            return rule.name;
        }
    }
    return rules[N - 1].name;
}

uint32_t ReadControlState()
{
#ifdef OLAI_CPU_X86
    return _mm_getcsr();
#else
    return 0;
#endif
}

void WriteControlState(uint32_t state)
{
#ifdef OLAI_CPU_X86
    _mm_setcsr(state);
#else
    (void)state;
#endif
}

} // namespace

uint32_t CpuHasMmx()
{
    return Leaf1EdxBit(23);
}

uint32_t CpuHasSse()
{
    return Leaf1EdxBit(25) | Leaf1EdxBit(26);
}

uint32_t CpuHasSse2()
{
    return Leaf1EdxBit(26);
}

uint32_t CpuHas3DNow()
{
    CpuidResult top = Cpuid(0x80000000u);
    // Leaf 0x80000000 returns the highest extended leaf in EAX, so this confirms that 0x80000001
    // exists before it is read.
    if (!top.valid || top.eax <= 0x80000000u) {
        return 0;
    }
    CpuidResult r = Cpuid(0x80000001u);
    return r.valid && (r.edx >> 31) ? 1 : 0;
}

CpuFeatures* CpuDetectFeatures(CpuFeatures* features)
{
    features->mmx = CpuHasMmx();
    features->sse = CpuHasSse();
    features->sse2 = CpuHasSse2();
    features->amd3dnow = CpuHas3DNow();
    return features;
}

const char* CpuNameFromId(const char* vendor, uint32_t family, uint32_t model)
{
    if (std::strncmp(vendor, "GenuineIntel", 12) == 0) {
        return MatchName(kIntelNames, family, model);
    }
    if (std::strncmp(vendor, "AuthenticAMD", 12) == 0) {
        return MatchName(kAmdNames, family, model);
    }
    return "Unknown";
}

const char* CpuGetName()
{
    CpuidResult vendorLeaf = Cpuid(0);
    CpuidResult leaf1 = Cpuid(1);
    if (!vendorLeaf.valid || !leaf1.valid) {
        return "Unknown";
    }
    // Holds 12 characters without a NUL, so it may only be compared with a length limit. CPUID
    // spells the vendor in the order EBX, EDX, ECX.
    char vendor[12];
    std::memcpy(vendor, &vendorLeaf.ebx, 4);
    std::memcpy(vendor + 4, &vendorLeaf.edx, 4);
    std::memcpy(vendor + 8, &vendorLeaf.ecx, 4);
    // Only the base family and model fields are used: a signature of 0xF29 gives family 15, model
    // 2.
    return CpuNameFromId(vendor, (leaf1.eax >> 8) & 0xF, (leaf1.eax >> 4) & 0xF);
}

const char* OsGetVersionString()
{
    // Four fields, three spaces and a NUL. Each call rewrites this shared buffer.
    static char text[4 * sizeof(utsname::release) + 4];
    utsname name{};
    if (uname(&name) != 0) {
        return "Unknown";
    }
    std::snprintf(text, sizeof text, "%s %s %s %s", name.sysname, name.release, name.version, name.machine);
    return text;
}

void FpuSetSinglePrecision()
{
    // Calling this again before a restore would save the already masked state over the original.
    gSavedControlState = ReadControlState();
    gControlStateSaved = true;
    WriteControlState(gSavedControlState | kMxcsrExceptionMasks);
}

void FpuRestoreControlWord()
{
    if (gControlStateSaved) {
        WriteControlState(gSavedControlState);
    }
}

void FpuForceSinglePrecision()
{
    // The OR keeps the other bits, including flush-to-zero set by CpuInstallRoutines.
    WriteControlState(ReadControlState() | kMxcsrExceptionMasks);
}

uint32_t FpuGetControlState()
{
    return ReadControlState();
}

void CpuInstallRoutines(const CpuFeatures* features)
{
    // Must come before flush-to-zero is set, so that the saved state lacks this change and
    // restoring undoes it.
    FpuSetSinglePrecision();
    if (features->sse) {
        WriteControlState(ReadControlState() | kMxcsrFlushToZero);
    }
    const CpuRoutineSet* set = CpuChooseRoutines(features);
    MatrixSetMultiplyFunction(set->multiply);
    VectorSetTransformFunctions(set->transformPoint, set->transformPoints, set->transformVector,
                                set->transformVectors);
}

void CpuRestoreControlState()
{
    FpuRestoreControlWord();
}
