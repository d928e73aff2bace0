/*
 * Builds failure statuses and holds the wording for each code. error() takes a code directly and
 * fromErrno() derives one from errno; both keep the caller's detail beside the code, while
 * description() looks up the text by code alone.
 */
#include "platform/status.h"

#include <cerrno>

namespace kavrel {

Status Status::error(ErrorCode code, QString detail) {
  // None would make the status read as success, so a failure built with it becomes IoError.
  if (code == ErrorCode::None) code = ErrorCode::IoError;
  return Status(code, std::move(detail));
}

Status Status::fromErrno(int err, QString detail) {
  ErrorCode code = ErrorCode::IoError;
  // The result is a failure whatever err is: 0 has no case of its own and falls to IoError, so
  // call this after a failed call only.
  switch (err) {
    case ENOENT: code = ErrorCode::FileNotFound; break;
    // Part of the path is something other than a folder, unlike ENOENT, which is reported as
    // FileNotFound.
    case ENOTDIR: code = ErrorCode::PathNotFound; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBUSY: code = ErrorCode::PermissionDenied; break;
    case EEXIST:
    // A folder that is not empty shares the code of a name already taken.
    case ENOTEMPTY: code = ErrorCode::AlreadyExists; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: code = ErrorCode::DiskFull; break;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: code = ErrorCode::DeviceNotReady; break;
    case ENAMETOOLONG:
    case EILSEQ: code = ErrorCode::BadFileName; break;
    case EINVAL: code = ErrorCode::InvalidArgument; break;
    case EOVERFLOW: code = ErrorCode::Overflow; break;
    case EISDIR: code = ErrorCode::PermissionDenied; break;
    default: code = ErrorCode::IoError; break;
  }
  return Status(code, std::move(detail));
}

QString Status::description() const { return errorDescription(code_); }

QString errorDescription(ErrorCode code) {
  switch (code) {
    case ErrorCode::None: return QString();
    case ErrorCode::FileNotFound: return QStringLiteral("ファイルが見つかりません。");
    case ErrorCode::PathNotFound: return QStringLiteral("パスが見つかりません。");
    case ErrorCode::PermissionDenied: return QStringLiteral("アクセスが拒否されました。");
    case ErrorCode::AlreadyExists: return QStringLiteral("同じ名前のファイルまたはフォルダが既にあります。");
    case ErrorCode::DiskFull: return QStringLiteral("ディスクの空き容量が足りません。");
    case ErrorCode::DeviceNotReady: return QStringLiteral("デバイスの準備ができていません。");
    case ErrorCode::BadFileName: return QStringLiteral("ファイル名または番号が正しくありません。");
    case ErrorCode::SubscriptOutOfRange: return QStringLiteral("インデックスが有効範囲にありません。");
    case ErrorCode::TypeMismatch: return QStringLiteral("型が一致しません。");
    case ErrorCode::Overflow: return QStringLiteral("オーバーフローしました。");
    case ErrorCode::InvalidArgument: return QStringLiteral("引数が正しくありません。");
    case ErrorCode::IoError: return QStringLiteral("入出力エラーが発生しました。");
    case ErrorCode::CannotLoad: return QStringLiteral("ライブラリまたはエントリポイントを読み込めません。");
    case ErrorCode::ChecksumMismatch: return QStringLiteral("ファイルの内容が検査用の .crc ファイルと一致しません。");
  }
  // Reached for a value outside the enumeration. With no default label above, compilers can warn
  // when a new code has no text.
  return QStringLiteral("入出力エラーが発生しました。");
}

}  // namespace kavrel
