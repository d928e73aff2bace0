#include "files/folder_nesting.h"

#include "platform/host_name.h"

#include <climits>
#include <cstdlib>
#include <optional>

#include <sys/stat.h>

namespace kavrel {

namespace {

struct DiskIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const DiskIdentity&) const = default;
};

std::optional<DiskIdentity> identityOf(const QByteArray& hostPath) {
  struct stat st;
  if (::stat(hostPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return DiskIdentity{st.st_dev, st.st_ino};
}

// The real host path of an existing folder (symbolic links resolved).
std::optional<QByteArray> realHostFolder(const FileSystem& fs, const QString& windowsFolder) {
  auto host = fs.hostPath(windowsFolder);
  if (!host.ok()) return std::nullopt;
  char resolved[PATH_MAX];
  if (::realpath(toHostName(host.value()).constData(), resolved) == nullptr) return std::nullopt;
  return QByteArray(resolved);
}

}  // namespace

bool folderIsSameOrInside(const FileSystem& fs, const QString& inner, const QString& outer) {
  const auto outerReal = realHostFolder(fs, outer);
  auto innerReal = realHostFolder(fs, inner);
  if (!outerReal || !innerReal) return false;
  const auto outerIdentity = identityOf(*outerReal);
  if (!outerIdentity || !identityOf(*innerReal)) return false;
  QByteArray path = *innerReal;
  for (;;) {
    if (identityOf(path) == outerIdentity) return true;
    const qsizetype slash = path.lastIndexOf('/');
    if (path == "/" || slash < 0) return false;
    path = slash == 0 ? QByteArray("/") : path.left(slash);
  }
}

bool isSameFolder(const FileSystem& fs, const QString& first, const QString& second) {
  const auto a = realHostFolder(fs, first);
  const auto b = realHostFolder(fs, second);
  if (!a || !b) return false;
  const auto identityA = identityOf(*a);
  return identityA && identityA == identityOf(*b);
}

}  // namespace kavrel
