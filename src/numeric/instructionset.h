// The instruction sets that the fast forms are compiled for, and which of them
// the processor runs.
#pragma once

namespace tesk {

// The instruction sets of the fast forms, narrowest first. A form compiled
// for a wider set runs only where the processor (and its system) has it; none
// brings fused multiply-adds (the build contracts nothing), so all give the
// same bits.
enum class InstructionSet { Baseline, Avx, Avx512 };

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TESK_X86_FORMS 1
#define TESK_TARGET_AVX [[gnu::target("avx")]]
#define TESK_TARGET_AVX512 [[gnu::target("avx512f")]]

inline bool Runs(InstructionSet set) {
  switch (set) {
    case InstructionSet::Baseline: return true;
    case InstructionSet::Avx: return __builtin_cpu_supports("avx");
    case InstructionSet::Avx512: return __builtin_cpu_supports("avx512f");
  }
  return false;
}
#else
inline bool Runs(InstructionSet set) { return set == InstructionSet::Baseline; }
#endif

// The widest set this processor runs.
inline InstructionSet WidestInstructionSet() {
  return Runs(InstructionSet::Avx512) ? InstructionSet::Avx512
         : Runs(InstructionSet::Avx)  ? InstructionSet::Avx
                                      : InstructionSet::Baseline;
}

}  // namespace tesk
