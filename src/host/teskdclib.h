// The module's exported interface, as the host calls it.
#pragma once

#include <cstdint>

// Standard 32-bit Windows calling convention there (the callee removes the
// arguments), the platform's C convention everywhere else.
#if defined(_WIN32) && !defined(_WIN64)
#define TESK_CALL __stdcall
#else
#define TESK_CALL
#endif

#if defined(_WIN32)
#define TESK_EXPORT __declspec(dllexport)
#else
#define TESK_EXPORT __attribute__((visibility("default")))
#endif

// The host's error routine: (1, kind, length-prefixed message, user memory).
typedef int32_t(TESK_CALL* ErrorCallback)(int32_t, int32_t, const char*, void*);

// One evaluation export: reserved, EvalMode, nargs, x, f, g, h, callback,
// user memory.
typedef int32_t(TESK_CALL* EvaluationExport)(void*, int32_t, int32_t, const double*, double*,
                                             double*, double*, ErrorCallback, void*);

extern "C" {
TESK_EXPORT int32_t TESK_CALL querylibrary(int32_t index, int32_t code, int32_t* intResult,
                                           char** textResult);
TESK_EXPORT int32_t TESK_CALL libinit(int32_t reserved, int32_t clientVersion, char* message);
TESK_EXPORT void TESK_CALL xcreate(void** handle);
TESK_EXPORT void TESK_CALL xfree(void** handle);

#define TESK_EVALUATION_EXPORT(name)                                                     \
  TESK_EXPORT int32_t TESK_CALL name(void* reserved, int32_t evalMode, int32_t nargs,    \
                                     const double* x, double* f, double* g, double* h,   \
                                     ErrorCallback callback, void* userMemory)
TESK_EVALUATION_EXPORT(funstat);
TESK_EVALUATION_EXPORT(pcsx);
TESK_EVALUATION_EXPORT(pcsxys);
TESK_EVALUATION_EXPORT(pcsxyg);
TESK_EVALUATION_EXPORT(pcsyzg);
TESK_EVALUATION_EXPORT(pcsxyzg);
TESK_EVALUATION_EXPORT(pcswxyzg);
TESK_EVALUATION_EXPORT(pchx);
TESK_EVALUATION_EXPORT(pchxyg);
#undef TESK_EVALUATION_EXPORT
}
