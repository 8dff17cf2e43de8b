// The module as a host loads it and calls it, and what teskhost needs of the
// platform: its own path, a child run of itself, standard output moved.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "store/report.h"
#include "teskhost.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tesk::tools {

namespace {

#ifdef _WIN32
// Loads the module, binds its four required exports into a Module and drives it through them.
// LoadModule comes first, CreateInstance runs libinit before xcreate, and CallExport evaluates one
// point with arrays and a callback log that live in its own frame. The rest handles processes and
// streams over thin per-platform wrappers. RunSelf gathers a child's standard output through a
// pipe, while QuietOutput and TakeStandardOutput move descriptor 1 itself, which also redirects
// output the module writes through another runtime's buffers.
void* OpenModule(const fs::path& path, std::string& error) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) error = "error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(module);
}
void* FindExport(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
fs::path ExecutablePath() {
  // Extended Windows paths can reach about 32,767 characters, far beyond MAX_PATH. The returned
  // length excludes the terminator.
  std::vector<wchar_t> buffer(32768);
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return fs::path(std::wstring(buffer.data(), n));
}
const char* const NullDevice = "NUL";
#else
void* OpenModule(const fs::path& path, std::string& error) {
  // RTLD_NOW resolves functions at load, so a missing dependency fails here with a reason and not
  // at the first call. RTLD_LOCAL keeps the module's symbols from satisfying other libraries'
  // lookups.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) error = dlerror();
  return module;
}
void* FindExport(void* module, const char* name) { return dlsym(module, name); }
fs::path ExecutablePath() { return fs::read_symlink("/proc/self/exe"); }
const char* const NullDevice = "/dev/null";
#endif

}  // namespace

void* Module::require(const char* name) const {
  void* symbol = FindExport(handle, name);
  // Callers cast and use the result without a null check, so a missing export has to end here.
  if (symbol == nullptr) Fail(std::string("the module has no export ") + name);
  return symbol;
}

fs::path ModuleFile(const std::string& option) {
  // A given path is not checked for existence; a wrong one shows up in LoadModule. Making it
  // absolute here ties it to the directory current now, before ChangeDirectory moves it.
  if (!option.empty()) return fs::absolute(option);
  const fs::path dir = ExecutablePath().parent_path();
  // Beside it (Windows, installed), the installed library directory, the build tree.
  for (const fs::path& candidate :
       {dir / TESK_MODULE_FILE_NAME, dir / ".." / "lib" / TESK_MODULE_FILE_NAME,
        dir / ".." / "src" / TESK_MODULE_FILE_NAME}) {
    // With an error code, a candidate that cannot be examined counts as absent and the search goes
    // on, where the other overload would throw.
    std::error_code ignored;
    if (fs::exists(candidate, ignored)) return candidate;
  }
  Fail("no " TESK_MODULE_FILE_NAME " next to teskhost or in ../lib or ../src; give --module PATH");
}

Module LoadModule(const fs::path& file) {
  Module module;
  std::string error;
  module.handle = OpenModule(file, error);
  if (module.handle == nullptr) {
    // The loader's reason begins with the name, which the line already shows.
    const std::string name = file.string();
    // For "/a/m.so: cannot open" only "cannot open" remains. Searching back from position 0
    // matches at the very start or not at all.
    if (error.rfind(name + ": ", 0) == 0) error.erase(0, name.size() + 2);
    Fail("cannot load module '" + EchoText(name) + "': " + error);
  }
  // The handle must already be set, because require looks names up in it.
  module.querylibrary = reinterpret_cast<decltype(module.querylibrary)>(module.require("querylibrary"));
  module.libinit = reinterpret_cast<decltype(module.libinit)>(module.require("libinit"));
  module.xcreate = reinterpret_cast<decltype(module.xcreate)>(module.require("xcreate"));
  module.xfree = reinterpret_cast<decltype(module.xfree)>(module.require("xfree"));
  return module;
}

// The function pointers in the Module are not cleared and must not be called once the library is
// unloaded, so xfree has to come before this.
void CloseModule(const Module& module) {
#ifdef _WIN32
  FreeLibrary(static_cast<HMODULE>(module.handle));
#else
  dlclose(module.handle);
#endif
}

Answer Query(const Module& module, int32_t index, int32_t code) {
  Answer answer;
  // Starting from null separates a query that sets no text (hasText false) from one that gives an
  // empty string (hasText true).
  char* text = nullptr;
  answer.result = module.querylibrary(index, code, &answer.integer, &text);
  if (text != nullptr) {
    answer.hasText = true;
    answer.text = text;
  }
  return answer;
}

std::vector<std::string> ExportNames(const Module& module) {
  std::vector<std::string> names;
  // Index 0 with code 2 asks for the count. Names are numbered from 1 up to and including it, so a
  // count of 0 gives an empty list.
  const int32_t count = Query(module, 0, 2).integer;
  for (int32_t index = 1; index <= count; ++index) {
    std::string name = Query(module, index, 1).text;
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    names.push_back(name);
  }
  return names;
}

void ChangeDirectory(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code error;
  fs::current_path(dir, error);
  if (error) Fail("cannot change to directory '" + EchoText(dir) + "': " + error.message());
}

void* CreateInstance(const Module& module, const std::string& dir) {
  char message[256] = {};
  if (module.libinit(0, 1, message) != 0) {
    // The message is a length byte followed by its characters, without relying on a terminator.
    // The unsigned cast keeps lengths above 127 from turning negative, and the longest, 255, fills
    // the 256-byte buffer exactly.
    const auto length = static_cast<unsigned char>(message[0]);
    Fail("libinit refused client version 1: \"" + std::string(message + 1, length) + "\"");
  }
  // xcreate runs in dir. An empty dir keeps the current directory, which suits a caller that has
  // already changed it.
  ChangeDirectory(dir);
  void* instance = nullptr;
  module.xcreate(&instance);
  return instance;
}

namespace {

// A quiet NaN with a payload that no computation produces: elements that
// still hold it after the call were not written.
const uint64_t UntouchedBits = 0x7FF80000DEADBEEFull;

double UntouchedValue() {
  double v;
  std::memcpy(&v, &UntouchedBits, sizeof v);
  return v;
}

struct CallbackLog {
  int32_t result;
  std::vector<CallResult::Callback> callbacks;
};

int32_t TESK_CALL LoggingCallback(int32_t code1, int32_t code2, const char* message,
                                  void* userMemory) {
  auto* log = static_cast<CallbackLog*>(userMemory);
  CallResult::Callback callback{code1, code2, "", message == nullptr};
  // The bytes 3, 'a', 'b', 'c' give "abc". The text is copied because the log is read after the
  // call has returned.
  if (message != nullptr) callback.message.assign(message + 1, static_cast<unsigned char>(message[0]));
  log->callbacks.push_back(callback);
  // The caller of CallExport chooses this answer, so one callback serves both accepting and
  // refusing runs.
  return log->result;
}

}  // namespace

bool Untouched(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // Bits are compared because a NaN never equals itself. An ordinary NaN stored by the call has
  // another payload and so counts as written.
  return bits == UntouchedBits;
}

CallResult CallExport(void* entry, int32_t mode, const std::vector<double>& args,
                      int32_t callbackResult) {
  const size_t nargs = args.size();
  // Exactly the host's sizes (a read or write past them is the module's
  // fault), but never an empty array, so no pointer is null.
  std::vector<double> x(args), f(1, UntouchedValue()), g(std::max<size_t>(nargs, 1), UntouchedValue()),
      h(std::max<size_t>(nargs * nargs, 1), UntouchedValue());
  // Three arguments give arrays of 3, 3 and 9 elements for x, g and h. With none, each has one
  // spare element, and g and h are cut back to empty after the call.
  x.resize(std::max<size_t>(nargs, 1));
  CallbackLog log{callbackResult, {}};
  CallResult result;
  result.rc = reinterpret_cast<EvaluationExport>(entry)(nullptr, mode, static_cast<int32_t>(nargs),
                                                        x.data(), f.data(), g.data(), h.data(),
                                                        LoggingCallback, &log);
  g.resize(nargs);
  h.resize(nargs * nargs);
  result.f = f;
  result.g = g;
  result.h = h;
  result.callbacks = log.callbacks;
  return result;
}

// ---- processes and streams ----

#ifdef _WIN32

namespace {

// One argument of a command line as the C runtime splits it again: quoted,
// with the backslashes before a quote (and before the closing quote) doubled.
std::wstring QuotedArgument(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows. One backslash before a quote becomes three,
    // which are read back as one backslash and a literal quote.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // A trailing backslash, as in C:\dir\, would otherwise escape the closing quote and swallow the
  // next argument.
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

}  // namespace

ChildRun RunSelf(const std::vector<fs::path>& args) {
  const fs::path self = ExecutablePath();
  std::wstring command = QuotedArgument(self.wstring());
  for (const fs::path& arg : args) command += L" " + QuotedArgument(arg.wstring());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) Fail("cannot create a pipe");
  // The child needs only the write end, so the read end is kept out of its inherited handles.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE empty = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = empty;
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  // CreateProcessW may modify the command line, so it gets the string's own writable buffer.
  const BOOL started = CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process);
  // While the parent holds a write end, the read loop below would never see the end of the output.
  CloseHandle(writeEnd);
  CloseHandle(empty);
  if (!started) {
    CloseHandle(readEnd);
    Fail("cannot run '" + self.string() + "': error " + std::to_string(GetLastError()));
  }
  ChildRun run{0, ""};
  char buffer[4096];
  DWORD n;
  while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) run.out.append(buffer, n);
  CloseHandle(readEnd);
  // The wait follows the reading: a child that fills the pipe blocks until someone drains it, and
  // waiting first could deadlock.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  run.status = static_cast<int>(code);
  return run;
}

namespace {

int Duplicate(int fd) { return _dup(fd); }
int DuplicateTo(int fd, int to) { return _dup2(fd, to); }
void CloseDescriptor(int fd) { _close(fd); }
int OpenNullDevice() { return _open(NullDevice, _O_WRONLY); }
FILE* StreamOf(int fd) { return _fdopen(fd, "w"); }

}  // namespace

#else

ChildRun RunSelf(const std::vector<fs::path>& args) {
  const std::string self = ExecutablePath().string();
  // These pointers borrow from self and args, which both stay alive until execv. The list must end
  // in null.
  std::vector<char*> argv{const_cast<char*>(self.c_str())};
  for (const fs::path& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) Fail("cannot create a pipe");
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) Fail("cannot start '" + self + "'");
  if (pid == 0) {
    const int empty = open(NullDevice, O_RDONLY);
    // Failures in the child leave by _exit, so it neither runs the parent's exit handlers nor
    // flushes copied buffers. Status 127 follows the shell's convention for a command that could
    // not be run.
    if (empty < 0 || dup2(empty, 0) < 0 || dup2(pipeEnds[1], 1) < 0) _exit(127);
    close(empty);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The read loop ends only when every write end is closed, the parent's included.
  close(pipeEnds[1]);
  ChildRun run{0, ""};
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0)
      run.out.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) Fail("lost the child process");
  // An exit with 3 gives 3, and death by signal 11 gives 139, as a shell reports it.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

namespace {

int Duplicate(int fd) { return dup(fd); }
int DuplicateTo(int fd, int to) { return dup2(fd, to); }
void CloseDescriptor(int fd) { close(fd); }
int OpenNullDevice() { return open(NullDevice, O_WRONLY); }
FILE* StreamOf(int fd) { return fdopen(fd, "w"); }

}  // namespace

#endif

QuietOutput::QuietOutput() {
  std::fflush(stdout);
  saved_ = Duplicate(1);
  const int null = OpenNullDevice();
  if (saved_ < 0 || null < 0 || DuplicateTo(null, 1) < 0) Fail("cannot redirect standard output");
  CloseDescriptor(null);
}

QuietOutput::~QuietOutput() {
  // Text still buffered must go to the null device before descriptor 1 is restored, or it would
  // appear on the real output.
  std::fflush(stdout);
  DuplicateTo(saved_, 1);
  CloseDescriptor(saved_);
}

FILE* TakeStandardOutput() {
  std::fflush(stdout);
  const int copy = Duplicate(1);
  FILE* out = copy < 0 ? nullptr : StreamOf(copy);
  // From here on, whatever is printed to standard output lands on standard error, and only the
  // returned stream reaches the original destination. Nothing here undoes this; the caller closes
  // the stream.
  if (out == nullptr || DuplicateTo(2, 1) < 0) Fail("cannot redirect standard output");
  return out;
}

void WriteBytes(const std::string& bytes) {
  std::fflush(stdout);
#ifdef _WIN32
  // Text mode would turn each "\n" into "\r\n". The flushes on both sides make earlier text and
  // these bytes each leave under their own mode.
  const int mode = _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
#ifdef _WIN32
  if (mode != -1) _setmode(_fileno(stdout), mode);
#endif
}

}  // namespace tesk::tools
