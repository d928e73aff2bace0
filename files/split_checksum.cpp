/*
 * Keeps a file's size and CRC-32 as key=value text beside it, and checks joined output against
 * them. A join reads the expected values before it creates its output, then feeds each piece
 * through crc32OfFile, passing the previous result as the next start. verifySplitChecksum compares
 * the totals before the commit. The running CRC lives in the caller, so nothing is shared between
 * calls.
 */
#include "files/split_checksum.h"

#include <QByteArray>
#include <QList>

#include <zlib.h>

#include <cerrno>
#include <vector>

#include <unistd.h>

namespace kavrel {

QString checksumPath(const QString& path) { return path + QStringLiteral(".crc"); }

Result<uint32_t> crc32OfFile(int fd, int64_t length, uint32_t start) {
  std::vector<unsigned char> buffer(1 << 20);
  uLong crc = start;
  for (int64_t at = 0; at < length;) {
    const size_t want = size_t(std::min<int64_t>(int64_t(buffer.size()), length - at));
    // Reading at an explicit offset leaves the descriptor's own position untouched.
    const ssize_t got = ::pread(fd, buffer.data(), want, off_t(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::fromErrno(errno);
    // End of file before length bytes means the file is shorter than the caller measured; without
    // this the loop would never end.
    if (got == 0) return Status::error(ErrorCode::IoError);
    crc = ::crc32(crc, buffer.data(), uInt(got));
    at += got;
  }
  return uint32_t(crc);
}

Status writeSplitChecksum(const FileSystem& fs, const QString& path, const SplitChecksum& sum) {
  QByteArray text = "filename=" + sum.fileName.toUtf8() + "\r\n";
  if (sum.size) text += "size=" + QByteArray::number(qint64(*sum.size)) + "\r\n";
  // Padded to eight digits: 0x1A2B is written as 00001A2B.
  if (sum.crc32) text += "crc32=" + QByteArray::number(*sum.crc32, 16).toUpper().rightJustified(8, '0') + "\r\n";
  return fs.writeAll(checksumPath(path), text, true);
}

Result<std::optional<SplitChecksum>> readSplitChecksum(const FileSystem& fs, const QString& path) {
  const QString crcPath = checksumPath(path);
  if (!fs.fileExists(crcPath)) return std::optional<SplitChecksum>();
  auto bytes = fs.readAll(crcPath);
  if (!bytes.ok()) return bytes.status();
  SplitChecksum sum;
  for (QByteArray line : bytes.value().split('\n')) {
    // Trimming also drops the "\r" left by splitting CRLF text at "\n".
    line = line.trimmed();
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) continue;
    const QByteArray key = line.left(equals).trimmed().toLower();
    const QByteArray value = line.mid(equals + 1).trimmed();
    bool good = false;
    if (key == "filename") {
      sum.fileName = QString::fromUtf8(value);
    } else if (key == "size") {
      const qlonglong size = value.toLongLong(&good);
      if (good && size >= 0) sum.size = int64_t(size);
    } else if (key == "crc32") {
      const qulonglong crc = value.toULongLong(&good, 16);
      // A value over 32 bits, such as 1FFFFFFFF, is ignored rather than truncated.
      if (good && crc <= 0xFFFFFFFFull) sum.crc32 = uint32_t(crc);
    }
  }
  if (!sum.size && !sum.crc32) return Status::error(ErrorCode::InvalidArgument, crcPath);
  return std::optional<SplitChecksum>(sum);
}

Status verifySplitChecksum(int64_t length, uint32_t crc, const SplitChecksum& sum, const QString& path) {
  if (sum.size && *sum.size != length) return Status::error(ErrorCode::ChecksumMismatch, path);
  if (sum.crc32 && *sum.crc32 != crc) return Status::error(ErrorCode::ChecksumMismatch, path);
  return Status::success();
}

}  // namespace kavrel
