/*
 * Keeps one process-wide injector pointer, read afresh on each query, so swaps act immediately.
 */
#include "framework/core/faults.h"

namespace fw {

namespace {
FaultInjector* g_injector = nullptr;
}

void SetFaultInjector(FaultInjector* injector) { g_injector = injector; }

int InjectedFault(FaultPoint point) { return g_injector ? g_injector->Fail(point) : 0; }

}  // namespace fw
