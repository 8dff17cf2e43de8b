/*
 * Gives the tests temporary directories, child processes with captured output, and two ways to
 * coldstart: directly in this process, or through the shared module loaded at run time. Both ways
 * make the given directory current for the call, because the files are looked up there by name,
 * and then return to the previous one. The current directory belongs to the whole process, so
 * these helpers must not run on several threads at once.
 */
#include "support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "store/report.h"
#include "store/teskfun.h"

namespace tesk {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "tesk-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  // mkdtemp replaces the X characters in place, so it needs a writable buffer that ends in a zero
  // byte.
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed deletion here instead of throwing out of a
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::string full = path_ + "/" + name;
  // Binary mode keeps CR, LF and control bytes exactly as the test gave them.
  std::ofstream out(full, std::ios::binary);
  out << content;
  return full;
}

namespace {

// Reads until the end of the pipe, which comes only when every copy of its write end is closed.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& dir,
                         const std::string& input, long long addressSpace) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must drop its copy of in[1], or its own standard input would never end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // Status 127 stands for a child that never started the program, whether chdir, setrlimit or
    // execv failed.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    if (addressSpace > 0) {
      const rlimit limit{static_cast<rlim_t>(addressSpace), static_cast<rlim_t>(addressSpace)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // If the parent kept out[1] or err[1] open, the reads below would never reach the end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Input, output and errors move at the same time. A pipe holds a limited amount, so writing all
  // the input first could leave parent and child each waiting for the other.
  std::thread feeder([&] {
    size_t done = 0;
    while (done < input.size()) {
      ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(in[1]);
  });
  std::string errText;
  std::thread errReader([&] { errText = ReadAll(err[0]); });
  ProcessResult result{0, ReadAll(out[0]), ""};
  errReader.join();
  feeder.join();
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 128 plus the signal number, as in a shell, so 134 means
  // SIGABRT on Linux.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = errText;
  return result;
}

ProcessResult RunHost(const std::vector<std::string>& args, const std::string& input,
                      long long addressSpace) {
  std::vector<std::string> argv{TESKHOST_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, "", input, addressSpace);
}

std::string ColdstartIn(const std::string& dir) {
  fs::path previous = fs::current_path();
  fs::current_path(dir);
  std::string line;
  // The tests evaluate on their own thread, between coldstarts: nothing reads
  // a registry older than the published one.
  FreeReplacedRegistries();
  try {
    Coldstart();
  } catch (const FatalStop& stop) {
    // A fatal stop becomes an ordinary result, so the directory is restored below in that case
    // too.
    line = stop.line;
  }
  fs::current_path(previous);
  return line;
}

Module::Module() {
  handle = dlopen(TESK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(dlerror());
  auto find = [this](const char* name) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return symbol;
  };
  querylibrary = reinterpret_cast<decltype(querylibrary)>(find("querylibrary"));
  libinit = reinterpret_cast<decltype(libinit)>(find("libinit"));
  xcreate = reinterpret_cast<decltype(xcreate)>(find("xcreate"));
  xfree = reinterpret_cast<decltype(xfree)>(find("xfree"));
}

Module::~Module() { dlclose(handle); }

EvaluationExport Module::evaluation(const char* name) const {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("missing export ") + name);
  return reinterpret_cast<EvaluationExport>(symbol);
}

int32_t TESK_CALL RecordingCallback(int32_t code1, int32_t code2, const char* message,
                                    void* userMemory) {
  auto* record = static_cast<CallbackRecord*>(userMemory);
  record->calls++;
  record->code1 = code1;
  record->code2 = code2;
  // The message starts with its length in one byte. Reading that byte as unsigned keeps lengths
  // above 127 from turning negative.
  const auto length = static_cast<unsigned char>(message[0]);
  record->message.assign(message + 1, length);
  return record->result;
}

void* CreateInstanceIn(const Module& module, const std::string& dir) {
  char message[256] = {};
  if (module.libinit(0, 1, message) != 0)
    throw std::runtime_error("libinit refused client version 1: " +
                             std::string(message + 1, static_cast<unsigned char>(message[0])));
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  void* instance = nullptr;
  module.xcreate(&instance);
  fs::current_path(previous);
  return instance;
}

}  // namespace tesk
