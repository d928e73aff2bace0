#include "archive/archiver_library.h"

#include "platform/host_name.h"

#include <QFile>

#include <dlfcn.h>

#include <mutex>

namespace kavrel {
namespace {

using Entry = int32_t (*)(uint32_t, const char*, char*, uint32_t);

struct Loaded {
  QString folder;
  Entry entry = nullptr;
};

struct LibraryName {
  const char* file;
  const char* symbol;
};

LibraryName libraryOf(Archiver which) {
  return which == Archiver::Unlha ? LibraryName{"libunlha32.so", "Unlha"} : LibraryName{"libunzip32.so", "UnZip"};
}

// Loads at the first call and keeps the library for the life of the
// process; a failure is not remembered, so that a library put in place
// later is found by the next command.
Result<Entry> entryFor(const QString& programFolder, Archiver which) {
  static std::mutex mutex;
  static Loaded loaded[2];
  const std::lock_guard<std::mutex> lock(mutex);
  Loaded& slot = loaded[which == Archiver::Unlha ? 0 : 1];
  if (slot.entry != nullptr && slot.folder == programFolder) return slot.entry;
  const LibraryName library = libraryOf(which);
  const QString path = programFolder + QLatin1Char('/') + QLatin1String(library.file);
  void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Status::error(ErrorCode::CannotLoad, QLatin1String(library.file));
  auto* entry = reinterpret_cast<Entry>(::dlsym(handle, library.symbol));
  if (entry == nullptr) {
    ::dlclose(handle);
    return Status::error(ErrorCode::CannotLoad, QLatin1String(library.file) + QLatin1Char(':') + QLatin1String(library.symbol));
  }
  slot.folder = programFolder;
  slot.entry = entry;
  return entry;
}

}  // namespace

Result<ArchiverCall> callArchiver(const QString& programFolder, Archiver which, uint32_t windowHandle,
                                  const QString& commandLine) {
  const Result<Entry> entry = entryFor(programFolder, which);
  if (!entry.ok()) return entry.status();
  // UTF-8, with the bytes of host names that are not UTF-8 as they are.
  QByteArray line = toHostName(commandLine);
  line.append('\0');
  ArchiverCall call;
  call.answer = QByteArray(static_cast<qsizetype>(kAnswerBufferSize), '\0');
  call.result = entry.value()(windowHandle, line.constData(), call.answer.data(), kAnswerBufferSize);
  return call;
}

ArchiverCall runArchiver(Session& session, Archiver which, const QString& commandLine) {
  return callArchiver(session.programFolder, which, session.window.windowHandle(), commandLine).orThrow();
}

}  // namespace kavrel
