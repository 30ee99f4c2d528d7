// Another application, which ships an older copy of the library: the one whose path it is given.
// It knows only the exports, and answers each line on its standard input with one line, as the
// peers of the tests do: "done", or the code that the library returned.
#include <dlfcn.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "zemba/skf.h"

namespace {

// The most that a file holds.
constexpr ULONG kFileSize = 16384;

template <typename Function>
Function* Find(void* library, const char* name) {
  // Gives null for a name that the library does not export. The signature comes from this
  // program's header and is not checked against the library.
  return reinterpret_cast<Function*>(dlsym(library, name));
}

struct Library {
  explicit Library(void* loaded) : handle(loaded) {}

  // Must stay the first member: the initialisers below run in order of declaration and look their
  // names up in it. It is never closed, so the pointers hold until the process ends.
  void* handle;
  decltype(&SKF_EnumDev) enum_dev = Find<decltype(SKF_EnumDev)>(handle, "SKF_EnumDev");
  decltype(&SKF_ConnectDev) connect = Find<decltype(SKF_ConnectDev)>(handle, "SKF_ConnectDev");
  decltype(&SKF_DisConnectDev) disconnect =
      Find<decltype(SKF_DisConnectDev)>(handle, "SKF_DisConnectDev");
  decltype(&SKF_OpenApplication) open_application =
      Find<decltype(SKF_OpenApplication)>(handle, "SKF_OpenApplication");
  decltype(&SKF_CloseApplication) close_application =
      Find<decltype(SKF_CloseApplication)>(handle, "SKF_CloseApplication");
  decltype(&SKF_CreateFile) create_file = Find<decltype(SKF_CreateFile)>(handle, "SKF_CreateFile");
  decltype(&SKF_WriteFile) write_file = Find<decltype(SKF_WriteFile)>(handle, "SKF_WriteFile");
  decltype(&SKF_ReadFile) read_file = Find<decltype(SKF_ReadFile)>(handle, "SKF_ReadFile");
  decltype(&SKF_DeleteFile) delete_file = Find<decltype(SKF_DeleteFile)>(handle, "SKF_DeleteFile");

  // Has to be asked before any call, since a missing export is a null pointer.
  bool IsWhole() const {
    return enum_dev && connect && disconnect && open_application && close_application &&
           create_file && write_file && read_file && delete_file;
  }
};

// Keeps a reference to the library, which must outlive it. Connect comes first, as the other calls
// use the handles that it sets.
class Host {
 public:
  explicit Host(const Library& skf) : skf_(skf) {}

  ULONG Connect() {
    ULONG size = 0;
    // Asked twice: without a buffer for the size of the list, then for the names themselves.
    if (const ULONG rc = skf_.enum_dev(TRUE, nullptr, &size); rc != SAR_OK) return rc;
    std::vector<char> names(size);
    if (const ULONG rc = skf_.enum_dev(TRUE, names.data(), &size); rc != SAR_OK) return rc;
    // The list holds names that each end in a zero, so passing its start connects to the first
    // token.
    if (const ULONG rc = skf_.connect(names.data(), &device_); rc != SAR_OK) return rc;
    return skf_.open_application(device_, "Quorvane App", &app_);
  }

  ULONG Disconnect() {
    // The application is closed while its device is still connected. Its result is ignored, and
    // only that of the disconnect is answered.
    skf_.close_application(app_);
    return skf_.disconnect(device_);
  }

  ULONG Keep(const char* name) {
    const BYTE contents[] = {'t', 'h', 'e', 'i', 'r', 's'};
    const ULONG rc =
        skf_.create_file(app_, name, kFileSize, SECURE_ANYONE_ACCOUNT, SECURE_ANYONE_ACCOUNT);
    // If the file cannot be created, nothing is written and that code is the answer.
    return rc != SAR_OK ? rc : skf_.write_file(app_, name, 0, contents, sizeof contents);
  }

  // Writes the file's contents again, every byte changed, so that its length stays.
  ULONG Rewrite(const char* name) {
    std::vector<BYTE> contents(kFileSize);
    auto length = static_cast<ULONG>(contents.size());
    const ULONG rc = skf_.read_file(app_, name, 0, static_cast<ULONG>(contents.size()),
                                    contents.data(), &length);
    if (rc != SAR_OK) return rc;
    // Cut to what was read, so the write does not stretch the file to the buffer's 16384 bytes.
    contents.resize(length);
    // A byte never equals its complement, so every one changes: 0x74 becomes 0x8B, and a second
    // rewrite brings 0x74 back.
    for (BYTE& byte : contents) byte = static_cast<BYTE>(~byte);
    return skf_.write_file(app_, name, 0, contents.data(), length);
  }

  ULONG Delete(const char* name) { return skf_.delete_file(app_, name); }

 private:
  const Library& skf_;
  DEVHANDLE device_ = nullptr;
  HAPPLICATION app_ = nullptr;
};

std::string Answer(Host& host, const std::string& verb, const std::string& name) {
  // Stays the answer for a verb that matches none of those below.
  ULONG rc = SAR_NOTSUPPORTYETERR;
  if (verb == "connect") rc = host.Connect();
  if (verb == "disconnect") rc = host.Disconnect();
  if (verb == "keep") rc = host.Keep(name.c_str());
  if (verb == "rewrite") rc = host.Rewrite(name.c_str());
  if (verb == "delete") rc = host.Delete(name.c_str());
  return rc == SAR_OK ? "done" : std::to_string(rc);
}

}  // namespace

int main(int argc, char** argv) {
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test. RTLD_LOCAL
  // keeps the older copy's symbols from serving libraries loaded later.
  void* handle = argc == 2 ? dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (handle == nullptr) {
    std::fprintf(stderr, "usage: older_host LIBRARY (%s)\n", dlerror());
    return 2;
  }
  const Library skf(handle);
  if (!skf.IsWhole()) return 2;
  Host host(skf);
  // Runs until the other side closes the input, which is the normal way to end.
  for (std::string line; std::getline(std::cin, line);) {
    // In "keep small" the space is at 4 and the argument starts at 5. "connect" has no space, so
    // both limits fall back to its length, 7: the verb is the whole line and the argument is
    // empty.
    const size_t space = std::min(line.find(' '), line.size());
    const std::string argument = line.substr(std::min(space + 1, line.size()));
    // The flush of std::endl is needed, because the other side waits for this line before it sends
    // the next.
    std::cout << Answer(host, line.substr(0, space), argument) << std::endl;
  }
  return 0;
}
