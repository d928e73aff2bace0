/*
 * Loads an archiver library on demand with dlopen and runs one command line through its C entry.
 * entryFor resolves the library and caches its two entry points; call then converts the command
 * line, attaches the watch when there is a WorkControl, runs the entry and detaches the watch
 * again. callArchiver hands a load failure back as a Status, while runArchiver turns it into a
 * thrown Failure. The cache is shared between callers and guarded by a mutex that is released
 * before the entry runs.
 */
#include "archive/archiver_library.h"

#include "archive/lib/include/archiver_watch.h"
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
  ArchiverSetWatch setWatch = nullptr;  // null: a library without the second entry
};

struct LibraryName {
  const char* file;
  const char* symbol;
  const char* watchSymbol;
};

LibraryName libraryOf(Archiver which) {
  return which == Archiver::Unlha ? LibraryName{"libunlha32.so", "Unlha", "UnlhaSetWatch"}
                                  : LibraryName{"libunzip32.so", "UnZip", "UnZipSetWatch"};
}

// Loads at the first call and keeps the library for the life of the
// process; a failure is not remembered, so that a library put in place
// later is found by the next command.
Result<Loaded> entryFor(const QString& programFolder, Archiver which) {
  static std::mutex mutex;
  static Loaded loaded[2];
  const std::lock_guard<std::mutex> lock(mutex);
  Loaded& slot = loaded[which == Archiver::Unlha ? 0 : 1];
  // A slot serves only the folder it was loaded from, so a different programFolder goes through
  // dlopen again and overwrites the slot. The result is a copy, usable after the lock is gone.
  if (slot.entry != nullptr && slot.folder == programFolder) return slot;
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
  // A missing watch symbol is no failure: setWatch stays null and call runs the entry without
  // cancel or progress.
  slot.setWatch = reinterpret_cast<ArchiverSetWatch>(::dlsym(handle, library.watchSymbol));
  return slot;
}

void progressToWork(void* context, const char* member, uint64_t membersDone, uint64_t membersTotal,
                    uint64_t bytesDone, uint64_t bytesTotal) {
  auto* work = static_cast<WorkControl*>(context);
  // UINT64_MAX marks an unknown total and reaches the WorkControl as -1.
  auto known = [](uint64_t value) { return value == UINT64_MAX ? int64_t(-1) : static_cast<int64_t>(value); };
  work->setTotals(known(membersTotal), known(bytesTotal));
  work->setDone(QString::fromUtf8(member), static_cast<int64_t>(membersDone), static_cast<int64_t>(bytesDone));
}

Result<ArchiverCall> call(const QString& programFolder, Archiver which, uint32_t windowHandle,
                          const QString& commandLine, WorkControl* work) {
  const Result<Loaded> loaded = entryFor(programFolder, which);
  if (!loaded.ok()) return loaded.status();
  // UTF-8, with the bytes of host names that are not UTF-8 as they are.
  QByteArray line = toHostName(commandLine);
  line.append('\0');
  ArchiverCall call;
  call.answer = QByteArray(static_cast<qsizetype>(kAnswerBufferSize), '\0');
  const ArchiverSetWatch setWatch = work != nullptr ? loaded.value().setWatch : nullptr;
  if (setWatch != nullptr) {
    const ArchiverWatch watch{work->cancelFlag(), progressToWork, work};
    setWatch(&watch);
  }
  call.result = loaded.value().entry(windowHandle, line.constData(), call.answer.data(), kAnswerBufferSize);
  if (setWatch != nullptr) {
    // The watch points at work and its cancel flag, so it is detached before the caller can let go
    // of work.
    setWatch(nullptr);
    // A cancel that arrives too late to stop the entry leaves result 0, and the finished call is
    // not noted as stopped.
    if (call.result != 0 && work->cancelRequested()) work->noteStopped();
  }
  return call;
}

}  // namespace

Result<ArchiverCall> callArchiver(const QString& programFolder, Archiver which, uint32_t windowHandle,
                                  const QString& commandLine) {
  return call(programFolder, which, windowHandle, commandLine, nullptr);
}

ArchiverCall runArchiver(Session& session, Archiver which, const QString& commandLine) {
  session.checkpoint();
  return call(session.programFolder, which, session.window.windowHandle(), commandLine, session.work).orThrow();
}

}  // namespace kavrel
