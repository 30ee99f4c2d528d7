// The DLL as a host that loads it at run time meets it.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/reader/reader.h"
#include "tests/support/administrator.h"
#include "tests/support/tokens.h"
#include "zemba/skf.h"

namespace test {
namespace {

// Each export in the order of the ordinals, with the stack words of its arguments in GM/T 0016.
constexpr char kExports[] = R"(
    ExtECCDecrypt 5  ExtECCSign 5  GenExtRSAKey 3  RSAVerify 6  CancelWaitForDevEvent 0
    ChangeDevAuthKey 3  ChangePIN 5  ClearSecureState 1  CloseApplication 1  CloseContainer 1
    CloseHandle 1  ConnectDev 2  CreateApplication 8  CreateContainer 3  CreateFile 5  Decrypt 5
    DecryptFinal 3  DecryptInit 12  DecryptUpdate 5  DeleteApplication 2  DeleteContainer 2
    DeleteFile 2  DevAuth 3  Digest 5  DigestFinal 3  DigestInit 6  DigestUpdate 3  DisConnectDev 1
    ECCExportSessionKey 5  ECCSignData 4  ECCVerify 5  Encrypt 5  EncryptFinal 3  EncryptInit 12
    EncryptUpdate 5  EnumApplication 3  EnumContainer 3  EnumDev 3  EnumFiles 3  ExportCertificate 4
    ExportPublicKey 4  ExtECCEncrypt 5  ExtECCVerify 5  ExtRSAPriKeyOperation 6
    ExtRSAPubKeyOperation 6  GenECCKeyPair 3  GenRSAKeyPair 3  GenRandom 3
    GenerateAgreementDataAndKeyWithECC 10  GenerateAgreementDataWithECC 6  GenerateKeyWithECC 6
    GetContainerType 2  GetDevInfo 2  GetDevState 2  GetDllVersion 1  GetFileInfo 3  GetPINInfo 5
    GetSecureState 1  GetUkeyInfo 2  ImportCertificate 4  ImportECCKeyPair 2  ImportRSAKeyPair 6
    ImportSessionKey 5  Initialize 1  LockDev 2  Mac 5  MacFinal 3  MacInit 3  MacUpdate 3
    OpenApplication 3  OpenContainer 3  RSAExportSessionKey 6  RSASignData 5  RSASignHash 4
    ReadFile 6  SetLabel 2  SetSymmKey 4  Setlanguage 1  Transmit 5  UnblockPIN 4  Uninstall 1
    UnlockDev 1  VerifyPIN 4  WaitForDevEvent 3  WriteFile 5)";

struct Outcome {
  ULONG result;
  int bytes_left_on_stack;
};

Outcome CallWithZeros(FARPROC function, int words) {
  Outcome outcome = {reinterpret_cast<ULONG>(function), 0};
  asm volatile(
      "   mov %%esp, %%esi\n"
      "1: jecxz 2f\n"
      "   push $0\n"
      "   dec %%ecx\n"
      "   jmp 1b\n"
      "2: call *%%eax\n"
      "   mov %%esi, %%edx\n"
      "   sub %%esp, %%edx\n"
      "   mov %%esi, %%esp\n"
      : "+a"(outcome.result), "=d"(outcome.bytes_left_on_stack), "+c"(words)
      :
      : "esi", "memory", "cc");
  return outcome;
}

template <typename Function>
Function* Find(HMODULE dll, const char* name) {
  return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}
#define CALL(name, ...) Find<decltype(name)>(dll, #name)(__VA_ARGS__)

TEST(Dll, HasEachExportByNameAndOrdinalAndPopsItsArguments) {
  HMODULE dll = LoadLibraryA("ZembaSKF.dll");
  ASSERT_NE(dll, nullptr);
  std::map<ULONG, int> results;
  std::istringstream table(kExports);
  int ordinal = 0;
  std::string name;
  for (int words = 0; table >> name >> words;) {
    SCOPED_TRACE(name);
    const FARPROC function = GetProcAddress(dll, ("SKF_" + name).c_str());
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(++ordinal)), function);
    const Outcome outcome = CallWithZeros(function, words);
    EXPECT_EQ(outcome.bytes_left_on_stack, 0);
    ++results[outcome.result];
  }
  EXPECT_EQ(ordinal, 85);
  EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(86)), nullptr);
  EXPECT_EQ(results, (std::map<ULONG, int>{{SAR_OK, 7},
                                           {SAR_NOTSUPPORTYETERR, 15},
                                           {SAR_INVALIDHANDLEERR, 57},
                                           {SAR_INVALIDPARAMERR, 6}}));
  EXPECT_TRUE(FreeLibrary(dll));
}

// The PIN-pad module beside this program pops its own arguments, as the contract has it, and ends
// the entry with a failure when a callback leaves its stack pointer elsewhere than it found it.
TEST(Dll, TakesThePinTypedOnThePadThroughAModuleOfTheWindowsConvention) {
  sim::ReplaceTokens(kUsualTransport, "pinpad", 1);
  HMODULE dll = LoadLibraryA("ZembaSKF.dll");
  ASSERT_NE(dll, nullptr);
  char names[100];
  ULONG size = sizeof names;
  DEVHANDLE device = nullptr;
  HAPPLICATION app = nullptr;
  ASSERT_EQ(CALL(SKF_EnumDev, TRUE, names, &size), SAR_OK);
  ASSERT_EQ(CALL(SKF_ConnectDev, names, &device), SAR_OK);
  ASSERT_EQ(CALL(SKF_OpenApplication, device, "", &app), SAR_OK);

  const struct {
    const char* user;
    ULONG result;
    ULONG tries;
  } rows[] = {{"wrong", SAR_PIN_INCORRECT, 5}, {"", SAR_OK, 6}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user);
    _putenv_s("ZEMBA_SIM_PINPAD", row.user);
    ULONG tries = 0;
    EXPECT_EQ(CALL(SKF_VerifyPIN, app, USER_TYPE, "not used", &tries), row.result);
    EXPECT_EQ(tries, row.tries);
  }
  EXPECT_EQ(CALL(SKF_GetSecureState, app), SAR_OK);
  EXPECT_EQ(CALL(SKF_DisConnectDev, device), SAR_OK);
  EXPECT_TRUE(FreeLibrary(dll));
}

// Windows has 1,088 slots of thread-local storage for a whole process.
int FreeTlsSlots() {
  std::vector<DWORD> slots;
  for (DWORD slot = 0; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) slots.push_back(slot);
  std::ranges::for_each(slots, TlsFree);
  return static_cast<int>(slots.size());
}

void LoadUseAndFree() {
  HMODULE dll = LoadLibraryA("ZembaSKF.dll");
  ASSERT_NE(dll, nullptr);
  DenyAdministratorRights(dll);
  char names[100];
  ULONG size = sizeof names;
  DEVHANDLE device = nullptr;
  HAPPLICATION app = nullptr;
  HCONTAINER container = nullptr;
  HANDLE key = nullptr;
  ECCPUBLICKEYBLOB public_key;
  ECCSIGNATUREBLOB signature;
  const Buffer digest = Pattern(32);
  ASSERT_EQ(CALL(SKF_EnumDev, TRUE, names, &size), SAR_OK);
  ASSERT_EQ(CALL(SKF_ConnectDev, names, &device), SAR_OK);
  ASSERT_EQ(CALL(SKF_OpenApplication, device, "", &app), SAR_OK);
  ASSERT_EQ(CALL(SKF_VerifyPIN, app, USER_TYPE, "123456", nullptr), SAR_OK);
  ASSERT_EQ(CALL(SKF_CreateContainer, app, "again", &container), SAR_OK);
  ASSERT_EQ(CALL(SKF_GenECCKeyPair, container, SGD_SM2_1, &public_key), SAR_OK);
  ASSERT_EQ(CALL(SKF_ECCSignData, container, digest.data(), 32, &signature), SAR_OK);
  ASSERT_EQ(CALL(SKF_ECCVerify, device, &public_key, digest.data(), 32, &signature), SAR_OK);
  ASSERT_EQ(CALL(SKF_SetSymmKey, device, digest.data(), SGD_DES_CBC, &key), SAR_OK);
  ASSERT_EQ(CALL(SKF_EncryptInit, key, BLOCKCIPHERPARAM{}), SAR_OK);
  // Nothing is closed: hosts do not.
  EXPECT_TRUE(FreeLibrary(dll));
  EXPECT_EQ(GetModuleHandleA("ZembaSKF.dll"), nullptr);
}

TEST(Dll, IsLoadedUsedOverThePipeAndFreedAgainAndAgain) {
  sim::ReplaceTokens(sim::Transport::kPipe, "default", 1);
  LoadUseAndFree();
  const int free_slots = FreeTlsSlots();
  for (int round = 0; round < 10 && !HasFailure(); ++round) LoadUseAndFree();
  EXPECT_EQ(FreeTlsSlots(), free_slots);
}

// What the process has committed besides the files of its modules: heaps, stacks and views.
size_t CommittedMemory() {
  size_t committed = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type != MEM_IMAGE) committed += region.RegionSize;
  }
  return committed;
}

// Wine reports no count of handles, so they are found one by one.
int OpenHandles() {
  int count = 0;
  for (uintptr_t value = 4; value < 0x10000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

// Nothing else in this program uses the smart-card service, so its module goes with the library.
void LoadListAndFree(bool use_token) {
  HMODULE dll = LoadLibraryA("ZembaSKF.dll");
  ASSERT_NE(dll, nullptr);
  char names[100];
  ULONG size = sizeof names;
  ASSERT_EQ(CALL(SKF_EnumDev, TRUE, names, &size), SAR_OK);
  if (use_token) {
    DEVHANDLE device = nullptr;
    HAPPLICATION app = nullptr;
    BYTE random[16];
    ASSERT_EQ(CALL(SKF_ConnectDev, names, &device), SAR_OK);
    ASSERT_EQ(CALL(SKF_OpenApplication, device, "", &app), SAR_OK);
    ASSERT_EQ(CALL(SKF_VerifyPIN, app, USER_TYPE, "123456", nullptr), SAR_OK);
    ASSERT_EQ(CALL(SKF_GenRandom, device, random, sizeof random), SAR_OK);
    ASSERT_EQ(CALL(SKF_DisConnectDev, device), SAR_OK);
  }
  EXPECT_TRUE(FreeLibrary(dll));
  EXPECT_EQ(GetModuleHandleA("ZembaSKF.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleA("winscard.dll"), nullptr);
}

// A 32-bit host that loads the library for each task runs out of memory if every load keeps some.
TEST(Dll, KeepsNoMemoryNorHandlesOnceFreedAfterListingOverPcsc) {
  constexpr int kCycles = 20;
  sim::ReplaceTokens(sim::Transport::kPcsc, "default", 1);
  for (const bool use_token : {false, true}) {
    const char* const cycle_of = use_token ? "listing and a login" : "listing only";
    SCOPED_TRACE(cycle_of);
    LoadListAndFree(use_token);  // the heap grows to what a cycle needs
    const size_t committed = CommittedMemory();
    const int handles = OpenHandles();
    for (int cycle = 0; cycle < kCycles && !HasFatalFailure(); ++cycle) LoadListAndFree(use_token);
    // Measured before any failure is reported, which opens a handle of its own.
    const auto growth = static_cast<ptrdiff_t>(CommittedMemory() - committed);
    const int handles_kept = OpenHandles() - handles;
    std::printf("committed memory kept by %d cycles of %s: %td KiB\n", kCycles, cycle_of,
                growth / 1024);
    // The heap grows by 64 KiB at a time; this sees a loss of 7 KiB a cycle or more.
    EXPECT_LT(growth, 128 * 1024);
    EXPECT_EQ(handles_kept, 0);
  }
}

struct OpenToTheService {
  DWORD contexts = 0;
  DWORD cards = 0;
  bool operator==(const OpenToTheService&) const = default;
};

void PrintTo(const OpenToTheService& open, std::ostream* out) {
  *out << open.contexts << " contexts and " << open.cards << " card connections";
}

constexpr OpenToTheService kNothingOpen;
constexpr OpenToTheService kOneConnection = {1, 1};

// The service that the host keeps loaded, as the simulated one tells what is open to it.
class SmartCardService {
 public:
  SmartCardService()
      : module_(LoadLibraryA("winscard.dll")),
        count_(module_ ? Find<decltype(SimCountOpenHandles)>(module_, "SimCountOpenHandles")
                       : nullptr) {}
  ~SmartCardService() { FreeLibrary(module_); }
  SmartCardService(const SmartCardService&) = delete;
  SmartCardService& operator=(const SmartCardService&) = delete;

  bool IsLoaded() const { return count_ != nullptr; }
  OpenToTheService Open() const {
    OpenToTheService now;
    count_(&now.contexts, &now.cards);
    return now;
  }

 private:
  HMODULE module_;
  decltype(SimCountOpenHandles)* count_;
};

std::string FirstListed(HMODULE dll) {
  char names[100] = {};
  ULONG size = sizeof names;
  EXPECT_EQ(CALL(SKF_EnumDev, TRUE, names, &size), SAR_OK);
  return names;
}

// A host's task, on the library that it has just loaded, between calls that it makes with and
// without a device handle. The token holds the file "kept" and an SM2 key pair.
struct Task {
  const char* shape;
  void (*run)(HMODULE dll, const SmartCardService& service, const std::string& name);
};

constexpr Task kTasks[] = {
    {"list, connect, disconnect, list again",
     [](HMODULE dll, const SmartCardService& service, const std::string& name) {
       ASSERT_EQ(FirstListed(dll), name);
       EXPECT_EQ(service.Open(), kNothingOpen) << "after the listing";
       DEVHANDLE device = nullptr;
       BYTE random[16];
       ASSERT_EQ(CALL(SKF_ConnectDev, name.c_str(), &device), SAR_OK);
       EXPECT_EQ(CALL(SKF_GenRandom, device, random, sizeof random), SAR_OK);
       EXPECT_EQ(service.Open(), kOneConnection) << "while connected";
       EXPECT_EQ(CALL(SKF_DisConnectDev, device), SAR_OK);
       EXPECT_EQ(service.Open(), kNothingOpen) << "after the disconnect";
       // The disconnect made every process read the token anew, so this listing opens it.
       EXPECT_EQ(FirstListed(dll), name);
       EXPECT_EQ(service.Open(), kNothingOpen) << "after the second listing";
     }},
    {"connect, open the application, disconnect, use the application",
     [](HMODULE dll, const SmartCardService& service, const std::string& name) {
       DEVHANDLE device = nullptr;
       HAPPLICATION app = nullptr;
       ASSERT_EQ(CALL(SKF_ConnectDev, name.c_str(), &device), SAR_OK);
       ASSERT_EQ(CALL(SKF_OpenApplication, device, "", &app), SAR_OK);
       EXPECT_EQ(CALL(SKF_DisConnectDev, device), SAR_OK);
       EXPECT_EQ(CALL(SKF_GetSecureState, app), SAR_USER_NOT_LOGGED_IN);
       EXPECT_EQ(service.Open(), kNothingOpen) << "after the login state";
       char files[20] = {};
       ULONG size = sizeof files;
       EXPECT_EQ(CALL(SKF_EnumFiles, app, files, &size), SAR_OK);
       EXPECT_STREQ(files, "kept");
       EXPECT_EQ(service.Open(), kNothingOpen) << "after the listing of files";
       EXPECT_EQ(CALL(SKF_CloseApplication, app), SAR_OK);
     }},
    {"connect, disconnect, sum up the kinds of keys by the name",
     [](HMODULE dll, const SmartCardService& service, const std::string& name) {
       DEVHANDLE device = nullptr;
       ASSERT_EQ(CALL(SKF_ConnectDev, name.c_str(), &device), SAR_OK);
       EXPECT_EQ(CALL(SKF_DisConnectDev, device), SAR_OK);
       BYTE info[UKEY_INFO_LEN];
       EXPECT_EQ(CALL(SKF_GetUkeyInfo, name.c_str(), info), SAR_OK);
       EXPECT_EQ(info[2], 1) << "the one key pair is an SM2 one";
       EXPECT_EQ(service.Open(), kNothingOpen) << "after the summary";
     }},
    {"list",
     [](HMODULE dll, const SmartCardService& service, const std::string& name) {
       ASSERT_EQ(FirstListed(dll), name);
       EXPECT_EQ(service.Open(), kNothingOpen) << "after the listing";
     }},
};

// Windows keeps its smart-card service loaded in a process that has used it once, and with it
// whatever the library left open there: a host that loads us for each task would keep a context and
// a connection for each. Only a device handle keeps them open beyond the call that opened them.
TEST(Dll, KeepsACardConnectionOnlyForADeviceHandleOrACallWhileTheHostKeepsTheSmartCardService) {
  sim::ReplaceTokens(sim::Transport::kPcsc, "default", 1);
  const SmartCardService service;
  ASSERT_TRUE(service.IsLoaded());
  std::string name;
  {  // what the tasks find on the token
    HMODULE dll = LoadLibraryA("ZembaSKF.dll");
    ASSERT_NE(dll, nullptr);
    name = FirstListed(dll);
    DEVHANDLE device = nullptr;
    HAPPLICATION app = nullptr;
    HCONTAINER container = nullptr;
    ECCPUBLICKEYBLOB key;
    ASSERT_EQ(CALL(SKF_ConnectDev, name.c_str(), &device), SAR_OK);
    ASSERT_EQ(CALL(SKF_OpenApplication, device, "", &app), SAR_OK);
    ASSERT_EQ(CALL(SKF_VerifyPIN, app, USER_TYPE, "123456", nullptr), SAR_OK);
    ASSERT_EQ(CALL(SKF_CreateFile, app, "kept", 8, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT),
              SAR_OK);
    ASSERT_EQ(CALL(SKF_CreateContainer, app, "keys", &container), SAR_OK);
    ASSERT_EQ(CALL(SKF_GenECCKeyPair, container, SGD_SM2_1, &key), SAR_OK);
    ASSERT_EQ(CALL(SKF_DisConnectDev, device), SAR_OK);
    EXPECT_TRUE(FreeLibrary(dll));
  }

  for (const Task& task : kTasks) {
    SCOPED_TRACE(task.shape);
    for (int cycle = 1; cycle <= 8 && !HasFatalFailure(); ++cycle) {
      SCOPED_TRACE(testing::Message() << "cycle " << cycle);
      HMODULE dll = LoadLibraryA("ZembaSKF.dll");
      ASSERT_NE(dll, nullptr);
      task.run(dll, service, name);
      EXPECT_TRUE(FreeLibrary(dll));
      EXPECT_EQ(service.Open(), kNothingOpen) << "once freed";
    }
  }
}

}  // namespace
}  // namespace test
