// lzh_writer.cpp: addToArchive. Reads an existing archive whole (the
// extractor's own index), plans the new member list (kept members in their
// places, replaced ones where they stood, new ones at the end), compresses
// the files on the piece pool, and writes everything in order into an
// AtomicFile, which is synced and put in place of the archive only when
// complete.
#include "archive/lib/lzh_encode/lzh_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <optional>

#include "archive/lib/call_watch.h"
#include "archive/lib/format/case_fold.h"
#include "archive/lib/format/lzh_header.h"
#include "archive/lib/format/lzh_index.h"
#include "archive/lib/lzh_encode/lzh_block_writer.h"
#include "archive/lib/lzh_encode/lzh_crc16.h"
#include "archive/lib/lzh_encode/lzh_format.h"
#include "archive/lib/lzh_encode/lzh_output_file.h"
#include "archive/lib/lzh_encode/lzh_piece_pool.h"
#include "archive/lib/lzh_encode/lzh_segment_encoder.h"
#include "platform/file_system.h"

namespace kavrel::lzh {
namespace {

using arc::LzhHeaderFields;

// Streams shorter than this are stored: libarchive refuses them.
constexpr uint64_t shortestStream = 8;

std::string errorText(int errorNumber) {
  return errorNumber == -1 ? std::string("the file changed while it was read") : std::string(std::strerror(errorNumber));
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name that would land outside the folder it is extracted into, or that
// no reader can store, is never written.
bool isRelativeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.back() == '/') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part)
      if (c < 0x20 || c == '\\' || c == 0x7F) return false;
    start = end + 1;
  }
  return true;
}

// Joins a piece's stream to the bits that the pieces before it left over
// (carry, fewer than 8 of them; their whole bytes are written already).
// Returns the bytes now complete and keeps the rest in carry. The same bits
// as carry.append(piece), but shifted a byte at a time in one loop: the
// writer joins every piece, on the thread that the workers wait for.
std::vector<uint8_t> joinPiece(BitWriter& carry, BitWriter& piece) {
  const uint64_t leadBits = carry.bitCount();
  if (leadBits == 0) {
    carry = std::move(piece);
    return carry.takeWholeBytes();
  }
  if (leadBits >= 8) {
    carry.append(piece);
    return carry.takeWholeBytes();
  }
  const int lead = static_cast<int>(leadBits);
  const uint8_t leadByte = carry.finish()[0];  // the lead bits, highest first
  const uint64_t total = leadBits + piece.bitCount();
  const std::vector<uint8_t> in = piece.finish();  // zero bits after the last
  std::vector<uint8_t> joined(static_cast<size_t>((total + 7) / 8));
  uint8_t previous = static_cast<uint8_t>(leadByte >> (8 - lead));
  for (size_t i = 0; i < joined.size(); ++i) {
    const uint8_t next = i < in.size() ? in[i] : 0;
    joined[i] = static_cast<uint8_t>(previous << (8 - lead) | next >> lead);
    previous = next;
  }
  const size_t whole = static_cast<size_t>(total / 8);
  const int rest = static_cast<int>(total % 8);
  carry = BitWriter();
  if (rest > 0) carry.put(rest, static_cast<uint32_t>(joined[whole] >> (8 - rest)));
  joined.resize(whole);
  return joined;
}

bool startsHidden(const std::string& archiveName) { return !baseOf(archiveName).empty() && baseOf(archiveName)[0] == '.'; }

// A member of the archive being updated, kept byte for byte unless replaced.
struct ExistingMember {
  uint64_t offset = 0;  // of the header
  uint64_t length = 0;  // header and data
  std::string name;     // UTF-8, "/" separated
};

// The name a member is matched by: "/" and "\" alike, no trailing "/".
std::string nameKey(const std::string& name) {
  std::string key = name;
  for (char& c : key)
    if (c == '\\') c = '/';
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

// What the writer keeps of a member given (its status goes to NewMember):
// one of these for every member of the archive, so no more than that.
struct GivenMember {
  std::string hostPath;
  std::string archiveName;
  bool isFolder = false;
};

struct NewMember {
  const GivenMember* source = nullptr;
  struct stat status {};
  size_t firstPiece = 0;
  size_t pieceCount = 0;
  bool replaces = false;
};

struct PlanItem {
  bool keep = false;        // copy an existing member raw
  size_t index = 0;         // into existing or fresh
};

class ArchiveWriter {
 public:
  ArchiveWriter(const std::string& archivePath, const AddOptions& options, const ReportLine& report)
      : archivePath_(archivePath), options_(options), report_(report) {}
  ~ArchiveWriter() {
    if (oldFd_ >= 0) close(oldFd_);
  }
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  bool run(const MemberSource& next);
  size_t skipped() const { return skipped_; }

 private:
  bool failWith(const std::string& line) {
    report_("error: " + line);
    return false;
  }
  void skip(const GivenMember& source, const char* reason) {
    report_("skipped: " + source.archiveName + " (" + reason + ")");
    ++skipped_;
  }
  bool readExisting();
  bool writeFresh(NewMember& member, OutputFile& out, PiecePool& pool, size_t& pieceIndex);
  bool copyStored(const NewMember& member, OutputFile& out, uint16_t expectedCrc);
  bool copyKept(const ExistingMember& member, OutputFile& out);

  std::string archivePath_;
  AddOptions options_;
  const ReportLine& report_;
  int oldFd_ = -1;
  struct stat oldStatus_ {};
  std::vector<ExistingMember> existing_;
  size_t skipped_ = 0;
};

bool readAtFd(void* context, uint64_t offset, void* buffer, size_t size) {
  const int fd = *static_cast<int*>(context);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, static_cast<uint8_t*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ArchiveWriter::readExisting() {
  oldFd_ = open(archivePath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (oldFd_ < 0) {
    if (errno == ENOENT) return true;
    return failWith("cannot read " + archivePath_ + ": " + errorText(errno));
  }
  if (fstat(oldFd_, &oldStatus_) != 0 || !S_ISREG(oldStatus_.st_mode))
    return failWith("cannot read " + archivePath_ + ": not a regular file");
  // A read-only archive is not replaced, as Windows would refuse to.
  if ((oldStatus_.st_mode & S_IWUSR) == 0) return failWith("cannot write " + archivePath_ + ": " + errorText(EACCES));
  // A link to an archive: the archive it points to is updated in its place.
  char resolved[PATH_MAX];
  if (realpath(archivePath_.c_str(), resolved)) archivePath_ = resolved;
  const uint64_t size = static_cast<uint64_t>(oldStatus_.st_size);
  // Nothing, or nothing but an end mark, is an empty archive.
  uint8_t first = 0;
  if (size == 0 || (size == 1 && readAtFd(&oldFd_, 0, &first, 1) && first == 0)) return true;
  const arc::LzhIndex index = arc::readLzhIndex(oldFd_, size, options_.maxEntries);
  // Every member is read before anything is written: an archive that does
  // not read whole would lose the members behind the damage.
  if (!index.complete())
    return failWith(archivePath_ + " does not read whole as an LZH archive (" + index.error +
                    "); it was left unchanged");
  if (index.firstHeaderOffset != 0)
    return failWith(archivePath_ + " is a self-extracting archive; it is not updated and was left unchanged");
  for (const arc::LzhMember& m : index.members)
    existing_.push_back({m.headerOffset, m.endOffset() - m.headerOffset, m.name});
  return true;
}

bool ArchiveWriter::copyKept(const ExistingMember& member, OutputFile& out) {
  std::vector<uint8_t> buffer(std::min<uint64_t>(member.length, 1u << 20));
  for (uint64_t done = 0; done < member.length;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), member.length - done));
    if (!readAtFd(&oldFd_, member.offset + done, buffer.data(), n))
      return failWith("cannot read " + archivePath_ + ": " + errorText(errno ? errno : -1));
    if (!out.write(buffer.data(), n)) return failWith("cannot write " + archivePath_ + ": " + errorText(out.errorNumber()));
    done += n;
  }
  return true;
}

// Writes a member's bytes unchanged after its -lh0- header, checking that
// they are the bytes that were compressed.
bool ArchiveWriter::copyStored(const NewMember& member, OutputFile& out, uint16_t expectedCrc) {
  const std::string& name = member.source->archiveName;
  const int fd = open(member.source->hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failWith("cannot read " + name + ": " + errorText(errno));
  const uint64_t size = static_cast<uint64_t>(member.status.st_size);
  // Stored members are mostly tiny files: a buffer of their size, not a
  // cleared megabyte each.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<uint64_t>(size, 1, 1u << 20)));
  uint64_t done = 0;
  uint16_t crc = 0;
  while (done < size) {
    const ssize_t n = read(fd, buffer.data(), static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : -1;
      close(fd);
      return failWith("cannot read " + name + ": " + errorText(error));
    }
    crc = crc16(buffer.data(), static_cast<size_t>(n), crc);
    if (!out.write(buffer.data(), static_cast<size_t>(n))) {
      close(fd);
      return failWith("cannot write " + archivePath_ + ": " + errorText(out.errorNumber()));
    }
    done += static_cast<uint64_t>(n);
  }
  close(fd);
  if (crc != expectedCrc) return failWith("cannot read " + name + ": " + errorText(-1));
  return true;
}

bool ArchiveWriter::writeFresh(NewMember& member, OutputFile& out, PiecePool& pool, size_t& pieceIndex) {
  const GivenMember& source = *member.source;
  LzhHeaderFields fields;
  fields.archiveName = source.archiveName;
  fields.isFolder = source.isFolder;
  const time_t mtime = member.status.st_mtime;
  fields.modificationTime = static_cast<uint32_t>(std::clamp<int64_t>(mtime, 0, 0xFFFFFFFFll));
  uint8_t attributes = arc::usualAttributes(source.isFolder);
  if (startsHidden(source.archiveName)) attributes |= arc::kAttributeHidden;
  if (!source.isFolder && (member.status.st_mode & S_IWUSR) == 0) attributes |= arc::kAttributeReadOnly;
  fields.attributes = attributes;
  const char* verb = member.replaces ? "replaced: " : "added: ";

  if (source.isFolder) {
    std::memcpy(fields.method, "-lhd-", 6);
    if (!out.write(arc::buildLzhHeader(fields))) return failWith("cannot write " + archivePath_ + ": " + errorText(out.errorNumber()));
    report_(verb + source.archiveName + " (folder, -lhd-)");
    return true;
  }

  const MethodParameters parameters = parametersOf(options_.method);
  const uint64_t size = static_cast<uint64_t>(member.status.st_size);
  fields.originalSize = size;
  const uint64_t headerAt = out.position();
  std::memcpy(fields.method, parameters.id, 6);
  std::vector<uint8_t> header = arc::buildLzhHeader(fields);
  if (!out.write(header)) return failWith("cannot write " + archivePath_ + ": " + errorText(out.errorNumber()));

  // Compressed pieces, joined bit by bit.
  BitWriter carry;
  uint16_t crc = 0;
  arc::callWatch.beginMember(source.archiveName);
  for (size_t k = 0; k < member.pieceCount; ++k) {
    // The caller may stop us between two pieces; the temporary goes.
    if (arc::callWatch.stopAsked()) return failWith(arc::kCanceledReport);
    PieceResult piece = pool.take(pieceIndex++);
    if (!piece.failure.empty()) return failWith("cannot compress " + source.archiveName + ": " + piece.failure);
    if (piece.errorNumber != 0) return failWith("cannot read " + source.archiveName + ": " + errorText(piece.errorNumber));
    const size_t pieceLength = static_cast<size_t>(std::min<uint64_t>(segmentSize, size - k * segmentSize));
    crc = crc16Combine(crc, piece.crc, pieceLength);
    if (!out.write(joinPiece(carry, piece.bits)))
      return failWith("cannot write " + archivePath_ + ": " + errorText(out.errorNumber()));
    if (k + 1 == member.pieceCount) writeFinalBlock(piece.lastByte, parameters, carry);
    if (!out.write(carry.takeWholeBytes())) return failWith("cannot write " + archivePath_ + ": " + errorText(out.errorNumber()));
    arc::callWatch.bytes(pieceLength);
  }
  arc::callWatch.endMember();
  if (!out.write(carry.finish())) return failWith("cannot write " + archivePath_ + ": " + errorText(out.errorNumber()));
  const uint64_t packed = out.position() - headerAt - header.size();
  fields.dataCrc = crc;
  if (size == 0 || packed >= size || packed < shortestStream) {
    std::memcpy(fields.method, "-lh0-", 6);
    fields.packedSize = size;
    if (!out.rewind(headerAt) || !out.write(arc::buildLzhHeader(fields)))
      return failWith("cannot write " + archivePath_ + ": " + errorText(out.errorNumber()));
    if (!copyStored(member, out, crc)) return false;
  } else {
    fields.packedSize = packed;
    if (!out.writeAt(headerAt, arc::buildLzhHeader(fields)))
      return failWith("cannot write " + archivePath_ + ": " + errorText(out.errorNumber()));
  }
  report_(verb + source.archiveName + " (" + std::to_string(size) + " -> " + std::to_string(fields.packedSize) +
          " bytes, " + std::string(fields.method) + ")");
  return true;
}

bool ArchiveWriter::run(const MemberSource& next) {
  if (!readExisting()) return false;

  // Which members go in, and where. Names are matched exactly: members
  // that differ only in letter case are distinct (the format allows it,
  // and a case-sensitive disk holds both). A new member that matches no
  // existing one exactly replaces the one existing member it matches
  // without case, as Windows would, when neither side has another.
  std::map<std::string, size_t> existingByName;
  std::map<std::string, std::vector<size_t>> existingByFolded;
  for (size_t i = 0; i < existing_.size(); ++i) {
    const std::string key = nameKey(existing_[i].name);
    existingByName.emplace(key, i);
    existingByFolded[arc::foldCase(key)].push_back(i);
  }
  // A deque: the members planned keep pointers to their sources.
  std::deque<GivenMember> members;
  std::vector<std::optional<struct stat>> statuses;  // of an update's members, taken first
  const auto keep = [&](SourceMember& source) {
    members.push_back({std::move(source.hostPath), std::move(source.archiveName), source.isFolder});
  };
  // An update matches each name against the whole list (see below), so it
  // takes the list first; a new archive has nothing to match and takes
  // each member as it comes.
  const bool piecesInOrderGiven = existing_.empty();
  std::map<std::string, size_t> sourcesByFolded;
  if (!piecesInOrderGiven) {
    for (SourceMember source; next(source);) {
      statuses.push_back(source.status);
      keep(source);
    }
    for (const GivenMember& source : members) ++sourcesByFolded[arc::foldCase(nameKey(source.archiveName))];
  }
  std::map<std::string, bool> seen;
  std::vector<NewMember> fresh;
  std::vector<size_t> replacing(existing_.size(), SIZE_MAX);
  std::vector<Piece> pieces;
  std::vector<size_t> appended;
  // Compressing starts while the list is still being gone through. Into a
  // new (or empty) archive every member is appended in the order given, so
  // its pieces go to the pool at once; an update puts replaced members in
  // their old places, so there the order is known only at the end.
  PiecePool pool(options_.method, effectiveThreads(options_.threads), options_.highEffort);
  for (size_t given = 0;; ++given) {
    std::optional<struct stat> status;
    if (piecesInOrderGiven) {
      SourceMember source;
      if (!next(source)) break;
      status = source.status;
      keep(source);
    } else if (given == members.size()) {
      break;
    } else {
      status = statuses[given];
    }
    const GivenMember& source = members[given];
    if (!isRelativeName(source.archiveName)) {
      skip(source, "not a relative name");
      continue;
    }
    const std::string key = nameKey(source.archiveName);
    if (seen.count(key)) {
      skip(source, "given twice");
      continue;
    }
    NewMember member;
    member.source = &source;
    if (status) member.status = *status;
    else if (stat(source.hostPath.c_str(), &member.status) != 0)
      return failWith("cannot read " + source.archiveName + ": " + errorText(errno));
    if (!source.isFolder) {
      if (!S_ISREG(member.status.st_mode)) {
        skip(source, "not a regular file");
        continue;
      }
      // The archive under any name (a link, a second hard link) is one
      // file: the same device and inode as the archive opened above.
      if (oldFd_ >= 0 && member.status.st_dev == oldStatus_.st_dev && member.status.st_ino == oldStatus_.st_ino) {
        skip(source, "the archive itself");
        continue;
      }
      if (access(source.hostPath.c_str(), R_OK) != 0)
        return failWith("cannot read " + source.archiveName + ": " + errorText(errno));
      const uint64_t size = static_cast<uint64_t>(member.status.st_size);
      member.firstPiece = pieces.size();
      for (uint64_t offset = 0; offset < size; offset += segmentSize) {
        Piece piece{source.hostPath, offset, static_cast<size_t>(std::min<uint64_t>(segmentSize, size - offset)),
                    offset + segmentSize >= size};
        if (piecesInOrderGiven) pool.add(std::move(piece));
        else pieces.push_back(std::move(piece));
        ++member.pieceCount;
      }
    } else if (!S_ISDIR(member.status.st_mode)) {
      skip(source, "not a folder");
      continue;
    }
    seen[key] = true;
    size_t old = SIZE_MAX;
    if (const auto exact = existingByName.find(key); exact != existingByName.end()) {
      old = exact->second;
    } else {
      const std::string folded = arc::foldCase(key);
      const auto alike = existingByFolded.find(folded);
      if (alike != existingByFolded.end() && alike->second.size() == 1 && sourcesByFolded[folded] == 1) old = alike->second[0];
    }
    if (old != SIZE_MAX && replacing[old] == SIZE_MAX) {
      member.replaces = true;
      replacing[old] = fresh.size();
    } else {
      appended.push_back(fresh.size());
    }
    fresh.push_back(member);
  }
  // What we write, we read back: no more members than the readers take.
  const uint64_t kept = static_cast<uint64_t>(std::count(replacing.begin(), replacing.end(), SIZE_MAX));
  const uint64_t total = kept + fresh.size();
  if (total > options_.maxEntries)
    return failWith("the archive would hold " + std::to_string(total) + " members, more than the " +
                    std::to_string(options_.maxEntries) + " an archive may hold to be read back; nothing was written");
  {
    uint64_t bytes = 0;
    for (const NewMember& member : fresh) bytes += member.source->isFolder ? 0 : uint64_t(member.status.st_size);
    arc::callWatch.totals(fresh.size(), bytes);
  }
  // Pieces are handed out in writing order.
  std::vector<PlanItem> plan;
  for (size_t i = 0; i < existing_.size(); ++i)
    plan.push_back(replacing[i] == SIZE_MAX ? PlanItem{true, i} : PlanItem{false, replacing[i]});
  for (size_t index : appended) plan.push_back({false, index});
  if (!piecesInOrderGiven) {
    for (const PlanItem& item : plan) {
      if (item.keep) continue;
      const NewMember& member = fresh[item.index];
      for (size_t k = 0; k < member.pieceCount; ++k) pool.add(std::move(pieces[member.firstPiece + k]));
    }
  }

  // The new archive lands in place only when complete; until then it has
  // no name, or a temporary one that goes with the AtomicFile.
  auto created = AtomicFile::create(QString::fromStdString(archivePath_));
  if (!created.ok())
    return failWith("cannot write " + archivePath_ + ": " + created.status().description().toStdString());
  const std::unique_ptr<AtomicFile> file = std::move(created).value();
  // An updated archive keeps its permission bits; a new one has those of
  // any new file (the umask applied when it was created).
  if (oldFd_ >= 0) ::fchmod(file->fd(), oldStatus_.st_mode & 07777);
  bool ok = true;
  {
    OutputFile out(file->fd());
    size_t pieceIndex = 0;
    for (const PlanItem& item : plan) {
      if (item.keep) ok = copyKept(existing_[item.index], out);
      else ok = writeFresh(fresh[item.index], out, pool, pieceIndex);
      if (!ok) break;
    }
    if (ok) {
      const uint8_t endMark = 0;
      ok = out.write(&endMark, 1) && out.finish();
      if (!ok) failWith("cannot write " + archivePath_ + ": " + errorText(out.errorNumber()));
    }
  }
  if (!ok) return false;
  const Status committed = file->commit(true);
  if (!committed.ok()) return failWith("cannot write " + archivePath_ + ": " + committed.description().toStdString());
  return true;
}

}  // namespace

bool addToArchive(const std::string& archiveHostPath, const std::vector<SourceMember>& members,
                  const AddOptions& options, const ReportLine& report, size_t* skipped) {
  size_t given = 0;
  const MemberSource next = [&](SourceMember& member) {
    if (given == members.size()) return false;
    member = members[given++];
    return true;
  };
  return addToArchive(archiveHostPath, next, options, report, skipped);
}

bool addToArchive(const std::string& archiveHostPath, const MemberSource& members, const AddOptions& options,
                  const ReportLine& report, size_t* skipped) {
  try {
    ArchiveWriter writer(archiveHostPath, options, report);
    const bool written = writer.run(members);
    if (skipped) *skipped = writer.skipped();
    return written;
  } catch (const std::bad_alloc&) {
    report("error: cannot write " + archiveHostPath + ": out of memory");
  } catch (const std::exception& error) {
    report("error: cannot write " + archiveHostPath + ": " + error.what());
  }
  return false;
}

}  // namespace kavrel::lzh
