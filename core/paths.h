// paths.h: the path and name helpers. Pure text functions over Windows path
// texts ("\" the only separator); they never touch the file system.
//   nrmDir    = normalise folder path (ends in "\")
//   lwrPth    = lower path: the last component
//   uprPth    = upper path: the parent
//   filNamHed = file name head: without its last extension
//   filNamExt = file name extension: after the last ".", without the dot
//   isPresent = the non-empty test: the text sorts after one space
#pragma once

#include <QString>

namespace kavrel {

bool isPresent(const QString& text);
QString nrmDir(const QString& path);
QString lwrPth(const QString& path);
QString uprPth(const QString& path);
QString filNamHed(const QString& name);
QString filNamExt(const QString& name);

// Case-insensitive text equality, the comparison of names, extensions and
// log texts.
bool sameText(const QString& a, const QString& b);

}  // namespace kavrel
