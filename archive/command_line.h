// command_line.h: the command lines handed to the archiver libraries.
//
// Every path goes between double quotes with nothing escaped inside, so a
// path that itself holds a double quote could end its quoted piece early
// and smuggle further words (switches, other files) into the line. Such a
// path cannot exist on Windows; here it is refused with BadFileName.
#pragma once

#include <QString>
#include <QStringList>

namespace kavrel {

// "\"" + path + "\""; throws Failure(BadFileName) when path holds a quote.
QString quotedPath(const QString& path);

// Compress and backup: "a -a1 " <archive> " " <folder> then " " <name> for
// each name in order; with no names, "a -d1 " <archive> " " <folder>.
QString addCommandLine(const QString& archive, const QString& folder, const QStringList& names);

// Extract LZH and restore: "x -a1 " <archive> " " <target>.
QString unlhaExtractCommandLine(const QString& archive, const QString& target);
// Extract ZIP: "-xs " <archive> " " <target>.
QString unzipExtractCommandLine(const QString& archive, const QString& target);
// List: "l " <archive> (LZH) and "-l " <archive> (ZIP).
QString unlhaListCommandLine(const QString& archive);
QString unzipListCommandLine(const QString& archive);

}  // namespace kavrel
