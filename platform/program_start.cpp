// program_start.cpp: Windows command lines started as POSIX processes.
//
// The process is started by a double fork: the middle child starts a new
// session, forks the program and exits at once, so that we reap it straight
// away and the program is adopted by init (no zombie, no tie to our
// terminal). A close-on-exec pipe carries the program's pid and, when exec
// fails, its errno back to the caller, so a failure to start is reported.
#include "platform/program_start.h"
#include "platform/host_name.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/close_range.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kavrel {
namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// One word of the line and where it stood, for the program-name probing.
struct Word {
  QString text;
  qsizetype end = 0;    // index just past the word in the line
  bool quoted = false;  // a double quote took part in it
};

std::vector<Word> splitWords(const QString& line) {
  std::vector<Word> words;
  const qsizetype n = line.size();
  qsizetype i = 0;
  while (true) {
    while (i < n && isBlank(line[i])) ++i;
    if (i >= n) break;
    Word word;
    bool inQuotes = false;
    while (i < n && (inQuotes || !isBlank(line[i]))) {
      const QChar c = line[i];
      if (c == QLatin1Char('\\')) {
        qsizetype slashes = 0;
        while (i < n && line[i] == QLatin1Char('\\')) {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == QLatin1Char('"')) {
          // 2n backslashes + quote: n backslashes, the quote toggles;
          // 2n+1: n backslashes and a literal quote.
          word.text += QString(slashes / 2, QLatin1Char('\\'));
          if (slashes % 2 == 1) {
            word.text += QLatin1Char('"');
            ++i;
          }
        } else {
          word.text += QString(slashes, QLatin1Char('\\'));
        }
        continue;
      }
      if (c == QLatin1Char('"')) {
        inQuotes = !inQuotes;
        word.quoted = true;
        ++i;
        continue;
      }
      word.text += c;
      ++i;
    }
    word.end = i;
    words.push_back(std::move(word));
  }
  return words;
}

bool hasDrive(const QString& word) {
  return word.size() >= 2 && word[1] == QLatin1Char(':') && word[0].isLetter() && word[0].unicode() < 128;
}

// What a host path offers as a program: ok, or why not.
Status startable(const QString& hostPath) {
  const QByteArray path = toHostName(hostPath);
  struct stat info {};
  if (::stat(path.constData(), &info) != 0) return Status::fromErrno(errno == ENOTDIR ? ENOENT : errno, hostPath);
  if (!S_ISREG(info.st_mode)) return Status::error(ErrorCode::PermissionDenied, hostPath);
  if (::access(path.constData(), X_OK) != 0) return Status::error(ErrorCode::PermissionDenied, hostPath);
  return Status::success();
}

Result<QString> searchPath(const QString& name) {
  QByteArray pathVariable = qgetenv("PATH");
  if (pathVariable.isEmpty()) pathVariable = "/usr/local/bin:/usr/bin:/bin";
  std::optional<Status> firstRefusal;
  for (const QByteArray& folder : pathVariable.split(':')) {
    if (folder.isEmpty()) continue;  // never the working folder implicitly
    const QString candidate = fromHostName(folder) + QLatin1Char('/') + name;
    const Status status = startable(candidate);
    if (status.ok()) return candidate;
    if (status.code() != ErrorCode::FileNotFound && !firstRefusal) firstRefusal = status;
  }
  return firstRefusal ? *firstRefusal : Status::error(ErrorCode::FileNotFound, name);
}

// The host path of the program word.
Result<QString> programPath(const QString& word, const DriveMap& drives) {
  if (word.isEmpty()) return Status::error(ErrorCode::FileNotFound);
  QString host;
  if (hasDrive(word) || word.startsWith(QLatin1Char('\\'))) {
    Result<QString> translated = drives.toHost(word);
    if (!translated) return translated.status();
    host = translated.value();
  } else if (word.contains(QLatin1Char('/'))) {
    host = word;  // already a host path
  } else if (word.contains(QLatin1Char('\\'))) {
    Result<QString> translated = drives.toHost(word);  // relative to the working folder
    if (!translated) return translated.status();
    host = translated.value();
  } else {
    return searchPath(word);
  }
  const Status status = startable(host);
  if (!status.ok()) return status;
  return host;
}

QString argumentPath(const QString& word, const DriveMap& drives) {
  if (!(hasDrive(word) && word.size() >= 3 && word[2] == QLatin1Char('\\'))) return word;
  Result<QString> translated = drives.toHost(word);
  return translated ? translated.value() : word;
}

// Message from the children to the caller through the pipe.
struct StartReport {
  int32_t kind;   // 1: pid of the program, 2: errno of a failed fork/exec
  int32_t error;
  int64_t pid;
};

void report(int fd, int32_t kind, int32_t error, int64_t pid) {
  const StartReport message{kind, error, pid};
  ssize_t written;
  do {
    written = ::write(fd, &message, sizeof message);
  } while (written < 0 && errno == EINTR);
}

Result<qint64> spawn(const QString& hostProgram, const QStringList& argumentWords, const DriveMap& drives);

}  // namespace

QStringList splitWindowsCommandLine(const QString& line) {
  QStringList result;
  for (Word& word : splitWords(line)) result << std::move(word.text);
  return result;
}

Result<qint64> startProgram(const QString& commandLine, const DriveMap& drives) {
  const std::vector<Word> words = splitWords(commandLine);
  if (words.empty()) return Status::error(ErrorCode::InvalidArgument);

  // The whole line as one exact path comes first: a file named with blanks
  // is never mistaken for a shorter one with arguments.
  if (words.size() > 1 && !commandLine.contains(QLatin1Char('"'))) {
    Result<QString> whole = programPath(commandLine.trimmed(), drives);
    if (whole) return spawn(whole.value(), {}, drives);
  }
  // The program word. Like the Windows loader, an unquoted program path with
  // spaces ("c:\Program Files\x\y.exe") is found by trying ever longer
  // prefixes of the line up to each blank, shortest first.
  // When none is startable, the most telling refusal is reported: a file
  // that exists but is no program rather than a shorter prefix not found.
  Result<QString> program = programPath(words[0].text, drives);
  size_t firstArgument = 1;
  if (!program && !words[0].quoted) {
    Status refusal = program.status();
    for (size_t last = 1; last < words.size() && !words[last].quoted; ++last) {
      const QString candidate = commandLine.left(words[last].end).trimmed();
      Result<QString> longer = programPath(candidate, drives);
      if (longer) {
        program = std::move(longer);
        firstArgument = last + 1;
        break;
      }
      if (refusal.code() == ErrorCode::FileNotFound && longer.status().code() != ErrorCode::FileNotFound)
        refusal = longer.status();
    }
    if (!program) return refusal;
  }
  if (!program) return program.status();
  QStringList argumentWords;
  for (size_t i = firstArgument; i < words.size(); ++i) argumentWords << words[i].text;
  return spawn(program.value(), argumentWords, drives);
}

Result<qint64> startProgramFile(const QString& path, const DriveMap& drives) {
  if (path.trimmed().isEmpty()) return Status::error(ErrorCode::InvalidArgument);
  QString host = path;
  if (hasDrive(path) || path.startsWith(QLatin1Char('\\'))) {
    Result<QString> translated = drives.toHost(path);
    if (!translated) return translated.status();
    host = translated.value();
  }
  const Status status = startable(host);
  if (!status.ok()) return status;
  return spawn(host, {}, drives);
}

Result<qint64> startConfiguredProgram(const QString& program, const QString& arguments, const DriveMap& drives) {
  const QString exact = program.trimmed();
  if (!exact.isEmpty() && !exact.contains(QLatin1Char('"'))) {
    Result<QString> found = programPath(exact, drives);
    if (found) return spawn(found.value(), splitWindowsCommandLine(arguments), drives);
  }
  return startProgram(arguments.isEmpty() ? program : program + QLatin1Char(' ') + arguments, drives);
}

namespace {

// Starts hostProgram with the argument words (Windows paths among them
// translated), detached; the started process's id.
Result<qint64> spawn(const QString& hostProgram, const QStringList& argumentWords, const DriveMap& drives) {
  std::vector<QByteArray> arguments;
  arguments.push_back(toHostName(hostProgram));
  for (const QString& word : argumentWords) arguments.push_back(toHostName(argumentPath(word, drives)));
  // Everything the children need is prepared before fork: after it only
  // async-signal-safe calls are made.
  std::vector<char*> argv;
  for (QByteArray& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  char** const environment = environ;

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return Status::fromErrno(errno);

  const pid_t middle = ::fork();
  if (middle < 0) {
    const int err = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return Status::fromErrno(err);
  }
  if (middle == 0) {
    ::close(pipeFds[0]);
    ::setsid();
    const pid_t program_pid = ::fork();
    if (program_pid < 0) {
      report(pipeFds[1], 2, errno, 0);
      ::_exit(1);
    }
    if (program_pid > 0) {
      report(pipeFds[1], 1, 0, program_pid);
      ::_exit(0);
    }
    // The program: default signal handling and mask, no inherited
    // descriptors beyond the standard three.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
      ::sigaction(signalNumber, &defaultAction, nullptr);
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::execve(argv[0], argv.data(), environment);
    report(pipeFds[1], 2, errno, 0);
    ::_exit(127);
  }

  ::close(pipeFds[1]);
  int waitStatus = 0;
  while (::waitpid(middle, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  // Reports until every writer is gone: the program's copy of the pipe
  // closes on a successful exec.
  int64_t startedPid = 0;
  int startError = 0;
  StartReport message{};
  while (true) {
    const ssize_t got = ::read(pipeFds[0], &message, sizeof message);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof message)) break;
    if (message.kind == 1) startedPid = message.pid;
    if (message.kind == 2 && startError == 0) startError = message.error;
  }
  ::close(pipeFds[0]);
  // A file that passed the checks but is no program the kernel can run.
  if (startError == ENOEXEC) return Status::error(ErrorCode::PermissionDenied, hostProgram);
  if (startError != 0) return Status::fromErrno(startError, hostProgram);
  if (startedPid == 0) return Status::error(ErrorCode::IoError, hostProgram);
  return static_cast<qint64>(startedPid);
}

}  // namespace

}  // namespace kavrel
