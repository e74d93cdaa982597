#pragma once

#include <QDir>
#include <QString>

// The files the program owns, each with its one spelling. Files that an
// operator or another station provides (pictures, strips, network files)
// are found with findFile(), whatever the case of their names.
namespace Files {
inline const QString ConfigDb = QStringLiteral("VTRG.MDB");
inline const QString HistoryDb = QStringLiteral("VTRHst.MDB");
inline const QString HistoryEmpty = QStringLiteral("VTRHst.INI");
inline const QString HistoryArchiveMark = QStringLiteral("VTRHst.BKI");
inline const QString TemplateDb = QStringLiteral("CFG.mdb");
inline const QString ServerDb = QStringLiteral("Servidor.MDB");
inline const QString ConfigBackup = QStringLiteral("VTRGBak.MDB");
inline const QString HistoryBackup = QStringLiteral("VTRHBak.MDB");
inline const QString CompactTemp = QStringLiteral("VTRN.MDB");
inline const QString FailureLog = QStringLiteral("Falhas.log");
inline const QString ServerFolder = QStringLiteral("Server");
inline const QString NetworkConfig = QStringLiteral("Rede.Cfg");
inline const QString LockFile = QStringLiteral("veltrix.lock");

// The path of name in dir: the existing entry whose name matches name
// ignoring case (an exact match first), or dir/name when there is none.
// name may hold folders separated by "/" or "\".
QString findFile(const QDir &dir, const QString &name);
// A file named by a stored text (a page picture, an animation strip, a
// command figure): looked up in dir as findFile() does, but only inside dir.
// An empty name, an absolute path, a drive prefix or ".." that leaves dir
// is no file there. The path of the existing file, or "" when there is none.
QString findInside(const QDir &dir, const QString &stored);
// A stored path with "\" separators turned into the platform's.
QString nativePath(const QString &stored);

// The two history databases of a station. While an archive is in view
// (VTRHst.BKI present) the views read VTRHst.MDB, the archive's copy, and
// new readings and downloaded history go into the current history put aside
// as VTRHst.BKI; otherwise both are VTRHst.MDB.
struct HistoryDatabases
{
    QString view;  // what the graphs and the readings browser read
    QString write; // where the readings store and the download add records
    bool archiveInView = false;
};
HistoryDatabases historyDatabases(const QDir &station);

// Durable replacement of a file: syncFile() flushes a file to the disk,
// renameOver() renames from over to (replacing it atomically) and makes the
// rename durable by syncing the folder. Both false on failure.
bool syncFile(const QString &path);
bool renameOver(const QString &from, const QString &to);
} // namespace Files
