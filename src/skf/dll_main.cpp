// The entry of the DLL. It touches no device: it only keeps the libcrypto and the C++ runtime that
// are linked in from leaking into a host that ends threads, or loads and frees us again and again.

#include <windows.h>

#include "common/dll_runtime.h"
#include "crypto/lifetime.h"

namespace {

struct LastToGo {
  ~LastToGo() {
    // When the process ends, its other threads may have died in the middle of libcrypto, or
    // holding the heap.
    if (!being_freed) return;
    Zemba::Crypto_EndLibrary();
    Zemba::Dll_EndRuntime();
  }

  bool being_freed = false;
};

// Built before all other static objects, and so destroyed after those that still use libcrypto.
[[gnu::init_priority(101)]] LastToGo last_to_go;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, void* process_is_ending) {
  if (reason == DLL_THREAD_DETACH) Zemba::Crypto_EndThread();
  if (reason == DLL_PROCESS_DETACH) last_to_go.being_freed = process_is_ending == nullptr;
  return TRUE;
}
